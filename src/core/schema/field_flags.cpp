/*
 * Converts field flag words to and from their names by walking kFlagNames in order. A composite
 * name such as DEFAULT is written only when all its bits are set and it still covers bits that
 * earlier names left over.
 */
#include "core/schema/field_flags.hpp"

#include <charconv>

namespace zuclass {

std::optional<std::uint32_t> flag_value(std::string_view name) noexcept {
    for (const auto& flag : kFlagNames)
        if (flag.name == name) return flag.value;
    return std::nullopt;
}

std::string field_flags_text(std::uint32_t word) {
    if (word == 0) return "0x0";
    std::string text;
    std::uint32_t remaining = word;
    for (const auto& flag : kFlagNames) {
        if (remaining == 0) break;
        // A name is written when all its bits are set and it still adds one.
        if ((word & flag.value) == flag.value && (remaining & flag.value) != 0) {
            if (!text.empty()) text += " | ";
            text += flag.name;
            remaining &= ~flag.value;
        }
    }
    // Bits that no name covers go out as one lowercase hex number, so 0x10403 gives "SAVE | COPY |
    // NOEDIT | 0x400".
    if (remaining != 0) {
        if (!text.empty()) text += " | ";
        char buf[16];
        auto r = std::to_chars(buf, buf + sizeof buf, remaining, 16);
        text += "0x";
        text.append(buf, r.ptr);
    }
    return text;
}

std::string format_field_flags(std::uint32_t word) { return "FieldFlags(" + field_flags_text(word) + ")"; }

}  // namespace zuclass
