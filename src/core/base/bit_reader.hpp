// A reader of bit-packed data over an in-memory byte buffer.
//
// Bits are consumed from each byte starting at its least significant bit,
// and a value of n bits takes the first bit read as its least significant
// bit; so whole bytes read at a byte boundary are little-endian numbers,
// and values may straddle bytes. The position is kept as one bit count.
// A read past the end ends the parse with fail_short() ("failed to fill
// whole buffer"), which the caller's guarded() entry turns into a Result.
//
// A reader may be longer than its bytes: the rest reads as zeros without
// being stored (a compressed body that inflates to fewer bytes than its
// header declares is zero-filled to the declared size).
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "core/base/failure.hpp"

namespace zuclass {

static_assert(std::endian::native == std::endian::little, "64-bit loads are taken as little-endian numbers");

class BitReader {
public:
    explicit BitReader(std::span<const std::uint8_t> data) noexcept
        : data_(data.data()), size_(data.size()), total_bits_(static_cast<std::uint64_t>(data.size()) * 8) {}
    // `data` followed by zeros up to `length` bytes (length >= data.size()).
    BitReader(std::span<const std::uint8_t> data, std::uint64_t length) noexcept
        : data_(data.data()), size_(data.size()), total_bits_(std::max<std::uint64_t>(length, data.size()) * 8) {}

    std::uint64_t bit_position() const noexcept { return pos_; }
    std::uint64_t remaining_bits() const noexcept { return total_bits_ - pos_; }
    // The bits left that are stored, not the zeros after them.
    std::uint64_t stored_bits_left() const noexcept {
        const std::uint64_t stored = static_cast<std::uint64_t>(size_) * 8;
        return pos_ < stored ? stored - pos_ : 0;
    }
    bool aligned() const noexcept { return (pos_ & 7) == 0; }
    // At a byte boundary with only the unstored zeros left.
    bool in_zero_tail() const noexcept { return aligned() && pos_ >= static_cast<std::uint64_t>(size_) * 8; }

    // Up to 64 bits as an unsigned number; `width` is the result's width
    // (8, 16, 32 or 64) and n may not exceed it.
    std::uint64_t read_bits(unsigned n, unsigned width = 64) {
        if (n > width) fail(IoError(ErrorKind::InvalidInput, "excessive bits for type read"));
        if (n == 0) return 0;
        need(n);
        const std::size_t byte = static_cast<std::size_t>(pos_ >> 3);
        const unsigned shift = static_cast<unsigned>(pos_ & 7);
        std::uint64_t value;
        if (byte + 8 <= size_) {
            std::memcpy(&value, data_ + byte, 8);
            value >>= shift;
            if (n + shift > 64 && byte + 8 < size_) value |= static_cast<std::uint64_t>(data_[byte + 8]) << (64 - shift);
        } else {
            value = 0;
            for (std::size_t i = 0; byte + i < size_ && i < 9; ++i) {
                const std::uint64_t b = data_[byte + i];
                if (i == 0)
                    value = b >> shift;
                else if (8 * i - shift < 64)
                    value |= b << (8 * i - shift);
            }
        }
        pos_ += n;
        return n == 64 ? value : value & ((std::uint64_t{1} << n) - 1);
    }

    std::uint8_t u8() { return static_cast<std::uint8_t>(read_bits(8, 8)); }
    std::uint16_t u16() { return static_cast<std::uint16_t>(read_bits(16, 16)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(read_bits(32, 32)); }
    std::uint64_t u64() { return read_bits(64, 64); }
    std::int8_t i8() { return static_cast<std::int8_t>(u8()); }
    std::int16_t i16() { return static_cast<std::int16_t>(u16()); }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    std::int64_t i64() { return static_cast<std::int64_t>(u64()); }

    // 128 bits as 16 bytes, least significant first.
    void read_128(std::uint8_t out[16]) {
        const std::uint64_t lo = u64(), hi = u64();
        std::memcpy(out, &lo, 8);
        std::memcpy(out + 8, &hi, 8);
    }

    // k whole bytes; straight copies when aligned. Fails before allocating
    // when the buffer cannot supply them.
    void read_bytes(std::size_t k, std::vector<std::uint8_t>& out) {
        need_bytes(k);
        out.resize(k);
        copy_bytes(out.data(), k);
    }
    void read_bytes(std::size_t k, std::string& out) {
        need_bytes(k);
        out.resize(k);
        copy_bytes(reinterpret_cast<std::uint8_t*>(out.data()), k);
    }

    // k whole bytes into `out`.
    void read_raw(std::uint8_t* out, std::size_t k) {
        need_bytes(k);
        copy_bytes(out, k);
    }

    void skip_bits(std::uint64_t n) {
        need(n);
        pos_ += n;
    }
    void seek_to_bit(std::uint64_t p) {
        if (p > total_bits_) fail_short();
        pos_ = p;
    }
    // Drops the rest of the current byte.
    void align() noexcept { pos_ = (pos_ + 7) & ~std::uint64_t{7}; }

    // Ends the parse as short input unless n more bits are there.
    void need(std::uint64_t n) const {
        if (n > total_bits_ - pos_) fail_short();
    }

private:
    void need_bytes(std::size_t k) const {
        if (k > (total_bits_ - pos_) / 8) fail_short();
    }
    void copy_bytes(std::uint8_t* out, std::size_t k) {
        if (aligned()) {
            const std::uint64_t byte = pos_ >> 3;
            const std::size_t stored = byte < size_ ? std::min<std::size_t>(k, size_ - byte) : 0;
            if (stored > 0) std::memcpy(out, data_ + byte, stored);
            if (stored < k) std::memset(out + stored, 0, k - stored);
            pos_ += 8 * static_cast<std::uint64_t>(k);
            return;
        }
        for (std::size_t i = 0; i < k; ++i) out[i] = u8();
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::uint64_t total_bits_;
    std::uint64_t pos_ = 0;
};

}  // namespace zuclass
