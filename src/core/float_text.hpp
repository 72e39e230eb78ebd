// Text forms of floating-point numbers.
//
// All start from the shortest digit string that reads back as the same
// value at the number's own width (std::to_chars), then lay the digits out
// by the rule of the form asked for.
#pragma once

#include <string>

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
    std::string digits;  // no point, no leading zeros ("0" for zero)
    int exponent = 0;
};
DecimalDigits shortest_digits(float value);
DecimalDigits shortest_digits(double value);

// Positional layout of digits: "123.0", "0.00015", "-0.0".
std::string positional(const DecimalDigits& d);
// Exponent layout: "1e-5", "1.5e16" (no plus sign).
std::string exponential(const DecimalDigits& d);

}  // namespace zuclass
