// Little-endian byte sinks and sources for the binary files.
//
// ByteWriter appends to a growing buffer. A Cursor reads typed
// little-endian numbers and byte runs from a byte source: ByteCursor from a
// span in memory, FileCursor (file_io.hpp) from a file as it is read. When
// the input ends early a cursor ends the parse with fail_short(), which
// the parser's guarded() entry turns into "failed to fill whole buffer".
#pragma once

#include <bit>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/failure.hpp"

namespace zuclass {

static_assert(std::endian::native == std::endian::little, "numbers are copied as little-endian bytes");

class ByteWriter {
public:
    explicit ByteWriter(std::size_t capacity = 0) { bytes_.reserve(capacity); }

    std::size_t offset() const noexcept { return bytes_.size(); }
    void u8(std::uint8_t v) { bytes_.push_back(v); }
    void u16(std::uint16_t v) { put(v); }
    void u32(std::uint32_t v) { put(v); }
    void u64(std::uint64_t v) { put(v); }
    void f32(float v) { put(v); }
    void f64(double v) { put(v); }
    void bytes(const void* data, std::size_t size) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        bytes_.insert(bytes_.end(), p, p + size);
    }
    void text(std::string_view s) { bytes(s.data(), s.size()); }
    std::vector<std::uint8_t>& buffer() noexcept { return bytes_; }

private:
    template <class T>
    void put(T v) {
        std::uint8_t raw[sizeof(T)];
        std::memcpy(raw, &v, sizeof(T));  // the targets are little-endian
        bytes_.insert(bytes_.end(), raw, raw + sizeof(T));
    }
    std::vector<std::uint8_t> bytes_;
};

// A Cursor's source of bytes. take(n) gives the next n bytes, valid until
// the next take, or ends the parse with fail_short(); offset() counts the
// bytes taken; remaining() is what is left as far as it is known, used only
// to keep reservations from counts in the input plausible.
class MemorySource {
public:
    explicit MemorySource(std::span<const std::uint8_t> data) noexcept : data_(data) {}

    std::size_t offset() const noexcept { return pos_; }
    std::size_t remaining() const noexcept { return data_.size() - pos_; }
    std::span<const std::uint8_t> take(std::size_t n) {
        if (n > remaining()) fail_short();
        auto s = data_.subspan(pos_, n);
        pos_ += n;
        return s;
    }

private:
    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
};

template <class Source>
class Cursor {
public:
    // Builds the source from `args` (a span, a File, ...).
    template <class... Args>
        requires std::constructible_from<Source, Args&&...>
    explicit Cursor(Args&&... args) : source_(std::forward<Args>(args)...) {}

    std::size_t offset() const noexcept { return source_.offset(); }
    std::size_t remaining() const noexcept { return source_.remaining(); }
    std::uint8_t u8() { return get<std::uint8_t>(); }
    std::uint16_t u16() { return get<std::uint16_t>(); }
    std::uint32_t u32() { return get<std::uint32_t>(); }
    std::uint64_t u64() { return get<std::uint64_t>(); }
    float f32() { return get<float>(); }
    double f64() { return get<double>(); }
    // The span stays valid until the next read.
    std::span<const std::uint8_t> take(std::size_t n) { return source_.take(n); }

private:
    template <class T>
    T get() {
        T v;
        std::memcpy(&v, source_.take(sizeof(T)).data(), sizeof(T));
        return v;
    }

    Source source_;
};

using ByteCursor = Cursor<MemorySource>;

}  // namespace zuclass
