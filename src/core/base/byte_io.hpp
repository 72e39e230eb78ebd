// Little-endian byte sinks and sources for the binary files.
//
// ByteWriter appends to a growing buffer. ByteCursor reads from a span and
// throws ByteCursor::Short when the input ends early; parsers catch it at
// their entry point and return "failed to fill whole buffer".
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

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

class ByteCursor {
public:
    struct Short {};

    explicit ByteCursor(std::span<const std::uint8_t> data) : data_(data) {}

    std::size_t offset() const noexcept { return pos_; }
    std::size_t remaining() const noexcept { return data_.size() - pos_; }
    std::uint8_t u8() { return get<std::uint8_t>(); }
    std::uint16_t u16() { return get<std::uint16_t>(); }
    std::uint32_t u32() { return get<std::uint32_t>(); }
    std::uint64_t u64() { return get<std::uint64_t>(); }
    float f32() { return get<float>(); }
    double f64() { return get<double>(); }
    std::span<const std::uint8_t> take(std::size_t n) {
        need(n);
        auto s = data_.subspan(pos_, n);
        pos_ += n;
        return s;
    }

private:
    void need(std::size_t n) const {
        if (n > remaining()) throw Short{};
    }
    template <class T>
    T get() {
        need(sizeof(T));
        T v;
        std::memcpy(&v, data_.data() + pos_, sizeof(T));
        pos_ += sizeof(T);
        return v;
    }
    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
};

}  // namespace zuclass
