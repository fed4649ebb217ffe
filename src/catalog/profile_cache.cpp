#include "catalog/profile_cache.hpp"

#include <optional>
#include <stdexcept>
#include <vector>

#include "catalog/cache_file.hpp"
#include "catalog/load_number.hpp"
#include "catalog/profile_reader.hpp"
#include "catalog/snapshot_check.hpp"
#include "catalog/snapshot_codec.hpp"
#include "catalog/toml_file.hpp"

namespace vorlix::ziwei {

namespace {

using detail::CacheFolder;
using detail::Digest;
using detail::put_u32;
using detail::put_u64;

constexpr char kEntryMagic[8] = {'Z', 'W', 'D', 'S', 'P', 'R', 'O', 'F'};

/* profile_key: the BLAKE2b digest naming a profile's entry: the cache format and the path and bytes
 * of every file the loader reads (profile_files: the main file as passed, then the rule files it
 * names as the loader resolves them, in the loader's order).
 * Throws when the main file cannot be parsed or a file cannot be read. */
Digest profile_key(const std::string& main_path) {
    const std::vector<std::string> files =
        profile_files(main_path, detail::read_toml_file(main_path));
    std::string material = "vorlix-ziwei profile cache\n";
    put_u32(material, kProfileCacheFormat);
    put_u64(material, files.size());
    for (const std::string& file : files) {
        const std::optional<std::string> bytes = detail::read_whole_file(file);
        if (!bytes) throw std::runtime_error("unreadable profile file");
        put_u64(material, file.size());
        material += file;
        put_u64(material, bytes->size());
        material += *bytes;
    }
    return detail::blake2b_256(material);
}

std::string entry_name(const Digest& key) { return detail::cache_entry_name("profile", key); }

// The snapshot of an entry, or null for an entry that is absent, not exactly one of ours for this
// key, or holding a value no load could make.
std::shared_ptr<detail::ZiweiCatalogSnapshot> read_entry(const CacheFolder& folder,
                                                         const Digest& key) {
    const std::optional<std::string> payload = folder.read(
        entry_name(key), kEntryMagic, kProfileCacheFormat, key, kProfileCacheMaxPayload);
    if (!payload) return nullptr;
    auto snapshot = detail::decode_snapshot(*payload);
    if (!snapshot || !detail::snapshot_is_sound(*snapshot)) return nullptr;
    return snapshot;
}

}  // namespace

std::shared_ptr<const detail::ZiweiCatalogSnapshot> load_profile_cached(
    const std::string& path, const std::string& cache_dir, ProfileCacheOutcome* outcome) {
    ProfileCacheOutcome ignored = ProfileCacheOutcome::unwritten;
    ProfileCacheOutcome& result = outcome != nullptr ? *outcome : ignored;
    const CacheFolder folder = CacheFolder::open(cache_dir, true);
    if (folder.state() == CacheFolder::State::untrusted) {
        auto loaded = load_profile(path);
        result = ProfileCacheOutcome::untrusted;
        return loaded;
    }
    std::optional<Digest> key;
    try {
        key = profile_key(path);
        if (auto snapshot = read_entry(folder, *key)) {
            snapshot->profile_path = path;
            snapshot->generation = detail::take_load_number();
            prove_profile(*snapshot);
            result = ProfileCacheOutcome::hit;
            return snapshot;
        }
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        // Unreadable files, a broken main file or an entry that does not compile: the load
        // below reports the profile's faults and replaces the entry.
    }
    auto loaded = load_profile(path);
    result = ProfileCacheOutcome::unwritten;
    if (!key) return loaded;
    try {
        // Stored only when the files still hold the bytes the key was made from.
        if (profile_key(path) == *key &&
            folder.write(entry_name(*key), kEntryMagic, kProfileCacheFormat, *key,
                         detail::encode_snapshot(*loaded), kProfileCacheMaxPayload)) {
            result = ProfileCacheOutcome::written;
        }
    } catch (const std::exception&) {
    }
    return loaded;
}

std::string profile_cache_entry(const std::string& path, const std::string& cache_dir) {
    try {
        return cache_dir + "/" + entry_name(profile_key(path));
    } catch (const std::exception&) {
        return std::string();
    }
}

}  // namespace vorlix::ziwei
