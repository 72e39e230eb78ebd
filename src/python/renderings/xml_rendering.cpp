// PyZUDynamicClass.to_xml(): the saved fields of an object as an indented
// XML document in the element style of the game's object files.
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
#include "python/objects/dynamic_object.hpp"
#include "python/renderings/object_walk.hpp"
#include "python/renderings/renderings.hpp"

namespace zuclass::py {

namespace {

using namespace writer;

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

class XmlRenderer {
public:
    XmlRenderer(XmlOut& out, int& depth) : out_(out), depth_(depth) {}

    void object(PyObject* obj) {
        DepthGuard guard(depth_);
        const ObjectParts parts = object_parts(obj);
        out_.open("Class", "Name", parts.class_name);
        for (std::size_t i = 0; i < parts.def.fields.size(); ++i) {
            const FieldDef& field = parts.def.fields[i];
            if ((field.flags & flag_bits::kSave) == 0) continue;
            this->field(obj, field, field_key(parts, i), parts.table);
        }
        out_.close();
    }

private:
    void field(PyObject* obj, const FieldDef& field, PyObject* key, const ClassTable& table) {
        const std::string_view name = field_name_of(table, field);
        const bool list = field.container != Container::Static;
        switch (field.type.kind) {
            case Kind::Unknown: ZU_WARN(log::kJson, "Field type unknown within class: ", name); return;
            case Kind::SerializeMap:
            case Kind::SerializePair:
            case Kind::QuorinNameIndices: return;
            case Kind::UUniqueID: ZU_WARN(log::kJson, "Not yet implemented xml serialization for UUniqueID"); return;
            case Kind::String: return string_field(obj, key, name, list);
            default: break;
        }
        PyRef value = require_attribute(obj, key, name);
        const Kind kind = field.type.kind;
        if (kind == Kind::Enum || kind == Kind::BitFlags || kind == Kind::Class) {
            if (!list) return item(value.get(), field, name, table, false);
            if (!PyList_Check(value.get())) {
                set_conversion_error(value.get(), "PyList");
                fail_conversion("reading the list", name);
            }
            PyRef items = PyRef::steal(PyList_AsTuple(value.get()));  // a snapshot of the list
            if (!items) throw PythonErrorAlreadySet{};
            for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(items.get()); ++i)
                item(PySequence_Fast_GET_ITEM(items.get(), i), field, name, table, true);
            return;
        }
        if (!list) return scalar_element(name, scalar_text(value.get(), field, name));
        auto items = sequence_items(value.get());
        if (!items) {
            set_conversion_error(value.get(), "Sequence");
            fail_conversion("reading the list", name);
        }
        for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(items->get()); ++i)
            scalar_element(name, scalar_text(PySequence_Fast_GET_ITEM(items->get(), i), field, name));
    }

    // Only a WString's text can be empty; like a String's, it is written self-closing.
    void scalar_element(std::string_view name, const std::string& text) {
        return text.empty() ? out_.empty_element(name) : out_.element(name, text);
    }

    void item(PyObject* value, const FieldDef& field, std::string_view name, const ClassTable& table, bool in_list) {
        switch (field.type.kind) {
            case Kind::Enum: return enum_item(value, field, name, table);
            case Kind::BitFlags: return bit_flags_item(value, field, name, table, in_list);
            default: return class_item(value, field, name, in_list);
        }
    }

