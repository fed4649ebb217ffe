#pragma once
// Entries of the user's cache folder: BLAKE2b keys, byte encoding helpers, and entries read
// whole and checked or written whole through a new file and a rename.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace vorlix::ziwei {

// What a cached load did; for tests and benchmarks.
enum class CacheOutcome {
    hit,        // the entry was read
    written,    // no usable entry: the value was made and stored
    unwritten,  // the value was made; the entry could not be stored, which is not an error
};

// "hit", "written" or "unwritten".
const char* cache_outcome_name(CacheOutcome outcome);

namespace detail {

using Digest = std::array<unsigned char, 32>;

/* blake2b_256: the BLAKE2b digest of some bytes with a 32-byte output (unkeyed, sequential
 * mode: the digest_size=32 parameter block). It names cache entries, so it has to stay a
 * cryptographic digest: profiles from anyone may share one cache folder, and a collision would
 * hand one profile another's compiled tables. It also checks an entry's payload.
 * Throws std::runtime_error when the digest fails. */
Digest blake2b_256(const std::string& data);

/* read_whole_file: a file's bytes, or nothing when it cannot be read. */
std::optional<std::string> read_whole_file(const std::string& path);

// Little-endian fixed-width numbers appended to a byte string, and read back from one (the
// reader checks nothing: the caller makes sure at + width <= size).
void put_u32(std::string& out, std::uint32_t value);
void put_u64(std::string& out, std::uint64_t value);
std::uint32_t get_u32(const std::string& in, std::size_t at);
std::uint64_t get_u64(const std::string& in, std::size_t at);

/* cache_entry_path: the entry file cache_dir/<prefix>-<hex key>.bin. */
std::string cache_entry_path(const std::string& cache_dir, const char* prefix, const Digest& key);

/* read_cache_entry: the payload of an entry file.
 * Given: the file, the entry kind's 8-byte magic, its format number and the key it must hold.
 * Returns: the payload, or nothing when the file is absent, unreadable, of another magic,
 * format or key, of a size other than its header says, or when the payload's BLAKE2b differs
 * from the one stored. */
std::optional<std::string> read_cache_entry(const std::string& path, const char (&magic)[8],
                                            std::uint32_t format, const Digest& key);

/* write_cache_entry: stores an entry (magic, format, key, payload size, payload BLAKE2b,
 * payload) through a new file in the same folder and a rename, so that a reader never sees
 * half an entry; cache_dir is created when missing.
 * Returns: true when stored; false on any failure, with the new file removed. */
bool write_cache_entry(const std::string& cache_dir, const std::string& path,
                       const char (&magic)[8], std::uint32_t format, const Digest& key,
                       const std::string& payload);

}  // namespace detail
}  // namespace vorlix::ziwei
