// Strict decimal parsing of the numbers found in class-definition dumps.
//
// Integers: an optional '+' (or '-' for signed types) and at least one ASCII
// digit, nothing else, within the type's range. Floats: an optional sign,
// then a decimal number with optional fraction and exponent, or "inf",
// "infinity" or "nan" in any case; out-of-range magnitudes give infinity or
// zero rather than failing.
#pragma once

#include <cerrno>
#include <charconv>
#include <clocale>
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

// std::from_chars for a float, also where the standard library lacks the
// floating-point overloads (libc++ before 20): there strtod reads a copy
// whose decimal point is the C locale's of the moment, so a host that set
// one ("3,5") does not change the result. Rounding is the C library's,
// which is exact on the systems we build for.
template <std::floating_point T>
std::from_chars_result decimal_to_float(const char* first, const char* last, T& value) {
#if defined(__cpp_lib_to_chars)
    return std::from_chars(first, last, value);
#else
    std::string copy(first, last);
    const char point = *std::localeconv()->decimal_point;
    for (char& c : copy)
        if (c == '.') c = point;
    char* end = nullptr;
    errno = 0;
    T parsed{};
    if constexpr (std::is_same_v<T, float>) parsed = std::strtof(copy.c_str(), &end);
    else if constexpr (std::is_same_v<T, double>) parsed = std::strtod(copy.c_str(), &end);
    else parsed = std::strtold(copy.c_str(), &end);
    std::from_chars_result r{first + (end - copy.c_str()), std::errc()};
    if (end == copy.c_str()) r.ec = std::errc::invalid_argument;
    else if (errno == ERANGE) r.ec = std::errc::result_out_of_range;
    else value = parsed;
    return r;
#endif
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
    auto r = decimal_to_float(text.data(), text.data() + text.size(), value);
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
