#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "catalog/cache_file.hpp"
#include "catalog_test_files.hpp"

namespace vorlix::ziwei {
namespace {

std::string hex(const detail::Digest& digest) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char byte : digest) {
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 15]);
    }
    return out;
}

std::string bytes(std::size_t size, unsigned step, unsigned modulus) {
    std::string out;
    for (std::size_t i = 0; i < size; ++i) out.push_back(static_cast<char>(i * step % modulus));
    return out;
}

// Known answers of BLAKE2b with a 32-byte output, worked out independently of the library
// (Python's hashlib.blake2b(data, digest_size=32)): a wrong parameter block, output length or
// mode (such as blake2bp) gives other digests.
TEST(CacheFile, Blake2b256GivesTheKnownDigests) {
    struct Case {
        std::string data;
        const char* digest;
        const char* label;
    };
    const Case cases[] = {
        {"", "0e5751c026e543b2e8ab2eb06099daa1d1e5df47778f7787faab45cdf12fe3a8", "empty"},
        {"abc", "bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319", "abc"},
        {bytes(1280, 1, 256), "82628cbfc9689e234b0923a531f4578fe2e7138a03e2f81ed6cde97517336650",
         "ten whole blocks"},
        {bytes(1000, 7, 251), "a494537cc57474059ebe7a7f7a76c03306551355abebb1967408ed04e7564fa9",
         "a block cut short"},
    };
    for (const Case& c : cases) EXPECT_EQ(hex(detail::blake2b_256(c.data)), c.digest) << c.label;
}

using detail::CacheFolder;

constexpr char kMagic[8] = {'Z', 'W', 'D', 'S', 'T', 'E', 'S', 'T'};
const detail::Digest kKey = detail::blake2b_256("a key");

// A stored entry reads back whole; anything but a plain file under its name is never read, and
// no such file holds up the read.
TEST(CacheFolder, OnlyPlainFilesWithinTheBoundAreRead) {
    const testing::TempDir dir;
    const std::string cache = dir.file("cache");
    const CacheFolder folder = CacheFolder::open(cache, true);
    ASSERT_TRUE(folder.usable());
    ASSERT_TRUE(folder.write("entry.bin", kMagic, 1, kKey, "payload", 100));
    EXPECT_EQ(folder.read("entry.bin", kMagic, 1, kKey, 100).value_or("<none>"), "payload");
    EXPECT_FALSE(folder.read("entry.bin", kMagic, 1, kKey, 6)) << "a payload above the bound";
    EXPECT_FALSE(folder.write("big.bin", kMagic, 1, kKey, std::string(101, 'x'), 100))
        << "never stored above the bound";

    ASSERT_EQ(::mkfifo((cache + "/fifo.bin").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", (cache + "/zero.bin").c_str()), 0);
    ASSERT_EQ(::symlink((cache + "/entry.bin").c_str(), (cache + "/link.bin").c_str()), 0);
    std::filesystem::create_directory(cache + "/folder.bin");
    {
        // A sparse file of 1 GiB: refused from its size, without reading or allocating it.
        std::ofstream sparse(cache + "/huge.bin", std::ios::binary);
        sparse.seekp((std::streamoff{1} << 30) - 1);
        sparse.put('\0');
    }
    for (const char* name : {"fifo.bin", "zero.bin", "link.bin", "folder.bin", "huge.bin",
                             "missing.bin"}) {
        EXPECT_FALSE(folder.read(name, kMagic, 1, kKey, std::size_t{64} << 20)) << name;
    }
    // An entry written over a pipe or a link replaces it.
    ASSERT_TRUE(folder.write("fifo.bin", kMagic, 1, kKey, "again", 100));
    EXPECT_EQ(folder.read("fifo.bin", kMagic, 1, kKey, 100).value_or("<none>"), "again");
    ASSERT_TRUE(folder.write("zero.bin", kMagic, 1, kKey, "again", 100));
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(cache + "/zero.bin")));
}

// A folder is made for the user alone, and one that others may write or another user owns is
// not used at all.
TEST(CacheFolder, FoldersThatAreNotTheUsersAloneAreNotUsed) {
    const testing::TempDir dir;
    const mode_t old_mask = ::umask(0);
    const CacheFolder made = CacheFolder::open(dir.file("a/b/cache"), true);
    ::umask(old_mask);
    ASSERT_TRUE(made.usable());
    struct stat status {};
    for (const char* path : {"a", "a/b", "a/b/cache"}) {
        ASSERT_EQ(::stat(dir.file(path).c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0700u) << path << ", under umask 000";
    }
    struct Case {
        mode_t mode;
        CacheFolder::State state;
        const char* label;
    };
    const Case cases[] = {
        {0700, CacheFolder::State::usable, "mode 700"},
        {0755, CacheFolder::State::usable, "mode 755: others read, never write"},
        {0777, CacheFolder::State::untrusted, "mode 777"},
        {0770, CacheFolder::State::untrusted, "mode 770: the group writes"},
        {01777, CacheFolder::State::untrusted, "mode 1777, sticky"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(::chmod(dir.file("a/b/cache").c_str(), c.mode), 0);
        const CacheFolder folder = CacheFolder::open(dir.file("a/b/cache"), true);
        EXPECT_EQ(folder.state(), c.state) << c.label;
        EXPECT_EQ(folder.read("entry.bin", kMagic, 1, kKey, 100).has_value(), false) << c.label;
        EXPECT_EQ(folder.write("entry.bin", kMagic, 1, kKey, "x", 100),
                  c.state == CacheFolder::State::usable)
            << c.label;
        ::unlink(dir.file("a/b/cache/entry.bin").c_str());
    }
    dir.write("file", "a file where the folder should be");
    EXPECT_EQ(CacheFolder::open(dir.file("file"), true).state(), CacheFolder::State::absent);
    if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
    ASSERT_EQ(::chmod(dir.file("a/b/cache").c_str(), 0700), 0);
    ASSERT_EQ(::chown(dir.file("a/b/cache").c_str(), 65534, 65534), 0);
    EXPECT_EQ(CacheFolder::open(dir.file("a/b/cache"), true).state(),
              CacheFolder::State::untrusted)
        << "owned by nobody";
}

}  // namespace
}  // namespace vorlix::ziwei
