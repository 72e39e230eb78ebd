/*
 * Derives the shortest scientific digits of a float or double with std::to_chars and lays them out
 * in the display form; each public wrapper instantiates one template at the value's own width.
 */
#include "core/text/float_text.hpp"

#include <cmath>

namespace zuclass {

namespace {

template <class T>
DecimalDigits digits_of(T value) {
    DecimalDigits d;
    d.negative = std::signbit(value);
    char buf[64];
    // The magnitude in shortest scientific form, e.g. 0.00015 gives "1.5e-04": digits "15",
    // exponent -4. The sign is kept apart in negative, so -0.0 still counts as negative.
    const char* const end = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific).ptr;
    const char* p = buf;
    for (; p != end && *p != 'e'; ++p)
        if (*p != '.') d.digits[d.count++] = *p;
    if (p != end) ++p;               // 'e'
    if (p != end && *p == '+') ++p;  // from_chars takes no plus sign
    std::from_chars(p, end, d.exponent);
    return d;
}

template <class T>
std::string display(T value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    const DecimalDigits d = digits_of(value);
    const T magnitude = std::fabs(value);
    // Zero has exponent 0 and stays positional as "0.0"; the bounds are converted to T, so a float
    // is compared against their float roundings.
    if (magnitude != 0 && (magnitude < T(1e-4) || magnitude >= T(1e16))) return exponential(d);
    return positional(d);
}

}  // namespace

DecimalDigits shortest_digits(float value) { return digits_of(value); }
DecimalDigits shortest_digits(double value) { return digits_of(value); }

std::string positional(const DecimalDigits& d) {
    std::string out;
    append_positional(out, d);
    return out;
}

std::string exponential(const DecimalDigits& d) {
    std::string out;
    append_exponential(out, d, false);
    return out;
}

std::string display_f32(float value) { return display(value); }
std::string display_f64(double value) { return display(value); }

}  // namespace zuclass
