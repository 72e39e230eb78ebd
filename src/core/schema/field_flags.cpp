#include "core/schema/field_flags.hpp"

#include <charconv>

namespace zuclass {

std::optional<std::uint32_t> flag_value(std::string_view name) noexcept {
    for (const auto& flag : kFlagNames)
        if (flag.name == name) return flag.value;
    return std::nullopt;
}

std::string format_field_flags(std::uint32_t word) {
    if (word == 0) return "FieldFlags(0x0)";
    std::string text = "FieldFlags(";
    std::uint32_t remaining = word;
    bool first = true;
    for (const auto& flag : kFlagNames) {
        if (remaining == 0) break;
        // A name is written when all its bits are set and it still adds one.
        if ((word & flag.value) == flag.value && (remaining & flag.value) != 0) {
            if (!first) text += " | ";
            text += flag.name;
            first = false;
            remaining &= ~flag.value;
        }
    }
    if (remaining != 0) {
        if (!first) text += " | ";
        char buf[16];
        auto r = std::to_chars(buf, buf + sizeof buf, remaining, 16);
        text += "0x";
        text.append(buf, r.ptr);
    }
    text += ')';
    return text;
}

}  // namespace zuclass