    std::string scalar_text(PyObject* value, const FieldDef& field, std::string_view name) {
        const Kind kind = field.type.kind;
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

    std::string builtin_text(PyObject* value, ValueTag tag, std::string_view name) {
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

    void string_field(PyObject* obj, PyObject* key, std::string_view name, bool list) {
        PyRef value = read_attribute(obj, key);
        if (!value) {
            if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw PythonErrorAlreadySet{};
            PyErr_Clear();
            ZU_WARN(log::kJson, "Field missing from class: ", name);
            return;
        }
        if (!list) return string_item(value.get(), name);
        if (!PyList_Check(value.get())) {
            ZU_WARN(log::kJson, "List data is mising");
            return;
        }
        PyRef items = PyRef::steal(PyList_AsTuple(value.get()));  // a snapshot of the list
        if (!items) throw PythonErrorAlreadySet{};
        for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(items.get()); ++i)
            string_item(PySequence_Fast_GET_ITEM(items.get(), i), name);
    }

    void string_item(PyObject* value, std::string_view name) {
        if (PyUnicode_Check(value)) {
            const std::string_view text = text_of(value, name);
            return text.empty() ? out_.empty_element(name) : out_.element(name, text);
        }
        if (byte_sequence(value)) {
            ZU_WARN(log::kJson, "String data is not a valid UTF-8 string, skipping for now");
            return;
        }
        if (log::enabled(log::kJson, log::Level::Warn))
            ZU_WARN(log::kJson, "Not a valid value type found for string: ", ok_str(value), "(", ok_type_str(value), ")");
    }

    void warn_unexpected_enum(PyObject* value) {
        if (log::enabled(log::kJson, log::Level::Warn))
            ZU_WARN(log::kJson, "Unexpected value: ", ok_str(value), "(", type_str(value), ") within enum");
    }

    void enum_item(PyObject* value, const FieldDef& field, std::string_view name, const ClassTable& table) {
        if (auto number = exact_int(value)) {
            const EnumDef* def = table.find_enum(field.type.first);
            if (def == nullptr) return;
            for (const EnumOption& option : def->options) {
                if (option.exclusion != 0 || option.value.value != *number) continue;
                out_.element(name, table.strings.resolve_or_empty(option.name));
                return;
            }
            return;
        }
        if (PyUnicode_Check(value)) return out_.element(name, text_of(value, name));
        warn_unexpected_enum(value);
    }

    void bit_flags_item(PyObject* value, const FieldDef& field, std::string_view name, const ClassTable& table,
                        bool in_list) {
        if (auto number = exact_int(value)) {
            const BitFlagsDef* def = table.bit_flags_at(field.type.first).get();
            if (def == nullptr) {
                if (in_list) ZU_WARN(log::kJson, "Attempted to find a bitflag enum with no data: ", field.type.first);
                return;
            }
            std::string text;
            for (const EnumOption& option : def->options) {
                if (option.exclusion != 0) continue;
                const std::int64_t m = option.value.value;
                if ((*number & m) != m) continue;
                auto option_name = table.strings.resolve(option.name);
                if (!option_name) {
                    ZU_WARN(log::kJson, "Unexpected value: Value(", int_kind_name(option.value.kind), "(", m, ")) within enum");
                    continue;
                }
                if (!text.empty()) text += '|';
                text += *option_name;
            }
            return out_.element(name, text);
        }
        if (PyUnicode_Check(value)) return out_.element(name, text_of(value, name));
        warn_unexpected_enum(value);
    }

    void class_item(PyObject* value, const FieldDef& field, std::string_view name, bool in_list) {
        if (!in_list && value == Py_None) return;
        if (is_dynamic_object(value)) {
            PyRef keep = PyRef::borrow(value);
            out_.open(name);
            object(value);
            out_.close();
            return;
        }
        if (PyObject_TypeCheck(value, unknown_class_type()) || field.storage != MemoryStorage::Plain)
            return out_.empty_element(name);
        if (log::enabled(log::kJson, log::Level::Warn))
            ZU_WARN(log::kJson, "Unexpected value: ", ok_str(value), "(", type_str(value), ") ",
                    in_list ? "within class vector" : "when expecting class");
    }

    XmlOut& out_;
    int& depth_;
};

constexpr Signature kToXml = method_sig("PyZUDynamicClass", "to_xml", {});
PyObject* to_xml(PyObject* self, Args&) {
    XmlOut out;
    int depth = 0;
    out.open("Objects");
    XmlRenderer(out, depth).object(self);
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
