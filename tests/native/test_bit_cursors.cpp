// The bit cursors: BitWriter lays values in the stream's bit order at any
// bit offset, BitReader takes them back, and a read that the bytes cannot
// satisfy fails without looking past them.
#include <doctest/doctest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/base/bit_reader.hpp"
#include "core/base/bit_writer.hpp"
#include "support.hpp"

using zuclass::BitReader;
using zuclass::BitWriter;
using zuclass::testing::BitModel;
using zuclass::testing::fails;
using zuclass::testing::GuardedBytes;
using zuclass::testing::low_bits;

namespace {

// Advances `state` in place by a fixed step and scrambles the result with xor-shifts and
// multiplies, so a given seed always gives the same sequence and a failing case can be rerun
// exactly.
std::uint64_t splitmix(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
    return z ^ (z >> 31);
}

// `seed` is taken by value, so the caller's copy is not advanced; each byte is the low 8 bits of
// one draw, and tests seed with a size or bit count so each input differs yet stays reproducible.
std::vector<std::uint8_t> noise(std::size_t n, std::uint64_t seed) {
    std::vector<std::uint8_t> out(n);
    for (auto& b : out) b = static_cast<std::uint8_t>(splitmix(seed));
    return out;
}

// Bit patterns that catch a shift off by one, a lost top bit or a carry
// into the neighbour: the values are handed to the writer unmasked, so the
// bits above the width must not leak into the stream either.
constexpr std::array<std::uint64_t, 5> kPatterns = {
    ~std::uint64_t{0}, 0xA5A5A5A5A5A5A5A5, 0x5A5A5A5A5A5A5A5A, 0x8000000000000001, 0x0123456789ABCDEF,
};

}  // namespace

TEST_CASE("every width at every bit offset: written as the bit order says and read back") {
    // A value of n bits after s bits of a neighbour and before t more: at
    // the very end of the bytes (t = 0, the reader's careful path), and
    // with bytes to spare after it (the reader's wide loads).
    for (unsigned t : {0u, 13u, 64u}) {
        // Offsets 0 to 7 cover every position a value can start at inside a byte; larger offsets
        // only repeat them a byte later.
        for (unsigned s = 0; s < 8; ++s) {
            for (unsigned n = 1; n <= 64; ++n) {
                for (std::uint64_t pattern : kPatterns) {
                    CAPTURE(t);
                    CAPTURE(s);
                    CAPTURE(n);
                    CAPTURE(pattern);
                    // The neighbours go in unmasked too, so only their low bits may reach the
                    // stream: with s = 3 the writer must store the low 3 bits of 0x6D, 0b101, and
                    // nothing above them.
                    const std::uint64_t before = 0x6D, after = 0x1555 ^ pattern;
                    BitModel model;
                    // The model is fed in the same order, and its bytes() pads the last byte with
                    // zeros, so the comparison below also checks that the writer leaves the
                    // padding bits clear.
                    model.put(before, s).put(pattern, n).put(after, t);
                    BitWriter out;
                    out.write_bits(before, s);
                    out.write_bits(pattern, n);
                    out.write_bits(after, t);
                    REQUIRE(out.bit_position() == s + n + t);
                    REQUIRE(out.buffer() == model.bytes());

                    // With t = 0 the value ends at or within the last byte, right before the
                    // unreadable page, so any load the reader makes beyond the final byte crashes
                    // the test.
                    GuardedBytes bytes(out.buffer());
                    BitReader in(bytes.span());
                    REQUIRE(in.read_bits(s) == low_bits(before, s));
                    REQUIRE(in.read_bits(n) == low_bits(pattern, n));
                    REQUIRE(in.read_bits(t) == low_bits(after, t));
                    REQUIRE(in.bit_position() == s + n + t);
                    // The padding of the last byte still counts as readable: s = 3, n = 5, t = 13
                    // is 21 bits in 3 bytes, leaving 24 - 21 = 3.
                    REQUIRE(in.remaining_bits() == 8 * bytes.span().size() - (s + n + t));
                }
            }
        }
    }
}

