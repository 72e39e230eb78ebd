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

// Where UTF-8 validation fails: the length of the valid prefix, and the
// length of the invalid sequence that follows (0 when the text ends in the
// middle of a sequence). Sequences are judged by their maximal valid
// subparts, so E2 82 41 is an invalid sequence of 2 bytes.
struct Utf8Error {
    std::size_t valid_up_to;
    std::size_t error_length;
};
std::optional<Utf8Error> find_utf8_error(std::string_view text) noexcept;

// "invalid utf-8 sequence of {n} bytes from index {i}" or "incomplete utf-8
// byte sequence from index {i}".
std::string describe(const Utf8Error& error);

// Decodes UTF-8, replacing each invalid sequence (and an incomplete one at
// the end) with U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace zuclass
