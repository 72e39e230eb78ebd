// Small text helpers shared by the core: concatenating messages.
#pragma once

#include <charconv>
#include <concepts>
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

// A unique id's 16 bytes in stored order as lower-case hexadecimal,
// grouped 8-4-4-4-12: "00112233-4455-6677-8899-aabbccddeeff".
inline std::string uuid_text(const unsigned char* bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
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
