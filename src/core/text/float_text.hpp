// Text forms of floating-point numbers.
//
// All start from the shortest digit string that reads back as the same
// value at the number's own width (std::to_chars), then lay the digits out
// by the rule of the form asked for. The layouts append to any text that
// has append(const char*, n), append(n, c) and += char (std::string, the
// JSON writer's buffer), so no form makes a temporary string.
#pragma once

#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>

namespace zuclass {

// Display form: plain with at least one digit after the point ("1.0",
// "-0.0", "0.5"), exponent form without a plus sign for a non-zero
// magnitude below 1e-4 or any magnitude of at least 1e16 ("1e-5",
// "1.5e16"); "NaN", "inf", "-inf".
std::string display_f32(float value);
std::string display_f64(double value);

// The shortest digits of a finite value and its decimal exponent in
// scientific notation: value = d.ddd x 10^exponent. `negative` includes -0.
struct DecimalDigits {
    bool negative = false;
    char digits[32]{};  // no point, no leading zeros ("0" for zero)
    int count = 0;
    int exponent = 0;

    std::string_view text() const noexcept { return {digits, static_cast<std::size_t>(count)}; }
};
DecimalDigits shortest_digits(float value);
DecimalDigits shortest_digits(double value);

// Positional layout of digits: "123.0", "0.00015", "-0.0".
template <class Out>
void append_positional(Out& out, const DecimalDigits& d) {
    if (d.negative) out += '-';
    const auto n = static_cast<std::size_t>(d.count);
    if (d.exponent >= 0) {
        const auto integer_digits = static_cast<std::size_t>(d.exponent) + 1;
        if (n <= integer_digits) {
            out.append(d.digits, n);
            out.append(integer_digits - n, '0');
            out.append(".0", 2);
        } else {
            out.append(d.digits, integer_digits);
            out += '.';
            out.append(d.digits + integer_digits, n - integer_digits);
        }
    } else {
        out.append("0.", 2);
        out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
        out.append(d.digits, n);
    }
}

// Exponent layout: "1e-5", "1.5e16"; with `plus`, a non-negative exponent
// has its sign ("1e+13").
template <class Out>
void append_exponential(Out& out, const DecimalDigits& d, bool plus) {
    if (d.negative) out += '-';
    out += d.digits[0];
    if (d.count > 1) {
        out += '.';
        out.append(d.digits + 1, static_cast<std::size_t>(d.count - 1));
    }
    out += 'e';
    if (d.exponent < 0)
        out += '-';
    else if (plus)
        out += '+';
    char buf[8];
    const int magnitude = d.exponent < 0 ? -d.exponent : d.exponent;
    out.append(buf, static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, magnitude).ptr - buf));
}

std::string positional(const DecimalDigits& d);
std::string exponential(const DecimalDigits& d);

}  // namespace zuclass
