/*
 * Writes JSON text into a TextBuffer. String escaping and float formatting are free functions.
 * JsonWriter keeps the separators: counts_ holds one item count per open container, and after_key_
 * lets the value that follows a key skip the comma and newline the key already wrote. write_json
 * walks a JsonValue tree onto a writer through a visitor, and pretty_json and compact_json run it
 * on a fresh buffer.
 */
#include "core/text/json_text.hpp"

#include <charconv>
#include <cmath>

#include "core/text/float_text.hpp"

namespace zuclass {

namespace {

constexpr char kHex[] = "0123456789abcdef";

template <class T>
void append_float(TextBuffer& out, T value, int min_exponent, int max_exponent) {
    if (!std::isfinite(value)) {
        out.append("null", 4);
        return;
    }
    const DecimalDigits d = shortest_digits(value);
    if (value == 0 || (d.exponent >= min_exponent && d.exponent <= max_exponent))
        append_positional(out, d);
    else
        append_exponential(out, d, true);
}

}  // namespace

void append_json_string(TextBuffer& out, std::string_view text) {
    out += '"';
    std::size_t run = 0;  // start of the pending run of unescaped bytes
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Bytes at or above 0x20 other than quote and backslash, including every byte of a
        // multi-byte UTF-8 sequence, stay in the pending run and are copied together.
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 15];
        }
    }
    out.append(text.data() + run, text.size() - run);
    out += '"';
}

void append_json_f32(TextBuffer& out, float value) { append_float(out, value, -6, 12); }
void append_json_f64(TextBuffer& out, double value) { append_float(out, value, -5, 15); }

void JsonWriter::newline_and_indent(std::size_t level) {
    // A newline and up to 32 levels of indentation in one copy.
    static constexpr char kIndent[] =
        "\n                                                                ";
    // The size minus the leading newline and the terminating NUL gives the number of spaces one
    // append can cover.
    constexpr std::size_t kMaxSpaces = sizeof kIndent - 2;
    const std::size_t spaces = 2 * level;
    if (spaces <= kMaxSpaces) {
        out_.append(kIndent, spaces + 1);
        return;
    }
    out_ += '\n';
    out_.append(spaces, ' ');
}

// A value right after a key takes nothing, since before_key already wrote the comma and newline. A
// value with no open container takes nothing either. Otherwise the post-increment puts a comma
// before every item but the first.
void JsonWriter::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (counts_.empty()) return;
    if (counts_.back()++ > 0) out_ += ',';
    if (layout_ == Layout::Pretty) newline_and_indent(depth());
}

void JsonWriter::before_key() {
    if (counts_.back()++ > 0) out_ += ',';
    if (layout_ == Layout::Pretty) newline_and_indent(depth());
}

void JsonWriter::after_key() {
    if (layout_ == Layout::Pretty)
        out_.append(": ", 2);
    else
        out_ += ':';
    after_key_ = true;
}

void JsonWriter::key(std::string_view name) {
    before_key();
    append_json_string(out_, name);
    after_key();
}

void JsonWriter::quoted_key(std::string_view json) {
    before_key();
    out_.append(json);
    after_key();
}

void JsonWriter::open(char bracket) {
    before_value();
    out_ += bracket;
    counts_.push_back(0);
}

// The pop comes first, so the closing bracket is indented at the container's own level; an empty
// container closes on its opening line as "{}" or "[]".
void JsonWriter::close(char bracket) {
    const std::size_t items = counts_.back();
    counts_.pop_back();
    if (items > 0 && layout_ == Layout::Pretty) newline_and_indent(depth());
    out_ += bracket;
}

void JsonWriter::integer(std::int64_t v) {
    before_value();
    char buf[24];
    // 24 bytes hold any 64-bit value: at most 20 digits, or 19 digits and a sign.
    out_.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

void JsonWriter::unsigned_integer(std::uint64_t v) {
    before_value();
    char buf[24];
    out_.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

void JsonWriter::f32(float v) {
    before_value();
    append_json_f32(out_, v);
}

void JsonWriter::f64(double v) {
    before_value();
    append_json_f64(out_, v);
}

void JsonWriter::string(std::string_view text) {
    before_value();
    append_json_string(out_, text);
}

// F32 and F64 wrappers keep the width apart, so each float is formatted with its own digits and
// exponent range; arrays and objects recurse through the visitor.
void write_json(JsonWriter& w, const JsonValue& value) {
    struct Visit {
        JsonWriter& w;
        void operator()(std::monostate) { w.null(); }
        void operator()(bool v) { w.boolean(v); }
        void operator()(std::int64_t v) { w.integer(v); }
        void operator()(std::uint64_t v) { w.unsigned_integer(v); }
        void operator()(JsonValue::F32 v) { w.f32(v.value); }
        void operator()(JsonValue::F64 v) { w.f64(v.value); }
        void operator()(const std::string& v) { w.string(v); }
        void operator()(const JsonValue::Array& items) {
            w.begin_array();
            for (const auto& item : items) write_json(w, item);
            w.end_array();
        }
        void operator()(const JsonValue::Object& members) {
            w.begin_object();
            for (const auto& member : members) {
                w.key(member.key);
                write_json(w, member.value);
            }
            w.end_object();
        }
    };
    std::visit(Visit{w}, value.value);
}

std::string pretty_json(const JsonValue& value) {
    TextBuffer out;
    JsonWriter w(JsonWriter::Layout::Pretty, out);
    write_json(w, value);
    return out.str();
}

std::string compact_json(const JsonValue& value) {
    TextBuffer out;
    JsonWriter w(JsonWriter::Layout::Compact, out);
    write_json(w, value);
    return out.str();
}

}  // namespace zuclass
