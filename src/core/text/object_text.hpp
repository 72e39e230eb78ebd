// Objects as JSON and XML text: the rules every object rendering follows,
// and the renderings of decoded objects (the native value model) that
// need no Python object in between.
//
// The renderings of live Python objects (src/python/renderings/) take the
// same rules from here, so that a file rendered straight from its decoded
// values reads exactly as the objects read from it render: the same text,
// the same warnings in the same order, the same failures.
//
// JSON: an object is {"__class__": its class name, then every field by
// name in definition order}; a class missing from the table is
// {"__unknown__": true, "__class__": id, "data": [its bytes]}; fields of
// the kinds no reader decodes are null after a warning. XML: <Objects>
// holds the root's <Class Name="...">, which holds an element per value
// of each field with the SAVE flag; a nested object stands in its field's
// element.
//
// A live object holds one attribute per name, so when a class repeats a
// field name every field of that name shows the value of the last one;
// JSON keeps such a member at its first position (and a field named
// "__class__" takes the class name's place).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/objects/object_reader.hpp"
#include "core/schema/class_table.hpp"
#include "core/schema/field_kinds.hpp"
#include "core/text/json_text.hpp"
#include "core/text/xml_text.hpp"

namespace zuclass {

// ------------------------------------------------------------ the rules

// {"__unknown__": true, "__class__": id, "data": [bytes]}.
void write_unknown_class_json(JsonWriter& out, std::uint32_t class_id, std::span<const std::uint8_t> data);
// A built-in value: an object of its components ("w" and "h" for a size
// inside a list), a UUniqueID as its text.
void write_builtin_json(JsonWriter& out, ValueTag tag, const std::uint8_t* raw, bool in_list);
// A JSON member of a kind no reader decodes: a warning (its value is null).
void warn_unrendered_json(Kind kind, std::string_view field_name);

// Whether XML writes the values of a field of this kind; the kinds no
// reader decodes are left out, unknown ones and UUniqueID with a warning.
bool xml_writes_kind(Kind kind, std::string_view field_name);
// A built-in value's element text: AARRGGBB for a Color, the components
// joined by ',' for the others.
std::string builtin_xml_text(ValueTag tag, const std::uint8_t* raw);
// The element text of an Enum or BitFlags number, by the options of the
// field's type: the first literal option of that value, or the names of
// the literal options whose bits the number has joined by '|' (options
// without a name left out with a warning); nothing when nothing is
// written (no definition, or no Enum option of that value).
std::optional<std::string> xml_enum_number(const ClassTable& table, const FieldType& type, std::int64_t number,
                                           bool in_list);
// Bytes where a String is expected have no XML form: a warning.
void warn_bytes_in_xml();

// The members of a JSON object whose class repeats a field name (or names
// one "__class__"): each is rendered apart into its own text and kept at
// its first position with its last text, then all are written at once.
class JsonMembers {
public:
    // The object's own writer, its "{" written.
    explicit JsonMembers(JsonWriter& object_out) : object_out_(&object_out) {}

    // A member's text, already rendered.
    void put(std::string_view key, std::string text);
    // Renders a member apart: its value goes to the writer begin() gives
    // until end() keeps it under `key` and gives back the object's writer.
    JsonWriter& begin();
    JsonWriter& end(std::string_view key);
    // Writes the members into the object's writer, which is given back.
    JsonWriter& finish();

private:
    JsonWriter* object_out_;
    std::vector<std::pair<std::string, std::string>> members_;
    TextBuffer text_;  // the member being rendered, by member_out_
    std::optional<JsonWriter> member_out_;
};

// ------------------------------------------------ decoded objects as text

// An Enum or BitFlags value shown by the name of its option (option_name),
// made UTF-8 as a Python str makes it: as text and as a JSON string.
struct OptionText {
    std::string text;
    std::string json;
};

// The literal options of a definition whose names resolve, in order.
struct OptionTexts {
    const void* definition = nullptr;
    std::vector<std::pair<TypedInt, OptionText>> named;
};

// What the renderings need of a field, in one place.
struct FieldView {
    std::string_view name;  // empty when it has none
    std::string json_key;   // the name as a JSON string
    FieldType type;
    KindFamily family = KindFamily::Skipped;
    bool list = false;      // a container
    bool by_value = false;  // held without a pointer
    bool saved = false;     // with the SAVE flag: written in XML
    // The field whose value it shows: the last of its name.
    std::uint32_t shown = 0;
    // The options of an Enum or BitFlags field's definition.
    const OptionTexts* options = nullptr;
};

// What the renderings need of a class beyond its definition.
struct ClassView {
    std::optional<std::string_view> class_name;
    std::vector<FieldView> fields;
    // Two fields share a name, or one is named "__class__".
    bool repeated = false;
    // Some field's name does not resolve.
    bool nameless = false;
    // Its decoded values render as the live object's attributes do: no
    // field is named "__unknownfields__" (an attribute of every decoded
    // object), every name is UTF-8, and fields sharing a name share their
    // type, container and storage (so each shows a value of its own kind).
    bool native = true;
};

// What the renderings of decoded values keep of one table from a read to
// the next: each class's view and each option's text, made on first use.
class TextCache {
public:
    explicit TextCache(const ClassTable& table) : table_(table) {}

    const ClassTable& table() const noexcept { return table_; }
    const ClassView& view(const ClassDef& def);
    // The text of an Enum or BitFlags value, by the options of its field
    // (`field`, from the class view) when they are its definition's;
    // nothing when the value shows as its number.
    const OptionText* option(const Value& value, const OptionTexts* field);

private:
    ClassView make_view(const ClassDef& def);
    const OptionTexts& options_of(const void* definition, const std::vector<EnumOption>& options);

    const ClassTable& table_;
    std::unordered_map<const ClassDef*, ClassView> views_;
    const ClassDef* last_def_ = nullptr;
    const ClassView* last_view_ = nullptr;
    std::unordered_map<const void*, OptionTexts> options_;
};

// A rendering stops: nesting deeper than kMaxNesting below the root (a
// by-value field's default object can sit one level below the deepest
// object read), or a class without a name.
class ObjectTextError : public std::runtime_error {
public:
    enum class Reason { TooDeep, Internal };
    ObjectTextError(Reason reason, const char* message) : std::runtime_error(message), reason_(reason) {}
    Reason reason() const noexcept { return reason_; }

private:
    Reason reason_;
};

enum class TextFormat : std::uint8_t {
    Json,       // pretty
    JsonLines,  // the same values compact, on one line
    Xml,
};

// The text of a read's root (not Null) in `format`; a root of an unknown
// class is its JSON object, or <Class Name="id" Unknown="true"/>. Every
// class of the tree must be `native`. Throws ObjectTextError.
TextBuffer render_read(const ReadResult& root, TextCache& cache, TextFormat format);

}  // namespace zuclass
