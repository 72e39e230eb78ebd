// PyZUDynamicClass.to_xml(): the saved fields of an object as an indented
// XML document in the element style of the game's object files: the XML
// emitter of the object walk.
//
// Layout: no declaration, two spaces per level, every start tag but the
// first on its own line, text right after its start tag, "<a />" for an
// element with no text at all and "<a></a>" for an explicitly empty one.
#include <cmath>
#include <string>
#include <vector>

#include "core/schema/field_flags.hpp"
#include "core/text/float_text.hpp"
#include "core/base/log.hpp"
#include "python/plumbing/binding.hpp"
#include "python/types/builtin_values.hpp"
#include "python/renderings/object_walk.hpp"
#include "python/renderings/rendering_values.hpp"
#include "python/renderings/renderings.hpp"

namespace zuclass::py {

namespace {

using namespace rendering;
using walk::Field;
using walk::ObjectParts;
using walk::Slot;

void append_escaped(std::string& out, std::string_view text, bool attribute) {
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': attribute ? out += "&quot;" : out += c; break;
            case '\'': attribute ? out += "&apos;" : out += c; break;
            case '\n': attribute ? out += "&#xA;" : out += c; break;
            case '\r': attribute ? out += "&#xD;" : out += c; break;
            default: out += c;
        }
    }
}

class XmlOut {
public:
    void open(std::string_view name, std::string_view attribute = {}, std::string_view value = {}) {
        if (!stack_.empty() && stack_.back().pending) finish_start_tag();
        if (!stack_.empty()) stack_.back().children = true;
        if (!text_.empty()) newline(stack_.size());
        text_ += '<';
        text_ += name;
        if (!attribute.empty()) {
            text_ += ' ';
            text_ += attribute;
            text_ += "=\"";
            append_escaped(text_, value, true);
            text_ += '"';
        }
        stack_.push_back(Element{std::string(name)});
    }
    void text(std::string_view content) {
        if (stack_.back().pending) finish_start_tag();
        append_escaped(text_, content, false);
    }
    void close() {
        Element e = std::move(stack_.back());
        stack_.pop_back();
        if (e.pending) {
            text_ += " />";
            return;
        }
        if (e.children) newline(stack_.size());
        text_ += "</";
        text_ += e.name;
        text_ += '>';
    }
    // A field element holding only text (possibly empty, written as <a></a>).
    void element(std::string_view name, std::string_view content) {
        open(name);
        text(content);
        close();
    }
    void empty_element(std::string_view name) {
        open(name);
        close();
    }
    std::string& result() { return text_; }

private:
    struct Element {
        std::string name;
        bool pending = true;  // start tag not yet closed with '>'
        bool children = false;
    };
    void finish_start_tag() {
        text_ += '>';
        stack_.back().pending = false;
    }
    void newline(std::size_t depth) {
        text_ += '\n';
        text_.append(2 * depth, ' ');
    }
    std::string text_;
    std::vector<Element> stack_;
};

// Shortest digits without exponent; integral values without a fraction.
template <class T>
std::string xml_float(T value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    DecimalDigits d = shortest_digits(value);
    std::string text = positional(d);
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, ".0") == 0) text.resize(text.size() - 2);
    return text;
}

class XmlEmitter final : public walk::ObjectEmitter {
public:
    explicit XmlEmitter(XmlOut& out) : out_(out) {}

    // A nested object stands inside its field's element.
    void begin_object(PyObject*, const ObjectParts& parts, const Slot* holder) override {
        if (holder != nullptr) out_.open(holder->field.name);
        out_.open("Class", "Name", parts.class_name);
    }

    void end_object(PyObject*, const ObjectParts&, const Slot* holder) override {
        out_.close();
        if (holder != nullptr) out_.close();
    }

    void unknown_object(PyObject*, const Slot* holder) override { out_.empty_element(holder->field.name); }

    // None is left out of a single value; a None item of a list is any
    // other value that is not an object.
    void null_object(const Slot* holder) override {
        if (holder->in_list()) not_an_object(Py_None, holder);
    }

    void not_an_object(PyObject* value, const Slot* holder) override {
        if (!holder->field.by_value()) return out_.empty_element(holder->field.name);
        warn_unexpected(value, holder->in_list() ? "within class vector" : "when expecting class");
    }

    bool visits(const ObjectParts& parts, std::size_t i) override {
        return (parts.def.fields[i].flags & flag_bits::kSave) != 0;
    }

    bool begin_field(const Field& field) override {
        switch (field.kind()) {
            case Kind::Unknown: ZU_WARN(log::kJson, "Field type unknown within class: ", field.name); return false;
            case Kind::SerializeMap:
            case Kind::SerializePair:
            case Kind::QuorinNameIndices: return false;
            case Kind::UUniqueID: ZU_WARN(log::kJson, "Not yet implemented xml serialization for UUniqueID"); return false;
            default: return true;
        }
    }

    void missing_field(const Field& field) override { report_missing(field); }

    bool short_names_for_text() const noexcept override { return false; }

