#pragma once
// Entries of the user's cache folder: BLAKE2b keys, byte encoding helpers, the folder opened and
// judged once, and entries read whole and checked or written whole through a new file and a
// rename. Nothing in the folder is trusted: a folder that another user owns or others can write
// is not used at all, and an entry is read only when it is a regular file (never through a link,
// never blocking) no larger than its kind allows.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vorlix::ziwei {

// What a cached load did; for tests, benchmarks and the library's notice.
enum class CacheOutcome {
    hit,        // the entry was read
    written,    // no usable entry: the value was made and stored
    unwritten,  // the value was made; the entry could not be stored, which is not an error
    untrusted,  // the value was made without the folder: another user owns it or others can
                // write to it, so nothing was read from it or stored in it
};

// "hit", "written", "unwritten" or "untrusted".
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

/* cache_entry_name: the entry file name <prefix>-<hex key>.bin. */
std::string cache_entry_name(const char* prefix, const Digest& key);

/* CacheFolder: a cache folder opened once, by its descriptor, for the reads and writes of one
 * load, so that what was judged is what is used.
 * open: opens dir as a directory (creating it and any missing parent with mode 0700 when asked;
 * a link to a directory is followed and the directory itself judged). Never throws.
 * state(): usable when the folder is a directory owned by this process's effective user that
 * neither its group nor others may write; untrusted when it is a directory but not so; absent
 * when there is no directory to open (missing and not created, a file, no permission). */
class CacheFolder {
  public:
    enum class State { usable, absent, untrusted };

    static CacheFolder open(const std::string& dir, bool create) noexcept;
    ~CacheFolder();
    CacheFolder(CacheFolder&& other) noexcept;
    CacheFolder& operator=(CacheFolder&& other) = delete;
    CacheFolder(const CacheFolder&) = delete;
    CacheFolder& operator=(const CacheFolder&) = delete;

    State state() const { return state_; }
    bool usable() const { return state_ == State::usable; }
    // Whether this process may create files in the folder (usable folders only).
    bool writable() const;

    /* read: the payload of the entry `name`.
     * Given: the entry kind's 8-byte magic, its format number, the key the entry must hold and
     * the largest payload the kind can have.
     * The file is opened without following a link and without blocking, and read once, whole,
     * only when it is a regular file of a size the header and max_payload allow.
     * Returns: the payload, or nothing when the folder is not usable or the file is absent,
     * not a regular file, too large or small, unreadable, of another magic, format or key, of
     * a size other than its header says, or when the payload's BLAKE2b differs from the one
     * stored. */
    std::optional<std::string> read(const std::string& name, const char (&magic)[8],
                                    std::uint32_t format, const Digest& key,
                                    std::size_t max_payload) const;

    /* write: stores an entry (magic, format, key, payload size, payload BLAKE2b, payload) as
     * `name` through a new file of mode 0600 in the folder and a rename, so that a reader never
     * sees half an entry.
     * Returns: true when stored; false when the folder is not usable, the payload is larger than
     * max_payload (it would never be read), or on any failure, with the new file removed. */
    bool write(const std::string& name, const char (&magic)[8], std::uint32_t format,
               const Digest& key, const std::string& payload, std::size_t max_payload) const;

  private:
    CacheFolder(int fd, State state) : fd_(fd), state_(state) {}
    int fd_ = -1;
    State state_ = State::absent;
};

}  // namespace detail
}  // namespace vorlix::ziwei
