// UTF-8 and UTF-16 helpers for names and wide-string values.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zuclass {

// Strips Unicode White_Space code points from both ends of UTF-8 text.
std::string_view trim_unicode_space(std::string_view text) noexcept;

// UTF-8 to UTF-16 code units. Malformed UTF-8 sequences become U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

// Strict UTF-16 to UTF-8: nothing when a surrogate is unpaired.
std::optional<std::string> utf16_to_utf8(std::u16string_view units);

// Appends the UTF-8 encoding of a code point.
void append_utf8(std::string& out, char32_t cp);

bool is_valid_utf8(std::string_view text) noexcept;

}  // namespace zuclass
