#include <gtest/gtest.h>

#include <string>

#include "catalog/cache_file.hpp"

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

}  // namespace
}  // namespace vorlix::ziwei
