/*
 * Stores and loads cache entries as single files inside a cache directory that is held open by a
 * file descriptor. CacheFolder::open creates the directory when asked. It accepts the directory
 * only when the effective user owns it and neither group nor others may write to it; read and
 * write then work relative to that descriptor. Each entry is an 84-byte header (magic, format
 * number, 32-byte key, payload size, BLAKE2b-256 of the payload) followed by the payload. An entry
 * is written to a uniquely named temporary file and renamed into place, and it is returned on
 * reading only when every header field and the checksum match.
 */
#include "catalog/cache_file.hpp"

#include <blake2.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "catalog/file_descriptor.hpp"

namespace vorlix::ziwei {

const char* cache_outcome_name(CacheOutcome outcome) {
    switch (outcome) {
        case CacheOutcome::hit:
            return "hit";
        case CacheOutcome::written:
            return "written";
        case CacheOutcome::untrusted:
            return "untrusted";
        case CacheOutcome::unwritten:
            break;
    }
    // The unwritten case, and any value outside the enumerators, falls through to here.
    return "unwritten";
}

namespace detail {
namespace {

// The sizes are 8 + 4 + 32 + 8 + 32, which makes 84 bytes.
constexpr std::size_t kHeaderSize = 8 + 4 + 32 + 8 + 32;  // magic, format, key, size, checksum

// This prefix holds the first 44 bytes of the header (magic, format, key). read compares it byte
// for byte, so an entry made with another magic, format or key is treated as absent.
std::string entry_header_prefix(const char (&magic)[8], std::uint32_t format, const Digest& key) {
    std::string prefix(magic, sizeof magic);
    put_u32(prefix, format);
    prefix.append(reinterpret_cast<const char*>(key.data()), key.size());
    return prefix;
}

// Creates the directory at path and its missing parents, each with mode 0700 (before the
// umask). Failures are left to the open that follows.
void make_folders(const std::string& path) {
    // The search starts at index 1, so the leading '/' of an absolute path yields no empty prefix:
    // "/a/b" creates "/a" and then "/a/b". The last pass uses the whole path.
    for (std::size_t at = path.find('/', 1); ; at = path.find('/', at + 1)) {
        const std::string prefix = at == std::string::npos ? path : path.substr(0, at);
        // Any error other than EEXIST stops the walk; the deeper folders would fail anyway.
        if (!prefix.empty() && ::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return;
        if (at == std::string::npos) return;
    }
}

// Reads exactly size bytes from fd into a new string; nothing when the file ends sooner.
std::optional<std::string> read_exactly(int fd, std::size_t size) {
    std::string data(size, '\0');
    std::size_t done = 0;
    while (done < size) {
        const ssize_t count = ::read(fd, data.data() + done, size - done);
        // A read interrupted by a signal is retried; 0 means the file ended before size bytes
        // arrived.
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return std::nullopt;
        done += static_cast<std::size_t>(count);
    }
    return data;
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

// The name is the prefix, a dash, two lowercase hex digits per key byte (64 for a 32-byte key),
// then ".bin".
std::string cache_entry_name(const char* prefix, const Digest& key) {
    static const char kHex[] = "0123456789abcdef";
    std::string name = std::string(prefix) + "-";
    for (const unsigned char byte : key) {
        name.push_back(kHex[byte >> 4]);
        name.push_back(kHex[byte & 15]);
    }
    return name + ".bin";
}

CacheFolder CacheFolder::open(const std::string& dir, bool create) noexcept {
    // An embedded NUL would cut the path short at c_str, so such a name is refused along with an
    // empty one.
    if (dir.empty() || dir.find('\0') != std::string::npos) return CacheFolder(-1, State::absent);
    try {
        if (create) make_folders(dir);
    } catch (const std::exception&) {
        return CacheFolder(-1, State::absent);
    }
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return CacheFolder(-1, State::absent);
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISDIR(status.st_mode)) {
        ::close(fd);
        return CacheFolder(-1, State::absent);
    }
    // A folder someone else owns, or one that group or others may write to, is reported as
    // State::untrusted and its descriptor is closed.
    const bool own = status.st_uid == ::geteuid();
    const bool shared = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (!own || shared) {
        ::close(fd);
        return CacheFolder(-1, State::untrusted);
    }
    return CacheFolder(fd, State::usable);
}

CacheFolder::~CacheFolder() {
    if (fd_ >= 0) ::close(fd_);
}

// The moved-from folder is left with fd -1, so its destructor closes nothing.
CacheFolder::CacheFolder(CacheFolder&& other) noexcept : fd_(other.fd_), state_(other.state_) {
    other.fd_ = -1;
    other.state_ = State::absent;
}

// This asks the kernel whether the effective user may write to and search the folder itself.
bool CacheFolder::writable() const {
    return usable() && ::faccessat(fd_, ".", W_OK | X_OK, 0) == 0;
}

std::optional<std::string> CacheFolder::read(const std::string& name, const char (&magic)[8],
                                             std::uint32_t format, const Digest& key,
                                             std::size_t max_payload) const {
    if (!usable()) return std::nullopt;
    // O_NOFOLLOW: a link is refused; O_NONBLOCK: a named pipe does not hold up the open.
    const FileDescriptor file(
        ::openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) return std::nullopt;
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0) {
        return std::nullopt;
    }
    const auto size = static_cast<std::uint64_t>(status.st_size);
    // The size is checked from fstat before reading, so a file shorter than the header, or with a
    // payload above max_payload, is never loaded into memory.
    if (size < kHeaderSize || size - kHeaderSize > max_payload) return std::nullopt;
    std::optional<std::string> entry = read_exactly(file.get(), static_cast<std::size_t>(size));
    if (!entry) return std::nullopt;
    const std::string expected = entry_header_prefix(magic, format, key);
    if (entry->compare(0, expected.size(), expected) != 0) return std::nullopt;
    // The size stored after the prefix must equal the file size minus the 84-byte header.
    if (get_u64(*entry, expected.size()) != size - kHeaderSize) return std::nullopt;
    Digest stored{};
    // The checksum sits at offset 52, after the 44-byte prefix and the 8-byte size.
    std::memcpy(stored.data(), entry->data() + expected.size() + 8, stored.size());
    // The header is dropped here so that the checksum is taken over the payload alone, which is
    // also what write hashed.
    entry->erase(0, kHeaderSize);
    if (blake2b_256(*entry) != stored) return std::nullopt;
    return entry;
}

bool CacheFolder::write(const std::string& name, const char (&magic)[8], std::uint32_t format,
                        const Digest& key, const std::string& payload,
                        std::size_t max_payload) const {
    if (!usable() || payload.size() > max_payload) return false;
    std::string entry = entry_header_prefix(magic, format, key);
    put_u64(entry, payload.size());
    const Digest checksum = blake2b_256(payload);
    entry.append(reinterpret_cast<const char*>(checksum.data()), checksum.size());
    entry += payload;

    // The process id and a per-process counter keep temporary names apart across processes and
    // threads; O_EXCL still refuses a name that already exists.
    static std::atomic<unsigned> counter{0};
    const std::string temporary =
        name + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1));
    const int fd = ::openat(fd_, temporary.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::size_t written = 0;
    while (written < entry.size()) {
        const ssize_t count = ::write(fd, entry.data() + written, entry.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        written += static_cast<std::size_t>(count);
    }
    // A failed close can report a write error that was delayed, so its result counts toward
    // success.
    const bool closed = ::close(fd) == 0;
    // renameat replaces the entry within one directory in a single step, so a reader sees either
    // the old file or the complete new one, never a partial write.
    if (written != entry.size() || !closed ||
        ::renameat(fd_, temporary.c_str(), fd_, name.c_str()) != 0) {
        ::unlinkat(fd_, temporary.c_str(), 0);
        return false;
    }
    return true;
}

}  // namespace detail
}  // namespace vorlix::ziwei