TEST_CASE("a read the bytes cannot satisfy fails where it started, without touching memory past them") {
    // Size 0 is included, so every read in that case goes down the failing branch.
    for (std::size_t size = 0; size <= 10; ++size) {
        const std::vector<std::uint8_t> content = noise(size, size);
        BitModel model;
        model.put_bytes(content);
        GuardedBytes bytes(content);
        const std::uint64_t total = 8 * size;
        // `at` reaches `total` itself, so reads that start exactly at the end are tried as well.
        for (std::uint64_t at = 0; at <= total; ++at) {
            for (unsigned n = 1; n <= 64; ++n) {
                CAPTURE(size);
                CAPTURE(at);
                CAPTURE(n);
                BitReader in(bytes.span());
                in.seek_to_bit(at);
                if (at + n <= total) {
                    REQUIRE(in.read_bits(n) == model.get(at, n));
                    REQUIRE(in.bit_position() == at + n);
                } else {
                    // fails() accepts either a throw or a result that is not ok(), so this holds
                    // whichever way read_bits reports.
                    REQUIRE(fails([&] { return in.read_bits(n); }));
                    // A refused read must leave the position where it was, so a caller can recover
                    // or try a shorter read.
                    REQUIRE(in.bit_position() == at);
                }
            }
        }
    }
}

