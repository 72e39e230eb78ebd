// What changed between two renderings of objects.
//
// Both sides are compact JSON renderings in which every object of a class
// begins with its "__class__" member and, for the diff, ends with a
// "__unknownfields__" member (hash in hex -> bytes in hex). Equal texts are
// equal values; only where two texts differ is the diff looked for inside.
// Objects of one class compare field by field by name, so renderings made
// with two databases (two versions of a game) compare too; an object of
// another class is one change carrying both. Lists are aligned on equal
// items (a longest common subsequence), so an item inserted in the middle
// is one added item; within each stretch between equal items, removed and
// added items are paired in order and compared inside. Anything else
// (numbers, strings, built-in values, unknown-class objects, null) is
// equal or one change carrying both values whole.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/diff/json_scan.hpp"

namespace zuclass {

struct ObjectChange {
    // From the root: "m_items[3].m_damage", "__unknownfields__[0x1234abcd]";
    // empty for the root itself.
    std::string path;
    std::optional<std::string_view> old_value;  // nothing where the field or item is absent
    std::optional<std::string_view> new_value;
    // Set (as quoted tokens) when the change is of an object's class.
    std::string_view old_class, new_class;
};

// Lists whose unequal middles (past their equal ends) would need a larger
// alignment table than this are compared item by item instead.
inline constexpr std::size_t kMaxAlignedCells = std::size_t{1} << 22;

// The changes from `old_text` to `new_text`, which the values of the
// changes point into; nothing when a text is not well-formed.
std::optional<std::vector<ObjectChange>> diff_renderings(std::string_view old_text, std::string_view new_text);

inline constexpr std::string_view kClassKey = "\"__class__\"";
// The key of the member that carries an object's unknown fields.
inline constexpr std::string_view kUnknownFieldsKey = "\"__unknownfields__\"";

}  // namespace zuclass