    // A String list must be a Python list; anything else is left out.
    std::optional<PyRef> items(const Field& field, PyObject* value) override {
        if (field.kind() != Kind::String) return container_items(field, value);
        if (auto items = walk::list_items(value)) return items;
        ZU_WARN(log::kJson, "List data is mising");
        return std::nullopt;
    }

    // Only a WString's text can be empty; like a String's, it is written
    // self-closing.
    void scalar(const Slot& slot, PyObject* value) override {
        const std::string text = scalar_text(value, slot.field.kind(), slot.field.name);
        return text.empty() ? out_.empty_element(slot.field.name) : out_.element(slot.field.name, text);
    }

    void text(const Slot& slot, PyObject* value) override {
        const std::string_view name = slot.field.name;
        if (PyUnicode_Check(value)) {
            const std::string_view text = text_of(value, name);
            return text.empty() ? out_.empty_element(name) : out_.element(name, text);
        }
        if (byte_sequence(value)) {
            ZU_WARN(log::kJson, "String data is not a valid UTF-8 string, skipping for now");
            return;
        }
        warn_not_string(value);
    }

    // A number by its option's name; a name as it is.
    void enumerated(const Slot& slot, PyObject* value) override {
        const std::string_view name = slot.field.name;
        if (auto number = exact_int(value)) {
            const walk::EnumOptions options(slot.field.table(), slot.field.def.type);
            if (slot.field.kind() == Kind::BitFlags) return flag_names(*number, options, slot);
            // The first literal option of that value, compared as stored.
            const EnumOption* option =
                options.find([&](const EnumOption& o) { return o.value.value == *number; });
            if (option != nullptr) out_.element(name, options.table().strings.resolve_or_empty(option->name));
            return;
        }
        if (PyUnicode_Check(value)) return out_.element(name, text_of(value, name));
        warn_unexpected(value, "within enum");
    }

private:
    // The names of the options whose bits the number has, joined by '|'
    // (empty when none has).
    void flag_names(std::int64_t number, const walk::EnumOptions& options, const Slot& slot) {
        if (!options.defined()) {
            if (slot.in_list())
                ZU_WARN(log::kJson, "Attempted to find a bitflag enum with no data: ", slot.field.def.type.first);
            return;
        }
        std::string text;
        options.each_flag_in(static_cast<std::uint64_t>(number), [&](const EnumOption& option) {
            auto option_name = options.table().strings.resolve(option.name);
            if (!option_name) {
                ZU_WARN(log::kJson, "Unexpected value: Value(", int_kind_name(option.value.kind), "(",
                        option.value.value, ")) within enum");
                return;
            }
            if (!text.empty()) text += '|';
            text += *option_name;
        });
        out_.element(slot.field.name, text);
    }

    static std::string scalar_text(PyObject* value, Kind kind, std::string_view name) {
        switch (kind) {
            case Kind::F32: return xml_float(static_cast<float>(float_of(value, name)));
            case Kind::F64: return xml_float(float_of(value, name));
            case Kind::Bool: return bool_of(value, name) ? "1" : "0";
            case Kind::WString: return std::string(text_of(value, name));
            case Kind::Gid: return "GID:" + std::to_string(integer_of(value, kind, name).unsigned_value);
            default: break;
        }
        if (auto tag = builtin_tag(kind)) return builtin_text(value, *tag, name);
        const Integer number = integer_of(value, kind, name);
        return number.is_unsigned ? std::to_string(number.unsigned_value) : std::to_string(number.signed_value);
    }

    static std::string builtin_text(PyObject* value, ValueTag tag, std::string_view name) {
        const std::uint8_t* raw = builtin_of(value, tag, name);
        if (tag == ValueTag::Color) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            std::string text;
            for (int i : {3, 0, 1, 2}) {  // alpha, red, green, blue
                text += kHex[raw[i] >> 4];
                text += kHex[raw[i] & 15];
            }
            return text;
        }
        const BuiltinComponents components = builtin_components(tag);
        std::string text;
        for (int i = 0; i < components.count; ++i) {
            if (i > 0) text += ',';
            text += components.type == Component::F32 ? xml_float(component_float(raw, i))
                                                      : std::to_string(component_int(components.type, raw, i));
        }
        return text;
    }

    XmlOut& out_;
};

constexpr Signature kToXml = method_sig("PyZUDynamicClass", "to_xml", {});
PyObject* to_xml(PyObject* self, Args&) {
    XmlOut out;
    out.open("Objects");
    XmlEmitter emitter(out);
    walk::ObjectWalk(emitter).root(self);
    out.close();
    const std::string& text = out.result();
    PyObject* result = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict");
    if (result == nullptr) {
        // Names come from the class database as stored bytes.
        PyErr_Clear();
        throw InternalFailure("the XML text is not valid UTF-8");
    }
    return result;
}

}  // namespace

PyMethodDef to_xml_def() { return method_def<kToXml, to_xml>(); }

}  // namespace zuclass::py
