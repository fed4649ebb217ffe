#include "catalog/profile_cache.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "catalog/compile_selection.hpp"
#include "catalog/load_number.hpp"
#include "catalog/profile_path.hpp"
#include "catalog/profile_reader.hpp"
#include "catalog/snapshot_codec.hpp"
#include "catalog/toml_file.hpp"

namespace vorlix::ziwei {

namespace {

using Sha256 = std::array<unsigned char, 32>;

constexpr char kEntryMagic[8] = {'Z', 'W', 'D', 'S', 'P', 'R', 'O', 'F'};
constexpr std::size_t kHeaderSize = 8 + 4 + 32 + 8 + 32;  // magic, format, key, size, checksum

Sha256 sha256(const std::string& data) {
    Sha256 digest{};
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length != digest.size()) {
        throw std::runtime_error("SHA-256 failed");
    }
    return digest;
}

std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return content.str();
}

void put_u32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void put_u64(std::string& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint64_t get_u64(const std::string& in, std::size_t at) {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
    }
    return value;
}

/* profile_key: the SHA-256 naming a profile's entry: the cache format and the path and bytes of
 * every file the loader reads (the main file as passed, then the rule files it names as the
 * loader resolves them, in the loader's order).
 * Throws when the main file cannot be parsed or a file cannot be read. */
Sha256 profile_key(const std::string& main_path) {
    const toml::value main = detail::read_toml_file(main_path);
    std::vector<std::string> files{main_path};
    for (const char* key : {"stars", "placement_rules", "brightness_rules", "sihua_rules"}) {
        files.push_back(resolve_profile_path(toml::find<std::string>(main, key), main_path));
    }
    if (detail::has_key(main, "master_rules")) {
        files.push_back(
            resolve_profile_path(toml::find<std::string>(main, "master_rules"), main_path));
    }
    std::string material = "vorlix-ziwei profile cache\n";
    put_u32(material, kProfileCacheFormat);
    put_u64(material, files.size());
    for (const std::string& file : files) {
        const std::optional<std::string> bytes = read_file(file);
        if (!bytes) throw std::runtime_error("unreadable profile file");
        put_u64(material, file.size());
        material += file;
        put_u64(material, bytes->size());
        material += *bytes;
    }
    return sha256(material);
}

std::string entry_path(const std::string& cache_dir, const Sha256& key) {
    static const char kHex[] = "0123456789abcdef";
    std::string name = cache_dir + "/profile-";
    for (const unsigned char byte : key) {
        name.push_back(kHex[byte >> 4]);
        name.push_back(kHex[byte & 15]);
    }
    return name + ".bin";
}

// The snapshot of an entry, or null for an entry that is absent or not exactly one of ours
// for this key.
std::shared_ptr<detail::ZiweiCatalogSnapshot> read_entry(const std::string& path,
                                                         const Sha256& key) {
    const std::optional<std::string> entry = read_file(path);
    if (!entry || entry->size() < kHeaderSize) return nullptr;
    std::string expected(kEntryMagic, sizeof kEntryMagic);
    put_u32(expected, kProfileCacheFormat);
    expected.append(reinterpret_cast<const char*>(key.data()), key.size());
    if (entry->compare(0, expected.size(), expected) != 0) return nullptr;
    if (get_u64(*entry, expected.size()) != entry->size() - kHeaderSize) return nullptr;
    const std::string payload = entry->substr(kHeaderSize);
    const Sha256 checksum = sha256(payload);
    if (std::memcmp(checksum.data(), entry->data() + expected.size() + 8, checksum.size()) != 0) {
        return nullptr;
    }
    return detail::decode_snapshot(payload);
}

// Writes an entry through a new file in the same folder and a rename; false on any failure,
// with the new file removed.
bool write_entry(const std::string& cache_dir, const std::string& path, const Sha256& key,
                 const std::string& payload) {
    std::error_code error;
    std::filesystem::create_directories(cache_dir, error);
    if (error) return false;
    std::string entry(kEntryMagic, sizeof kEntryMagic);
    put_u32(entry, kProfileCacheFormat);
    entry.append(reinterpret_cast<const char*>(key.data()), key.size());
    put_u64(entry, payload.size());
    const Sha256 checksum = sha256(payload);
    entry.append(reinterpret_cast<const char*>(checksum.data()), checksum.size());
    entry += payload;

    static std::atomic<unsigned> counter{0};
    const std::string temporary =
        path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1));
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::size_t written = 0;
    while (written < entry.size()) {
        const ssize_t count = ::write(fd, entry.data() + written, entry.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        written += static_cast<std::size_t>(count);
    }
    const bool closed = ::close(fd) == 0;
    if (written != entry.size() || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

std::shared_ptr<const detail::ZiweiCatalogSnapshot> load_profile_cached(
    const std::string& path, const std::string& cache_dir, ProfileCacheOutcome* outcome) {
    ProfileCacheOutcome ignored = ProfileCacheOutcome::unwritten;
    ProfileCacheOutcome& result = outcome != nullptr ? *outcome : ignored;
    std::optional<Sha256> key;
    try {
        key = profile_key(path);
        if (auto snapshot = read_entry(entry_path(cache_dir, *key), *key)) {
            snapshot->profile_path = path;
            snapshot->generation = detail::take_load_number();
            compile_selection(*snapshot, OptionSelection{});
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
        if (profile_key(path) == *key && write_entry(cache_dir, entry_path(cache_dir, *key), *key,
                                                     detail::encode_snapshot(*loaded))) {
            result = ProfileCacheOutcome::written;
        }
    } catch (const std::exception&) {
    }
    return loaded;
}

std::string profile_cache_entry(const std::string& path, const std::string& cache_dir) {
    try {
        return entry_path(cache_dir, profile_key(path));
    } catch (const std::exception&) {
        return std::string();
    }
}

}  // namespace vorlix::ziwei