TEST_CASE("the typed reads: little-endian at any offset, signed ones two's complement, each failing at the end") {
    const std::vector<std::uint8_t> content = noise(40, 7);
    BitModel model;
    model.put_bytes(content);
    for (unsigned s = 0; s < 8; ++s) {
        CAPTURE(s);
        // No guard is needed here: the widest walk is 7 + 8 + 16 + 32 + 64 + 128 = 255 bits, well
        // inside the 320 the 40 bytes hold.
        BitReader in(content);
        in.skip_bits(s);
        std::uint64_t at = s;
        // The model reads least significant bit first, so matching it means the multi-byte reads
        // below are little-endian at any bit offset.
        CHECK(in.u8() == model.get(at, 8));
        at += 8;
        CHECK(in.u16() == model.get(at, 16));
        at += 16;
        CHECK(in.u32() == model.get(at, 32));
        at += 32;
        CHECK(in.u64() == model.get(at, 64));
        at += 64;
        std::uint8_t wide[16];
        // The 16 bytes come out in stream order, each checked against the model at successive
        // 8-bit steps.
        in.read_128(wide);
        for (unsigned i = 0; i < 16; ++i) CHECK(wide[i] == model.get(at + 8 * i, 8));
        CHECK(in.bit_position() == at + 128);
    }

    // Fifteen bytes laid end to end: 0x80 as i8 is -128, FF FF as i16 is -1, 00 00 00 80 is
    // 0x80000000 read little-endian, the smallest int32, and FE followed by seven FF is -2.
    const std::vector<std::uint8_t> signs = {0x80, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x80, 0xFE, 0xFF, 0xFF,
                                             0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    BitReader in(signs);
    CHECK(in.i8() == -128);
    CHECK(in.i16() == -1);
    CHECK(in.i32() == std::numeric_limits<std::int32_t>::min());
    CHECK(in.i64() == -2);

    // Each width at each number of bits short of it.
    struct Read {
        unsigned bits;
        bool (*fails_on)(BitReader&);
    };
    // Capture-less lambdas convert to the plain function pointer in Read; i32 stands in for the
    // 32-bit width, so a signed read is held to the same end check.
    const Read reads[] = {
        {8, [](BitReader& r) { return fails([&] { return r.u8(); }); }},
        {16, [](BitReader& r) { return fails([&] { return r.u16(); }); }},
        {32, [](BitReader& r) { return fails([&] { return r.i32(); }); }},
        {64, [](BitReader& r) { return fails([&] { return r.u64(); }); }},
        {128, [](BitReader& r) { return fails([&] { std::uint8_t out[16]; r.read_128(out); }); }},
    };
    for (const Read& read : reads) {
        for (unsigned have = 0; have <= read.bits; ++have) {
            CAPTURE(read.bits);
            CAPTURE(have);
            // `have` bits left after a 3-bit lead-in.
            const std::vector<std::uint8_t> data = noise((3 + have + 7) / 8, have);
            GuardedBytes bytes(data);
            BitReader r(bytes.span());
            // Seeking to the end minus `have` leaves exactly `have` bits, with a lead-in of 3 to
            // 10 bits before them depending on rounding.
            r.seek_to_bit(8 * data.size() - have);
            // The read must succeed exactly when `have` reaches its width, and fail for every
            // shortfall from all of it down to one bit.
            CHECK(read.fails_on(r) == (have < read.bits));
        }
    }
}

TEST_CASE("read_bits takes no more bits than its result holds, and zero bits anywhere") {
    const std::vector<std::uint8_t> content = noise(16, 3);
    for (unsigned width : {8u, 16u, 32u, 64u}) {
        CAPTURE(width);
        BitReader in(content);
        // With the result width as the second argument, asking for exactly that many bits is
        // accepted and one bit more is refused.
        CHECK_FALSE(fails([&] { return in.read_bits(width, width); }));
        CHECK(fails([&] { return in.read_bits(width + 1, width); }));
        // Only the first read moved the cursor; the refused one left it at `width`.
        CHECK(in.bit_position() == width);
    }
    BitReader in(content);
    in.seek_to_bit(8 * content.size());
    // A zero-bit read at the very end neither fails nor moves, and returns 0.
    CHECK(in.read_bits(0) == 0);
    CHECK(in.bit_position() == 8 * content.size());
}

TEST_CASE("byte runs: whole copies when aligned, byte by byte otherwise, the same bytes either way") {
    const std::vector<std::uint8_t> content = noise(40, 11);
    for (unsigned s = 0; s < 8; ++s) {
        for (std::size_t k = 0; k <= 32; ++k) {
            CAPTURE(s);
            CAPTURE(k);
            BitReader one(content), run(content), raw(content), text(content);
            // All four readers start at the same bit offset, so any difference below comes from
            // the read method alone.
            for (BitReader* r : {&one, &run, &raw, &text}) r->skip_bits(s);
            std::vector<std::uint8_t> expected;
            // Reading the run one u8 at a time gives the reference the three run reads are
            // compared against, at aligned and unaligned offsets alike.
            for (std::size_t i = 0; i < k; ++i) expected.push_back(one.u8());
            std::vector<std::uint8_t> got;
            run.read_bytes(k, got);
            CHECK(got == expected);
            std::vector<std::uint8_t> into(k);
            raw.read_raw(into.data(), k);
            CHECK(into == expected);
            std::string chars;
            text.read_bytes(k, chars);
            CHECK(chars == std::string(expected.begin(), expected.end()));
            // Each run read must also leave the cursor where the byte-by-byte reads did.
            for (BitReader* r : {&run, &raw, &text}) CHECK(r->bit_position() == one.bit_position());
        }
    }
}

TEST_CASE("byte runs longer than the input fail before anything is allocated for them") {
    const std::vector<std::uint8_t> content = noise(9, 5);
    GuardedBytes bytes(content);
    for (unsigned s : {0u, 3u}) {
        CAPTURE(s);
        // Enough for a run of 8 bytes at offset 0 but not at 3.
        const std::size_t fits = s == 0 ? 9 : 8;
        // Besides the lengths one either side of the limit, the huge ones check that the length is
        // compared against the input before any memory is sized from it; the largest one's bit
        // count does not even fit in 64 bits.
        for (std::size_t k : {fits, fits + 1, std::size_t{1} << 40, std::numeric_limits<std::size_t>::max()}) {
            CAPTURE(k);
            BitReader in(bytes.span());
            in.skip_bits(s);
            std::vector<std::uint8_t> out;
            const bool failed = fails([&] { in.read_bytes(k, out); });
            CHECK(failed == (k > fits));
            if (failed) {
                // A small capacity shows the vector was not reserved to `k` before the check
                // failed.
                CHECK(out.capacity() < 4096);
                CHECK(in.bit_position() == s);
                std::string text;
                CHECK(fails([&] { in.read_bytes(k, text); }));
                CHECK(text.capacity() < 4096);
                // The sink holds only 16 bytes, so the call has to be refused before anything is
                // written into it.
                CHECK(fails([&] {
                    std::uint8_t sink[16];
                    in.read_raw(sink, k);
                }));
            }
        }
    }
}

TEST_CASE("skips, seeks and alignment") {
    const std::vector<std::uint8_t> content = noise(6, 13);
    BitModel model;
    model.put_bytes(content);
    GuardedBytes bytes(content);
    const std::uint64_t total = 8 * content.size();

    for (std::uint64_t at = 0; at <= total; ++at) {
        CAPTURE(at);
        BitReader in(bytes.span());
        in.skip_bits(at);
        // Aligned only on a byte boundary, position 0 and the very end included.
        CHECK(in.aligned() == (at % 8 == 0));
        in.align();
        // Aligning rounds up to the next byte: at = 13 goes to 16, while at = 48, the end, stays
        // put.
        CHECK(in.bit_position() == (at + 7) / 8 * 8);
        CHECK(in.aligned());
        // Seeking back after the align checks that a seek restores a position and the next read
        // sees the right bits.
        in.seek_to_bit(at);
        if (at + 5 <= total) CHECK(in.read_bits(5) == model.get(at, 5));
    }

    struct Move {
        std::uint64_t from, by;
        bool ok;
    };
    // Each entry is a start, a skip length and whether it fits: from 17, skipping total - 16 is
    // one bit too far.
    const Move skips[] = {
        {0, total, true},  {0, total + 1, false}, {17, total - 17, true}, {17, total - 16, false},
        {0, std::numeric_limits<std::uint64_t>::max(), false}, {total, 0, true}, {total, 1, false},
    };
    for (const Move& m : skips) {
        CAPTURE(m.from);
        CAPTURE(m.by);
        BitReader in(bytes.span());
        in.seek_to_bit(m.from);
        CHECK(fails([&] { in.skip_bits(m.by); }) == !m.ok);
        // On refusal the position stays at the start of the skip.
        CHECK(in.bit_position() == (m.ok ? m.from + m.by : m.from));
    }
    for (std::uint64_t to : {std::uint64_t{0}, total, total + 1, std::numeric_limits<std::uint64_t>::max()}) {
        CAPTURE(to);
        BitReader in(bytes.span());
        in.skip_bits(9);
        const bool ok = to <= total;
        CHECK(fails([&] { in.seek_to_bit(to); }) == !ok);
        // The end itself is a valid seek target; any target beyond it is refused and the cursor
        // stays at 9.
        CHECK(in.bit_position() == (ok ? to : 9));
    }
}

TEST_CASE("a reader longer than its bytes reads zeros after them, which are not stored") {
    const std::vector<std::uint8_t> content = {0xFF, 0x81, 0xFF};
    const std::uint64_t length = 7;
    BitModel model;
    // The reader is told 7 bytes but given 3, so the model adds 4 bytes of zeros after them.
    model.put_bytes(content).put(0, 8 * (length - content.size()));
    // The guard page sits right after the third byte, so the zero tail has to be produced without
    // reading memory.
    GuardedBytes bytes(content);
    const std::uint64_t total = 8 * length;

    for (std::uint64_t at = 0; at <= total; ++at) {
        for (unsigned n = 1; n <= 64; ++n) {
            CAPTURE(at);
            CAPTURE(n);
            BitReader in(bytes.span(), length);
            in.seek_to_bit(at);
            if (at + n <= total)
                REQUIRE(in.read_bits(n) == model.get(at, n));
            else
                REQUIRE(fails([&] { return in.read_bits(n); }));
        }
    }

    BitReader in(bytes.span(), length);
    CHECK(in.remaining_bits() == total);
    // Only the 24 bits backed by real bytes are stored; the 32 zero bits are counted by
    // remaining_bits alone.
    CHECK(in.stored_bits_left() == 24);
    in.skip_bits(20);
    CHECK(in.stored_bits_left() == 4);
    CHECK_FALSE(in.in_zero_tail());
    in.align();
    // Aligning from bit 20 goes to 24, the first bit of the zero tail.
    CHECK(in.in_zero_tail());
    CHECK(in.stored_bits_left() == 0);
    CHECK(in.remaining_bits() == total - 24);

    for (unsigned s : {0u, 5u}) {
        CAPTURE(s);
        BitReader r(bytes.span(), length);
        r.skip_bits(8 + s);
        std::vector<std::uint8_t> got;
        // With s = 0 the run covers bytes 1 to 5, two stored and three from the tail; with s = 5
        // it also straddles the boundary.
        r.read_bytes(5, got);
        std::vector<std::uint8_t> expected;
        for (unsigned i = 0; i < 5; ++i) expected.push_back(static_cast<std::uint8_t>(model.get(8 + s + 8 * i, 8)));
        CHECK(got == expected);
        // After the run only 8 bits (s = 0) or 3 bits (s = 5) of the 56 remain, too few for 2 more
        // bytes.
        CHECK(fails([&] { r.read_bytes(2, got); }));
    }
}

TEST_CASE("the writer: zero padding on alignment, byte runs at any offset, sizes patched in place") {
    for (unsigned s = 0; s < 8; ++s) {
        CAPTURE(s);
        BitWriter out;
        // Unmasked, the value must still give exactly `s` one bits, so the padding that align adds
        // must be zeros: s = 3 gives 0x07.
        out.write_bits(~std::uint64_t{0}, s);
        out.align();
        CHECK(out.aligned());
        out.u8(0xAB);
        std::vector<std::uint8_t> expected;
        // With s = 0 the writer is already aligned, so no padding byte appears.
        if (s > 0) expected.push_back(static_cast<std::uint8_t>((1u << s) - 1));
        expected.push_back(0xAB);
        CHECK(out.buffer() == expected);
    }

    const std::vector<std::uint8_t> run = noise(11, 17);
    for (unsigned s = 0; s < 8; ++s) {
        CAPTURE(s);
        BitWriter whole, single;
        // Both writers start at the same bit offset, so bytes() and u8 are compared at aligned and
        // unaligned starts.
        for (BitWriter* w : {&whole, &single}) w->write_bits(0x55, s);
        whole.bytes(run);
        for (std::uint8_t b : run) single.u8(b);
        CHECK(whole.buffer() == single.buffer());
        CHECK(whole.bit_position() == single.bit_position());
    }

    BitWriter out;
    out.u16(0xBEEF);
    // Two bytes written, so `at` is bit 16, where the 32-bit size is reserved with zero.
    const std::uint64_t at = out.bit_position();
    out.u32(0);
    out.write_bits(0x5, 3);
    out.patch_u32(at, 0x12345678);
    // The patch replaces the four placeholder bytes little-endian and leaves the 3 bits written
    // after it untouched.
    CHECK(out.buffer() == std::vector<std::uint8_t>{0xEF, 0xBE, 0x78, 0x56, 0x34, 0x12, 0x05});
    // 16 + 32 + 3 bits: patching did not move the write position.
    CHECK(out.bit_position() == 51);
}
