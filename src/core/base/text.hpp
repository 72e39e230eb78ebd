// Small text helpers shared by the core: concatenating messages, hex.
#pragma once

#include <charconv>
#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace zuclass {

namespace detail {
inline void append_piece(std::string& out, std::string_view s) { out.append(s); }
inline void append_piece(std::string& out, const char* s) { out.append(s); }
inline void append_piece(std::string& out, const std::string& s) { out.append(s); }
inline void append_piece(std::string& out, char c) { out.push_back(c); }
template <std::integral T>
    requires(!std::same_as<T, char> && !std::same_as<T, bool>)
void append_piece(std::string& out, T value) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}
}  // namespace detail

// Concatenates strings, characters and integers (in decimal) into one text.
template <class... Parts>
std::string str_cat(const Parts&... parts) {
    std::string out;
    (detail::append_piece(out, parts), ...);
    return out;
}

inline constexpr char kHexDigits[] = "0123456789abcdef";

// Bytes as lower-case hexadecimal, two digits each.
inline std::string hex_text(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve(2 * bytes.size());
    for (const std::uint8_t b : bytes) {
        text += kHexDigits[b >> 4];
        text += kHexDigits[b & 15];
    }
    return text;
}

// A 32-bit hash as "0x" and eight lower-case hex digits: "0x1234abcd".
inline std::string hash_text(std::uint32_t hash) {
    std::string text = "0x";
    for (int shift = 28; shift >= 0; shift -= 4) text += kHexDigits[(hash >> shift) & 15];
    return text;
}

// The value of a hex digit (either case), or -1.
constexpr int hex_digit(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A unique id's 16 bytes in stored order as lower-case hexadecimal,
// grouped 8-4-4-4-12: "00112233-4455-6677-8899-aabbccddeeff".
inline std::string uuid_text(const unsigned char* bytes) {
    constexpr const char* kHex = kHexDigits;
    std::string text;
    text.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 15];
    }
    return text;
}

}  // namespace zuclass
