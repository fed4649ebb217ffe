/*
 * Writes integers, doubles, length-prefixed strings and byte sequences in little-endian order into
 * a growing string (ByteWriter), and reads them back from a borrowed string (ByteReader). The
 * reader has to make the same sequence of calls the writer made, since nothing in the data marks a
 * value's type. Every read checks the bytes left before it consumes any. Length prefixes are
 * checked against the remaining data before anything is allocated, so a corrupt prefix throws
 * std::length_error instead of asking for a huge buffer.
 */
#pragma once
// Little-endian fixed-width values, length-prefixed strings and byte sequences: the encoding of
// the compiled caches' payloads. ByteReader reads what ByteWriter wrote; any shortfall throws
// std::length_error, which the decoders turn into "no entry".

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vorlix::ziwei::detail {

class ByteWriter {
  public:
    // One byte is appended as it stands; the wider writers below all go through fixed.
    void u8(std::uint8_t value) { out_.push_back(static_cast<char>(value)); }
    void u16(std::uint16_t value) { fixed(value, 2); }
    void u32(std::uint32_t value) { fixed(value, 4); }
    void u64(std::uint64_t value) { fixed(value, 8); }
    // Signed values are stored as their two's-complement bit pattern; ByteReader::i32 casts back,
    // so -1 round-trips as FF FF FF FF.
    void i32(std::int32_t value) { u32(static_cast<std::uint32_t>(value)); }
    void i64(std::int64_t value) { u64(static_cast<std::uint64_t>(value)); }
    // The double's raw IEEE bits are stored, so NaN payloads and signed zeros come back bit for
    // bit.
    void f64(double value) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        u64(bits);
    }
    // The layout is a u64 length followed by the raw characters: "ab" becomes 02 00 00 00 00 00 00
    // 00 61 62, ten bytes in all.
    void text(const std::string& value) {
        u64(value.size());
        out_.append(value);
    }
    template <typename Bytes>
    void bytes(const Bytes& values) {
        u64(values.size());
        // Each element is written as a single byte after the cast, so the element count equals the
        // byte count that ByteReader::bytes reads back.
        for (const auto value : values) u8(static_cast<std::uint8_t>(value));
    }
    void reserve(std::size_t size) { out_.reserve(size); }
    std::string take() { return std::move(out_); }

  private:
    // The low byte comes first: u16(0x1234) appends 34 then 12.
    void fixed(std::uint64_t value, int width) {
        for (int i = 0; i < width; ++i)
            out_.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
    std::string out_;
};

class ByteReader {
  public:
    // Only a pointer into `in` is kept, so the string must outlive the reader and must not change
    // while it reads.
    explicit ByteReader(const std::string& in) : data_(in.data()), left_(in.size()) {}
    std::uint8_t u8() { return static_cast<std::uint8_t>(fixed(1)); }
    std::uint16_t u16() { return static_cast<std::uint16_t>(fixed(2)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(fixed(4)); }
    std::uint64_t u64() { return fixed(8); }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    std::int64_t i64() { return static_cast<std::int64_t>(u64()); }
    double f64() {
        const std::uint64_t bits = u64();
        double value = 0.0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    std::string text() {
        // count(1) refuses a length longer than the bytes left before the string is built.
        const std::uint64_t size = count(1);
        std::string value(data_, size);
        advance(size);
        return value;
    }
    std::vector<std::uint8_t> bytes() {
        const std::uint64_t size = count(1);
        std::vector<std::uint8_t> value(data_, data_ + size);
        advance(size);
        return value;
    }
    // A count of items of at least min_size bytes each, refused when the data cannot hold them.
    std::uint64_t count(std::uint64_t min_size) {
        const std::uint64_t value = u64();
        if (value > left_ / min_size) throw std::length_error("count beyond the data");
        return value;
    }
    bool at_end() const { return left_ == 0; }

  private:
    std::uint64_t fixed(int width) {
        // A short read throws before any byte is consumed, which leaves data_ and left_ unchanged.
        if (left_ < static_cast<std::size_t>(width)) throw std::length_error("truncated");
        std::uint64_t value = 0;
        for (int i = 0; i < width; ++i) {
            value |= static_cast<std::uint64_t>(static_cast<unsigned char>(data_[i])) << (8 * i);
        }
        advance(static_cast<std::uint64_t>(width));
        return value;
    }
    void advance(std::uint64_t size) {
        data_ += size;
        left_ -= size;
    }
    const char* data_;
    std::size_t left_;
};

}  // namespace vorlix::ziwei::detail
