// The property flags the game attaches to each field, and their text form.
//
// The class model keeps the raw 32-bit word per field; names exist only for
// display and for parsing. Order matters: the text form walks this table.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zuclass {

struct FlagName {
    std::string_view name;         // as written in flag strings, "DELTA_SAVE"
    std::uint32_t value;           // may cover several bits (DEFAULT, TRANSMIT, EDITORMASK)
    std::string_view constructor;  // the static constructor's name, "deltasave"
};

inline constexpr std::array<FlagName, 28> kFlagNames{{
    {"SAVE", 0x1, "save"},
    {"COPY", 0x2, "copy"},
    {"PUBLIC", 0x4, "public"},
    {"TRANSMITPLAYER", 0x8, "transmitplayer"},
    {"TRANSMITCSR", 0x10, "transmitcsr"},
    {"PERSIST", 0x20, "persist"},
    {"DEPRECATED", 0x40, "deprecated"},
    {"NOSCRIPT", 0x80, "noscript"},
    {"DELTA_SAVE", 0x100, "deltasave"},
    {"BINARY", 0x200, "binary"},
    {"DEFAULT", 0x7, "default"},
    {"TRANSMIT", 0x18, "transmit"},
    {"NOEDIT", 0x10000, "noedit"},
    {"FILENAME", 0x20000, "filename"},
    {"COLOR", 0x40000, "color"},
    {"RANGE", 0x80000, "range"},
    {"BITS", 0x100000, "bits"},
    {"ENUM", 0x200000, "enum"},
    {"LOCALIZED", 0x400000, "localized"},
    {"STRINGKEY", 0x800000, "stringkey"},
    {"OBJECTID", 0x1000000, "objectid"},
    {"REFERENCEID", 0x2000000, "referenceid"},
    {"RADIANS", 0x4000000, "radians"},
    {"NAME", 0x8000000, "name"},
    {"NAMEREF", 0x10000000, "nameref"},
    {"OVERRIDE", 0x20000000, "override"},
    {"WEAK", 0x40000000, "weak"},
    {"EDITORMASK", 0xFFFF0000, "editormask"},
}};

// The union of every named bit.
inline constexpr std::uint32_t kNamedFlagBits = 0xFFFF03FF;

namespace flag_bits {
inline constexpr std::uint32_t kSave = 0x1;
inline constexpr std::uint32_t kBits = 0x100000;
inline constexpr std::uint32_t kEnum = 0x200000;
}  // namespace flag_bits

// The value of one flag name, exact and case-sensitive.
std::optional<std::uint32_t> flag_value(std::string_view name) noexcept;

// "SAVE | COPY | 0x400" ("0x0" for none); composites only where they add bits.
std::string field_flags_text(std::uint32_t word);
// The same inside "FieldFlags(...)", the flags' repr.
std::string format_field_flags(std::uint32_t word);

}  // namespace zuclass
