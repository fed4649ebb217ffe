#include "catalog/cache_file.hpp"

#include <blake2.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vorlix::ziwei {

const char* cache_outcome_name(CacheOutcome outcome) {
    switch (outcome) {
        case CacheOutcome::hit:
            return "hit";
        case CacheOutcome::written:
            return "written";
        case CacheOutcome::unwritten:
            break;
    }
    return "unwritten";
}

namespace detail {
namespace {

constexpr std::size_t kHeaderSize = 8 + 4 + 32 + 8 + 32;  // magic, format, key, size, checksum

std::string entry_header_prefix(const char (&magic)[8], std::uint32_t format, const Digest& key) {
    std::string prefix(magic, sizeof magic);
    put_u32(prefix, format);
    prefix.append(reinterpret_cast<const char*>(key.data()), key.size());
    return prefix;
}

}  // namespace

Digest blake2b_256(const std::string& data) {
    // blake2b rather than blake2bp: the same instructions a byte on one thread, where blake2bp
    // starts OpenMP threads in a short-lived process (and OpenMP is not safe across fork).
    Digest digest{};
    if (::blake2b(digest.data(), data.data(), nullptr, digest.size(), data.size(), 0) != 0) {
        throw std::runtime_error("BLAKE2b failed");
    }
    return digest;
}

std::optional<std::string> read_whole_file(const std::string& path) {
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

std::uint32_t get_u32(const std::string& in, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
    }
    return value;
}

std::uint64_t get_u64(const std::string& in, std::size_t at) {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
    }
    return value;
}

std::string cache_entry_path(const std::string& cache_dir, const char* prefix, const Digest& key) {
    static const char kHex[] = "0123456789abcdef";
    std::string name = cache_dir + "/" + prefix + "-";
    for (const unsigned char byte : key) {
        name.push_back(kHex[byte >> 4]);
        name.push_back(kHex[byte & 15]);
    }
    return name + ".bin";
}

std::optional<std::string> read_cache_entry(const std::string& path, const char (&magic)[8],
                                            std::uint32_t format, const Digest& key) {
    const std::optional<std::string> entry = read_whole_file(path);
    if (!entry || entry->size() < kHeaderSize) return std::nullopt;
    const std::string expected = entry_header_prefix(magic, format, key);
    if (entry->compare(0, expected.size(), expected) != 0) return std::nullopt;
    if (get_u64(*entry, expected.size()) != entry->size() - kHeaderSize) return std::nullopt;
    std::string payload = entry->substr(kHeaderSize);
    const Digest checksum = blake2b_256(payload);
    if (std::memcmp(checksum.data(), entry->data() + expected.size() + 8, checksum.size()) != 0) {
        return std::nullopt;
    }
    return payload;
}

bool write_cache_entry(const std::string& cache_dir, const std::string& path,
                       const char (&magic)[8], std::uint32_t format, const Digest& key,
                       const std::string& payload) {
    std::error_code error;
    std::filesystem::create_directories(cache_dir, error);
    if (error) return false;
    std::string entry = entry_header_prefix(magic, format, key);
    put_u64(entry, payload.size());
    const Digest checksum = blake2b_256(payload);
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

}  // namespace detail
}  // namespace vorlix::ziwei
