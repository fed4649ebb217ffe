#pragma once
// The compiled profile cache: a loaded profile kept as bytes in a cache folder, so that a later
// load of the same files skips the TOML parse.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "catalog/cache_file.hpp"
#include "catalog/catalog_snapshot.hpp"

namespace vorlix::ziwei {

// Bumped whenever the encoding, the loader's checks or the snapshot's meaning change, so that
// entries written by another build are never read.
inline constexpr std::uint32_t kProfileCacheFormat = 4;

// The largest entry payload read or stored: 64 MiB, above anything the file limits let a
// profile encode to (the default profile's encoding is about 180 KB; placement tables, the
// largest part, take a byte an entry). A larger file is never read: it costs a parse, never
// memory.
inline constexpr std::size_t kProfileCacheMaxPayload = std::size_t{64} << 20;

// What a cached load did: hit (no TOML rule file was parsed), written (loaded from the TOML
// files and stored), unwritten (loaded from the TOML files; the entry could not be stored, or
// the files changed during the load, which is not an error) or untrusted (loaded from the TOML
// files without looking at a folder that is not the user's alone).
using ProfileCacheOutcome = CacheOutcome;

/* load_profile_cached: load_profile through the cache folder cache_dir.
 * Given: the main file's path as for load_profile and the folder (created with mode 0700 when
 * missing). A folder that another user owns or that its group or others may write is not used:
 * the profile is loaded from its files, outcome untrusted.
 * The entry of a profile is named by the BLAKE2b digest of the cache format and of every file of
 * the profile (profile_files: the main file and each rule file it names, their paths and bytes);
 * it holds that key, the encoded snapshot and the BLAKE2b digest of the encoding. It is read only
 * as a regular file (no link, no pipe) of at most kProfileCacheMaxPayload bytes of payload. An
 * entry that is absent, of another key or format, truncated, otherwise corrupt, or holding a value
 * outside the bounds a load gives (snapshot_is_sound) is ignored and rewritten (through a new file
 * and a rename, so a reader never sees half an entry); a decoded entry is proved by the same
 * compile with the default options that ends every load (prove_profile). Returns: the snapshot,
 * equal in content to load_profile's, with this load's path and a new generation; *outcome (when
 * given) says how it was made. Errors: exactly those of load_profile for the same files: every
 * failure to read or use the cache falls back to load_profile, and a profile that fails to load
 * is never stored. */
std::shared_ptr<const detail::ZiweiCatalogSnapshot> load_profile_cached(
    const std::string& path, const std::string& cache_dir, ProfileCacheOutcome* outcome = nullptr);

/* profile_cache_entry: the file of the cache folder that holds a profile's entry, or an empty
 * string when the profile's files cannot be read (the load reports why). */
std::string profile_cache_entry(const std::string& path, const std::string& cache_dir);

}  // namespace vorlix::ziwei
