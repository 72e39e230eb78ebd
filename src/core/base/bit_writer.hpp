// A writer of bit-packed data into a growing byte buffer: the mirror of
// BitReader.
//
// Bits fill each byte from its least significant bit, and a value of n bits
// is written least significant bit first; so whole bytes written at a byte
// boundary are little-endian numbers. Unwritten bits of a partly filled
// byte are zero. Earlier 32-bit fields can be overwritten in place, for
// sizes known only once what they measure has been written.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace zuclass {

static_assert(std::endian::native == std::endian::little, "byte runs are copied as little-endian numbers");

class BitWriter {
public:
    std::uint64_t bit_position() const noexcept { return pos_; }
    bool aligned() const noexcept { return (pos_ & 7) == 0; }

    // The low n bits of `value` (n <= 64).
    void write_bits(std::uint64_t value, unsigned n) {
        if (n == 0) return;
        if (n < 64) value &= (std::uint64_t{1} << n) - 1;
        const unsigned shift = static_cast<unsigned>(pos_ & 7);
        std::size_t byte = static_cast<std::size_t>(pos_ >> 3);
        bytes_.resize(static_cast<std::size_t>((pos_ + n + 7) >> 3), 0);
        // The first byte may already hold bits; the rest are fresh zeros.
        bytes_[byte] |= static_cast<std::uint8_t>(value << shift);
        unsigned done = 8 - shift;
        while (done < n) {
            bytes_[++byte] = static_cast<std::uint8_t>(value >> done);
            done += 8;
        }
        pos_ += n;
    }

    void u8(std::uint8_t v) { write_bits(v, 8); }
    void u16(std::uint16_t v) { write_bits(v, 16); }
    void u32(std::uint32_t v) { write_bits(v, 32); }
    void u64(std::uint64_t v) { write_bits(v, 64); }

    // Whole bytes; straight copies when aligned.
    void bytes(std::span<const std::uint8_t> data) {
        if (!aligned()) {
            for (std::uint8_t b : data) u8(b);
            return;
        }
        bytes_.insert(bytes_.end(), data.begin(), data.end());
        pos_ += 8 * static_cast<std::uint64_t>(data.size());
    }

    // Pads the current byte with zeros.
    void align() noexcept { pos_ = (pos_ + 7) & ~std::uint64_t{7}; }

    // Overwrites the 32-bit field that starts at byte-aligned bit `at`.
    void patch_u32(std::uint64_t at, std::uint32_t v) noexcept {
        std::memcpy(bytes_.data() + (at >> 3), &v, 4);
    }

    std::vector<std::uint8_t>& buffer() noexcept { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::uint64_t pos_ = 0;
};

}  // namespace zuclass
