// The JSON text form shared by every JSON output of the module.
//
// JsonWriter streams a document into a text buffer in one of two layouts:
// pretty (members one per line, two spaces per level, ": " after keys,
// "{}" / "[]" when empty) or compact (no white space). Strings escape only
// '"', '\\' and control characters; floats use the shortest digits at their
// own width, positional within a width-dependent exponent range and
// scientific ("1e+13") outside it; non-finite floats are null. JsonValue
// is a small tree for callers that build before writing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/base/text_buffer.hpp"

namespace zuclass {

void append_json_string(TextBuffer& out, std::string_view text);
void append_json_f32(TextBuffer& out, float value);
void append_json_f64(TextBuffer& out, double value);

class JsonWriter {
public:
    enum class Layout { Pretty, Compact };

    // `base_depth`: the nesting level the first value is written at, for
    // values rendered apart and spliced in with raw().
    JsonWriter(Layout layout, TextBuffer& out, std::size_t base_depth = 0)
        : layout_(layout), out_(out), base_depth_(base_depth) {}

    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }
    // The key of the next object member.
    void key(std::string_view name);
    // The same, already a JSON string ("name", quotes and escapes done).
    void quoted_key(std::string_view json);

    void null() { scalar("null"); }
    void boolean(bool v) { scalar(v ? "true" : "false"); }
    void integer(std::int64_t v);
    void unsigned_integer(std::uint64_t v);
    void f32(float v);
    void f64(double v);
    void string(std::string_view text);
    // A value already in JSON text form.
    void raw(std::string_view json) { scalar(json); }

    std::size_t depth() const noexcept { return base_depth_ + counts_.size(); }
    Layout layout() const noexcept { return layout_; }

private:
    void before_value();
    void open(char bracket);
    void close(char bracket);
    void scalar(std::string_view text) {
        before_value();
        out_.append(text);
    }
    void newline_and_indent(std::size_t level);
    void before_key();
    void after_key();

    Layout layout_;
    TextBuffer& out_;
    std::size_t base_depth_;
    std::vector<std::size_t> counts_;  // items written per open container
    bool after_key_ = false;
};

// A JSON value tree; objects keep members in insertion order.
struct JsonMember;
struct JsonValue {
    struct F32 {
        float value;
    };
    struct F64 {
        double value;
    };
    using Array = std::vector<JsonValue>;
    using Object = std::vector<JsonMember>;
    std::variant<std::monostate, bool, std::int64_t, std::uint64_t, F32, F64, std::string, Array, Object> value;
};
struct JsonMember {
    std::string key;
    JsonValue value;
};

void write_json(JsonWriter& writer, const JsonValue& value);
std::string pretty_json(const JsonValue& value);
std::string compact_json(const JsonValue& value);

}  // namespace zuclass
