/*
 * Scans JSON text without building a tree: results are string_views into the caller's text, which
 * must outlive them. skip_string and skip_value find where a token ends; split walks one object or
 * array level and hands each member or item to a callback, which json_members and json_items use
 * to collect slices. json_type, json_string_value and json_integer_token inspect single value
 * slices.
 */
#include "core/diff/json_scan.hpp"

#include "core/base/text.hpp"

namespace zuclass {

namespace {

bool space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

void skip_space(std::string_view text, std::size_t& pos) {
    while (pos < text.size() && space(text[pos])) ++pos;
}

// Past the string token at pos (its opening quote); false when unclosed.
bool skip_string(std::string_view text, std::size_t& pos) {
    // A backslash skips the next character, so an escaped quote never closes the string; pos ends
    // just past the closing quote.
    for (++pos; pos < text.size(); ++pos) {
        if (text[pos] == '\\') {
            ++pos;
        } else if (text[pos] == '"') {
            ++pos;
            return true;
        }
    }
    return false;
}

// Past the value at pos, nested ones included, without recursion; false
// when it is not well-formed enough to find its end.
bool skip_value(std::string_view text, std::size_t& pos) {
    skip_space(text, pos);
    if (pos >= text.size()) return false;
    const char first = text[pos];
    if (first == '"') return skip_string(text, pos);
    // Scalars (numbers, true, false, null or any other bare word) end at the next comma, closing
    // bracket or whitespace; an empty scalar fails.
    if (first != '{' && first != '[') {
        const std::size_t start = pos;
        while (pos < text.size() && text[pos] != ',' && text[pos] != '}' && text[pos] != ']' && !space(text[pos]))
            ++pos;
        return pos > start;
    }
    // Braces and brackets share one depth count, and strings are skipped whole so brackets inside
    // them do not count; e.g. [1,{"a":"]"}] returns at its final ] with depth back at 0.
    std::size_t depth = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        if (c == '"') {
            if (!skip_string(text, pos)) return false;
            continue;
        }
        ++pos;
        if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (--depth == 0) return true;
        }
    }
    return false;
}

// The parts between the brackets of `text`, split at top-level commas:
// each part is `key: value` for objects (keyed) or a value.
template <class Take>
bool split(std::string_view text, char open, char close, bool keyed, Take&& take) {
    std::size_t pos = 0;
    skip_space(text, pos);
    if (pos >= text.size() || text[pos] != open) return false;
    ++pos;
    skip_space(text, pos);
    // An empty container is accepted only when nothing but whitespace follows it.
    if (pos < text.size() && text[pos] == close) {
        ++pos;
        skip_space(text, pos);
        return pos == text.size();
    }
    while (true) {
        std::string_view key;
        if (keyed) {
            skip_space(text, pos);
            const std::size_t key_start = pos;
            // The key slice keeps its quotes and escapes; json_string_value decodes it.
            if (pos >= text.size() || text[pos] != '"' || !skip_string(text, pos)) return false;
            key = text.substr(key_start, pos - key_start);
            skip_space(text, pos);
            if (pos >= text.size() || text[pos] != ':') return false;
            ++pos;
        }
        skip_space(text, pos);
        const std::size_t value_start = pos;
        if (!skip_value(text, pos)) return false;
        // Value slices carry no surrounding whitespace: leading space is skipped before and
        // skip_value stops right after the value.
        take(key, text.substr(value_start, pos - value_start));
        skip_space(text, pos);
        // Text that ends after a value without the closing bracket fails, as does any text after
        // the close.
        if (pos >= text.size()) return false;
        if (text[pos] == close) {
            ++pos;
            skip_space(text, pos);
            return pos == text.size();
        }
        if (text[pos] != ',') return false;
        ++pos;
    }
}

void append_utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

}  // namespace

JsonType json_type(std::string_view value) noexcept {
    std::size_t pos = 0;
    while (pos < value.size() && space(value[pos])) ++pos;
    // Empty or all-whitespace text counts as Null; any first character not listed counts as
    // Number.
    if (pos >= value.size()) return JsonType::Null;
    switch (value[pos]) {
        case '{': return JsonType::Object;
        case '[': return JsonType::Array;
        case '"': return JsonType::String;
        case 'n': return JsonType::Null;
        case 't':
        case 'f': return JsonType::Bool;
        default: return JsonType::Number;
    }
}

bool json_members(std::string_view object, std::vector<JsonSlice>& out) {
    // out is cleared first, so on failure it holds the members read before the fault.
    out.clear();
    return split(object, '{', '}', true,
                 [&](std::string_view key, std::string_view value) { out.push_back({key, value}); });
}

bool json_items(std::string_view array, std::vector<std::string_view>& out) {
    out.clear();
    return split(array, '[', ']', false, [&](std::string_view, std::string_view value) { out.push_back(value); });
}

std::string json_string_value(std::string_view token) {
    std::string out;
    // The token is taken with its quotes; shorter than two characters gives an empty result.
    if (token.size() < 2) return out;
    const std::string_view body = token.substr(1, token.size() - 2);
    out.reserve(body.size());
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        // A backslash as the last body character is kept as it is.
        if (c != '\\' || i + 1 >= body.size()) {
            out += c;
            continue;
        }
        const char e = body[++i];
        switch (e) {
            case 'b': out += '\b'; break;
            case 't': out += '\t'; break;
            case 'n': out += '\n'; break;
            case 'f': out += '\f'; break;
            case 'r': out += '\r'; break;
            case 'u': {
                std::uint32_t code = 0;
                for (int digits = 0; digits < 4 && i + 1 < body.size() && hex_digit(body[i + 1]) >= 0; ++digits)
                    code = code * 16 + static_cast<std::uint32_t>(hex_digit(body[++i]));
                append_utf8(out, code);
                break;
            }
            default: out += e; break;  // \" \\ \/
        }
    }
    return out;
}

// Accepts only digits and minus signs, so "-12" passes while "1.5" and "1e3" do not; an empty
// token is rejected.
bool json_integer_token(std::string_view token) noexcept {
    for (const char c : token)
        if (!((c >= '0' && c <= '9') || c == '-')) return false;
    return !token.empty();
}

}  // namespace zuclass
