/*
 * Formats floats from their shortest round-trip digits, taken from the scientific form of
 * std::to_chars, laid out positionally or with an exponent. display handles NaN and infinities
 * first and picks the layout by magnitude.
 */
#include "core/float_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace zuclass {

namespace {

template <class T>
DecimalDigits digits_of(T value) {
    DecimalDigits d;
    d.negative = std::signbit(value);
    char buf[64];
    // The sign goes separately through signbit, so -0.0 stays negative. Output such as "1.5e+16"
    // splits at 'e' into digits "15" and exponent 16; atoi accepts the plus sign.
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
    std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
    const auto e = text.find('e');
    for (char c : text.substr(0, e))
        if (c != '.') d.digits += c;
    d.exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
    return d;
}

template <class T>
std::string display(T value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    const DecimalDigits d = digits_of(value);
    const T magnitude = std::fabs(value);
    // Zero always lays out positionally, as "0.0" or "-0.0".
    if (magnitude != 0 && (magnitude < T(1e-4) || magnitude >= T(1e16))) return exponential(d);
    return positional(d);
}

}  // namespace

DecimalDigits shortest_digits(float value) { return digits_of(value); }
DecimalDigits shortest_digits(double value) { return digits_of(value); }

std::string positional(const DecimalDigits& d) {
    std::string out = d.negative ? "-" : "";
    const int n = static_cast<int>(d.digits.size());
    if (d.exponent >= 0) {
        // Digits "15" at exponent 0 give "1.5"; digits "123" at exponent 4 give "123" padded to
        // "12300.0". Digits "15" at exponent -4 go to the else branch: "0." plus three zeros,
        // "0.00015".
        const int integer_digits = d.exponent + 1;
        if (n <= integer_digits) {
            out += d.digits;
            out.append(static_cast<std::size_t>(integer_digits - n), '0');
            out += ".0";
        } else {
            out += d.digits.substr(0, static_cast<std::size_t>(integer_digits));
            out += '.';
            out += d.digits.substr(static_cast<std::size_t>(integer_digits));
        }
    } else {
        out += "0.";
        out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
        out += d.digits;
    }
    return out;
}

// Digits "15" at exponent -5 give "1.5e-5"; a single digit takes no point, "1e-5". Needs at least
// one digit.
std::string exponential(const DecimalDigits& d) {
    std::string out = d.negative ? "-" : "";
    out += d.digits[0];
    if (d.digits.size() > 1) {
        out += '.';
        out += d.digits.substr(1);
    }
    out += 'e';
    out += std::to_string(d.exponent);
    return out;
}

std::string display_f32(float value) { return display(value); }
std::string display_f64(double value) { return display(value); }

}  // namespace zuclass
