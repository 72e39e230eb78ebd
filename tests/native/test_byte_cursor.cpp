// The byte cursors of the binary files: little-endian numbers both ways,
// and a read past the end that fails without moving or looking past it.
#include <doctest/doctest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/base/byte_io.hpp"
#include "support.hpp"

using zuclass::ByteCursor;
using zuclass::ByteWriter;
using zuclass::testing::fails;
using zuclass::testing::GuardedBytes;

TEST_CASE("the byte cursor reads little-endian numbers and keeps count") {
    std::vector<std::uint8_t> data;
    for (std::uint8_t b = 1; b <= 15; ++b) data.push_back(b);
    const float f = 1.5f;
    const double d = -2.25;
    // 15 bytes of integers, then 4 for the float at offset 15 and 8 for the double at offset 19.
    data.resize(15 + 12);
    std::memcpy(data.data() + 15, &f, 4);
    std::memcpy(data.data() + 19, &d, 8);
    GuardedBytes bytes(data);

    ByteCursor in(bytes.span());
    CHECK(in.u8() == 0x01);
    // Bytes 02 03 read as 0x0302: the least significant byte comes first.
    CHECK(in.u16() == 0x0302);
    CHECK(in.u32() == 0x07060504);
    CHECK(in.u64() == 0x0F0E0D0C0B0A0908);
    CHECK(in.offset() == 15);
    CHECK(in.f32() == 1.5f);
    CHECK(in.f64() == -2.25);
    CHECK(in.offset() == data.size());
    CHECK(in.remaining() == 0);
    // At the end even a one-byte read is refused.
    CHECK(fails([&] { return in.u8(); }));
}

TEST_CASE("every read of the byte cursor fails when fewer bytes are left than it takes") {
    struct Read {
        std::string name;
        std::size_t size;
        void (*read)(ByteCursor&);
    };
    const Read reads[] = {
        {"u8", 1, [](ByteCursor& c) { (void)c.u8(); }},   {"u16", 2, [](ByteCursor& c) { (void)c.u16(); }},
        {"u32", 4, [](ByteCursor& c) { (void)c.u32(); }}, {"u64", 8, [](ByteCursor& c) { (void)c.u64(); }},
        {"f32", 4, [](ByteCursor& c) { (void)c.f32(); }}, {"f64", 8, [](ByteCursor& c) { (void)c.f64(); }},
        {"take(5)", 5, [](ByteCursor& c) { (void)c.take(5); }},
    };
    for (const Read& read : reads) {
        for (std::size_t left = 0; left <= 9; ++left) {
            CAPTURE(read.name);
            CAPTURE(left);
            const std::vector<std::uint8_t> data(3 + left, 0xEE);
            GuardedBytes bytes(data);
            ByteCursor in(bytes.span());
            (void)in.take(3);
            const bool short_read = left < read.size;
            CHECK(fails([&] { read.read(in); }) == short_read);
            // A short read leaves the offset at 3; a successful one moves it by exactly the read's
            // size.
            CHECK(in.offset() == (short_read ? 3 : 3 + read.size));
        }
    }
}

TEST_CASE("take gives a view of the input and refuses any length beyond it") {
    const std::vector<std::uint8_t> data = {1, 2, 3, 4, 5, 6};
    GuardedBytes bytes(data);
    ByteCursor in(bytes.span());
    (void)in.u8();
    const auto view = in.take(4);
    // take returns a view into the input itself, not a copy: its data pointer is the guarded input
    // plus one.
    CHECK(view.data() == bytes.span().data() + 1);
    CHECK(view.size() == 4);
    CHECK(in.take(0).size() == 0);
    // After u8 and take(4) the offset is 5 with one byte left, so 2 is just too long and the huge
    // lengths check the comparison cannot overflow.
    for (std::size_t n : {std::size_t{2}, std::size_t{1} << 40, std::numeric_limits<std::size_t>::max()}) {
        CAPTURE(n);
        CHECK(fails([&] { return in.take(n); }));
        CHECK(in.offset() == 5);
    }
    // The refusals consumed nothing; the last byte is still there.
    CHECK(in.take(1)[0] == 6);
}

TEST_CASE("the byte writer writes what the byte cursor reads") {
    ByteWriter out(64);
    out.u8(0x01);
    out.u16(0x0302);
    out.u32(0x07060504);
    out.u64(0x0F0E0D0C0B0A0908);
    out.f32(-0.0f);
    out.f64(1e300);
    out.text("ab");
    const std::uint8_t tail[] = {0xFF, 0x00};
    out.bytes(tail, 2);
    // 15 integer bytes, 4 + 8 float bytes, 2 for "ab" with no terminator and 2 raw bytes: 31.
    CHECK(out.offset() == 15 + 12 + 4);

    const std::vector<std::uint8_t>& bytes = out.buffer();
    // The integers land as 1 to 15 in order, the same layout the cursor test above reads.
    for (std::size_t i = 0; i < 15; ++i) CHECK(bytes[i] == i + 1);
    ByteCursor in(bytes);
    (void)in.take(15);
    const float f = in.f32();
    // -0.0 compares equal to 0.0, so signbit is what shows the sign came through the write and
    // read.
    CHECK((f == 0.0f && std::signbit(f)));
    CHECK(in.f64() == 1e300);
    const auto rest = in.take(4);
    CHECK(std::vector<std::uint8_t>(rest.begin(), rest.end()) == std::vector<std::uint8_t>{'a', 'b', 0xFF, 0x00});
    CHECK(in.remaining() == 0);
}
