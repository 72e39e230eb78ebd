// Strict decimal parsing of the numbers found in class-definition dumps.
//
// Integers: an optional '+' (or '-' for signed types) and at least one ASCII
// digit, nothing else, within the type's range. Floats: an optional sign,
// then a decimal number with optional fraction and exponent, or "inf",
// "infinity" or "nan" in any case; out-of-range magnitudes give infinity or
// zero rather than failing.
#pragma once

#include <charconv>
#include <cmath>
#include <concepts>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace zuclass {

template <std::integral T>
std::optional<T> parse_decimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || (std::is_signed_v<T> && text.front() == '-'))) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    // from_chars takes the minus sign itself; build "-digits" for it.
    T value{};
    std::from_chars_result r;
    if (negative) {
        std::string with_sign = "-";
        with_sign.append(text);
        r = std::from_chars(with_sign.data(), with_sign.data() + with_sign.size(), value);
        if (r.ec != std::errc() || r.ptr != with_sign.data() + with_sign.size()) return std::nullopt;
    } else {
        r = std::from_chars(text.data(), text.data() + text.size(), value);
        if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
    }
    return value;
}

template <std::floating_point T>
std::optional<T> parse_real(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
    // Only plain decimal forms; from_chars would also take "nan(...)".
    for (char c : text)
        if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-' ||
              std::string_view("infINFtyTYaAN").find(c) != std::string_view::npos))
            return std::nullopt;
    T value{};
    auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    if (r.ptr != text.data() + text.size()) return std::nullopt;
    if (r.ec == std::errc::result_out_of_range) {
        // Overflow gives infinity, underflow zero (or the nearest subnormal).
        std::string copy(text);
        value = static_cast<T>(std::strtod(copy.c_str(), nullptr));
    } else if (r.ec != std::errc()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

}  // namespace zuclass
