/*
 * Converts and checks text between UTF-8, UTF-16 and code points. decode_utf8 reads one code point
 * and rejects overlong, surrogate and out-of-range forms; trimming and UTF-8 to UTF-16 conversion
 * are built on it. find_utf8_error validates independently, byte range by byte range, and reports
 * the position and length that describe() words and utf8_lossy replaces. utf16_to_utf8 fails on
 * unpaired surrogates instead of replacing them.
 */
#include "core/base/unicode.hpp"

namespace zuclass {

namespace {

// The Unicode White_Space set: tab through carriage return, space, NEL, no-break space, ogham
// space mark, U+2000..U+200A, the line and paragraph separators, narrow no-break, medium
// mathematical and ideographic space.
bool is_white_space(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Decodes one code point at `i`; returns its length, or 0 when malformed.
std::size_t decode_utf8(std::string_view s, std::size_t i, char32_t& cp) noexcept {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    // The lead byte sets the length, its payload bits and the smallest code point that length may
    // encode; e.g. C3 A9 gives len 2 and cp 3, then (3 << 6) | 0x29 = U+00E9.
    std::size_t len;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as malformed.
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Rejects overlong forms (below min, e.g. C0 80), values past U+10FFFF and UTF-16 surrogate
    // halves.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) noexcept {
    std::size_t start = 0;
    while (start < text.size()) {
        char32_t cp;
        const std::size_t len = decode_utf8(text, start, cp);
        if (len == 0 || !is_white_space(cp)) break;
        start += len;
    }
    std::size_t end = text.size();
    // Stepping back over continuation bytes stops at start, so the trimmed prefix is never reread;
    // a sequence that does not decode to exactly the bytes stepped over ends the trim.
    while (end > start) {
        // Step back to the start of the last code point.
        std::size_t begin = end - 1;
        while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
        char32_t cp;
        const std::size_t len = decode_utf8(text, begin, cp);
        if (len != end - begin || !is_white_space(cp)) break;
        end = begin;
    }
    return text.substr(start, end - start);
}

// The shortest form is picked by magnitude; e.g. U+20AC gives E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp;
        std::size_t len = decode_utf8(text, i, cp);
        // Each malformed position yields one U+FFFD and advances one byte, so E2 82 41 gives two
        // replacements and then 'A'.
        if (len == 0) {
            cp = 0xFFFD;
            len = 1;
        }
        i += len;
        // Above the BMP a surrogate pair is written: U+1F600 minus 0x10000 is 0xF600, giving D83D
        // then DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 | (cp >> 10));
            out += static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::optional<std::string> utf16_to_utf8(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t cp = units[i];
        // A high surrogate must be followed directly by a low one; a lone high, or a low without a
        // high, fails the whole conversion.
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF)
                return std::nullopt;
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return std::nullopt;
        }
        append_utf8(out, cp);
    }
    return out;
}

std::optional<Utf8Error> find_utf8_error(std::string_view text) noexcept {
    const auto* b = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    auto is_cont = [](unsigned char c) { return (c & 0xC0) == 0x80; };
    std::size_t i = 0;
    while (i < n) {
        const unsigned char first = b[i];
        if (first < 0x80) {
            ++i;
            continue;
        }
        int width = 0;
        // C0 and C1 can only start overlong forms and F5 upward would exceed U+10FFFF, so such a
        // lead byte is an invalid sequence of length 1.
        if (first >= 0xC2 && first <= 0xDF) width = 2;
        else if (first >= 0xE0 && first <= 0xEF) width = 3;
        else if (first >= 0xF0 && first <= 0xF4) width = 4;
        if (width == 0) return Utf8Error{i, 1};
        // The second byte's range depends on the first (no overlongs, no
        // surrogates, nothing above U+10FFFF).
        unsigned char lo = 0x80, hi = 0xBF;
        // Second-byte ranges: E0 needs A0..BF, ED needs 80..9F, F0 needs 90..BF, F4 needs 80..8F;
        // all others 80..BF.
        if (first == 0xE0) lo = 0xA0;
        if (first == 0xED) hi = 0x9F;
        if (first == 0xF0) lo = 0x90;
        if (first == 0xF4) hi = 0x8F;
        // Text ending mid-sequence reports length 0, the incomplete case, rather than an invalid
        // sequence.
        if (i + 1 >= n) return Utf8Error{i, 0};
        if (b[i + 1] < lo || b[i + 1] > hi) return Utf8Error{i, 1};
        for (int k = 2; k < width; ++k) {
            if (i + static_cast<std::size_t>(k) >= n) return Utf8Error{i, 0};
            // The error length counts the bytes that formed a valid prefix; e.g. F0 90 80 41 stops
            // at k = 3, length 3.
            if (!is_cont(b[i + k])) return Utf8Error{i, static_cast<std::size_t>(k)};
        }
        i += static_cast<std::size_t>(width);
    }
    return std::nullopt;
}

std::string describe(const Utf8Error& error) {
    if (error.error_length == 0)
        return "incomplete utf-8 byte sequence from index " + std::to_string(error.valid_up_to);
    return "invalid utf-8 sequence of " + std::to_string(error.error_length) + " bytes from index " +
           std::to_string(error.valid_up_to);
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const auto error = find_utf8_error(bytes);
        if (!error) {
            out.append(bytes);
            break;
        }
        out.append(bytes.substr(0, error->valid_up_to));
        out += "\xEF\xBF\xBD";
        // An incomplete tail is replaced once and skipping the whole remainder ends the loop;
        // otherwise only the invalid bytes are dropped and validation resumes right after them.
        const std::size_t skip = error->error_length == 0 ? bytes.size() : error->valid_up_to + error->error_length;
        bytes.remove_prefix(skip);
    }
    return out;
}

}  // namespace zuclass
