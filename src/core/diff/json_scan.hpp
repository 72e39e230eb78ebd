// Walking a JSON text in place, one level at a time, for comparing
// renderings.
//
// A value is the view of its text. Two values rendered by the same writer
// are equal exactly when their compact texts are, so the object diff
// compares whole values as text and looks inside (splits an object into
// members, a list into items) only where two texts differ: a large object
// that changed in one place costs a scan per level down to the change.
// Besides strict JSON the writer's non-finite floats (NaN, inf, -inf) are
// numbers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zuclass {

enum class JsonType : std::uint8_t { Null, Bool, Number, String, Array, Object };

// The type of a value's text (told by its first character).
JsonType json_type(std::string_view value) noexcept;

struct JsonSlice {
    std::string_view key;    // the quoted token
    std::string_view value;
};

// The members of an object's text; false when it is not a well-formed
// object (the renderer's texts always are).
bool json_members(std::string_view object, std::vector<JsonSlice>& out);
// The items of an array's text; false when it is not a well-formed array.
bool json_items(std::string_view array, std::vector<std::string_view>& out);

// The bytes a string token stands for (escapes resolved; the renderer
// escapes only quotes, backslashes and control characters).
std::string json_string_value(std::string_view token);

// Whether a number token is written as an integer (no fraction, exponent,
// NaN or infinity).
bool json_integer_token(std::string_view token) noexcept;

}  // namespace zuclass
