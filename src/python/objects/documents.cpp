// ZUBinaryFileWriter.to_document / from_document: an object as a JSON text
// a person can edit, holding everything the writer needs to write the
// object back as it was read.
//
// An object is {"$class": NAME, field: value, ..., "$unknown": {...}}: its
// fields by name in definition order (a name two fields share once; the
// kinds no reader decodes left out), values as the JSON rendering shows
// them, except that a byte string is {"$bytes": HEX} and a float is written
// so that it reads back to the same bits ({"$bits": HEX} for a NaN the
// text cannot carry). "$unknown" holds the properties the class does not
// define, by hash ("0x%08x") as hex bytes, or {"hex", "bits", "size"} where
// their stream form is unusual. The root also carries "$file" with the
// option word and compression it was read with. An object of a class the
// table lacks is {"$unknown_class": ID, "$data": HEX[, "$size": N]}; a null
// root is null.
//
// Reading a document back checks every value against the field's kind and
// definition; a mistake is one ValueError naming the field path, the line
// and column in the document, and what was expected.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/text.hpp"
#include "core/base/text_buffer.hpp"
#include "core/diff/json_scan.hpp"
#include "core/schema/field_kinds.hpp"
#include "core/schema/hash.hpp"
#include "core/text/json_text.hpp"
#include "python/objects/binary_emitter.hpp"
#include "python/objects/documents.hpp"
#include "python/objects/dynamic_object.hpp"
#include "python/objects/value_conversion.hpp"
#include "python/plumbing/binding.hpp"
#include "python/plumbing/errors.hpp"
#include "python/renderings/object_walk.hpp"
#include "python/types/builtin_values.hpp"

namespace zuclass::py {

namespace {

// Hex text of a raw pointer and length, used for the contents of bytes and bytearray objects.
std::string hex_of(const void* data, std::size_t n) {
    return hex_text({static_cast<const std::uint8_t*>(data), n});
}

// ------------------------------------------------------------------ writing

// A float as the shortest text that reads back to the same value of the
// field's width; NaN and the infinities as Python's json writes them.
void write_float(JsonWriter& out, double value, bool single) {
    // Python's json reads bare NaN as the default NaN only, so any other NaN keeps its exact bits.
    if (std::isnan(value)) {
        // The bits at the field's width; the default NaN is plain "NaN".
        std::uint64_t bits = 0;
        // For F32 fields the NaN is narrowed first, so the bits are those of the 32-bit value the
        // field would store.
        if (single) {
            const float f = static_cast<float>(value);
            std::uint32_t narrow;
            std::memcpy(&narrow, &f, 4);
            bits = narrow;
        } else {
            std::memcpy(&bits, &value, 8);
        }
        // Only the default quiet NaN at the field's width is written as bare NaN; any other, such
        // as the single 0x7fc00001, becomes {"$bits": "0x7fc00001"}.
        if (bits == (single ? 0x7fc00000ull : 0x7ff8000000000000ull)) return out.raw("NaN");
        out.begin_object();
        out.key("$bits");
        std::string text = "0x";
        // Shifts from 28 (single) or 60 (double) down to 0 give 8 or 16 hex digits, most
        // significant first, with leading zeros kept.
        for (int shift = single ? 28 : 60; shift >= 0; shift -= 4) text += kHexDigits[(bits >> shift) & 15];
        out.string(text);
        return out.end_object();
    }
    if (std::isinf(value)) return out.raw(value > 0 ? "Infinity" : "-Infinity");
    // Python's text of a double, freed after writing; false when `accept`
    // refuses it.
    auto write = [&](double v, char code, int precision, auto accept) {
        // Py_DTSF_ADD_DOT_0 writes an integral value such as 3 as "3.0", so the document reads it
        // back as a float rather than an int; the text must be freed with PyMem_Free.
        char* text = PyOS_double_to_string(v, code, precision, Py_DTSF_ADD_DOT_0, nullptr);
        // A null result means Python has set an error; throwing leaves it for the caller to
        // report.
        if (text == nullptr) throw PythonErrorAlreadySet{};
        const bool taken = accept(text);
        if (taken) out.raw(text);
        PyMem_Free(text);
        return taken;
    };
    // For F32, precisions 6 to 9 are tried in turn and the first text that rounds back to the same
    // float wins. For example 0.1f (0.100000001490116... as a double) is accepted at precision 6
    // as "0.1".
    if (single) {
        // The fewest digits that come back to the float through a double.
        const float f = static_cast<float>(value);
        for (int precision = 6; precision <= 9; ++precision)
            if (write(f, 'g', precision, [&](const char* text) {
                    return static_cast<float>(PyOS_string_to_double(text, nullptr, nullptr)) == f;
                }))
                return;
    }
    // The repr form is the shortest text that reads back to the same double; it is accepted
    // unconditionally.
    write(value, 'r', 0, [](const char*) { return true; });
}

// Walks a dynamic object and writes it as pretty-printed JSON. path_ holds the dotted path of the
// field being written so that refusals can name it, and depth_ bounds the nesting of objects.
class DocumentWriter {
public:
    explicit DocumentWriter(TextBuffer& text) : out_(JsonWriter::Layout::Pretty, text) {}

    void root(PyObject* value) {
        // A null root becomes null; any root other than None, an UnknownClass or a dynamic object
        // raises a conversion error.
        if (value == Py_None) return out_.null();
        if (is_unknown_class(value)) return unknown_class(value);
        if (!is_dynamic_object(value)) {
            set_conversion_error(value, "PyZUDynamicClass");
            throw PythonErrorAlreadySet{};
        }
        object(value, true);
    }

private:
    // Raises TypeError prefixed with the current field path and unwinds the whole write by
    // throwing.
    [[noreturn]] void refuse(const std::string& what) {
        PyErr_SetString(PyExc_TypeError, (where() + what).c_str());
        throw PythonErrorAlreadySet{};
    }

    // At the root the path is empty, so the message carries no field prefix.
    std::string where() const { return path_.empty() ? std::string() : "field " + path_ + ": "; }

    // An object of a class the table lacks: its class id as hash text, its data as hex, and
    // "$size" only when a size field is present.
    void unknown_class(PyObject* value) {
        const UnknownParts parts = unknown_parts(value);
        out_.begin_object();
        out_.key("$unknown_class");
        out_.string(hash_text(parts.id));
        out_.key("$data");
        out_.string(hex_text(parts.bytes));
        if (parts.size_field) {
            out_.key("$size");
            out_.unsigned_integer(*parts.size_field);
        }
        out_.end_object();
    }

    void object(PyObject* obj, bool root) {
        // The depth is checked before it is raised, so at most walk::kMaxDepth + 1 levels of
        // objects are written.
        if (depth_ > walk::kMaxDepth) walk::nesting_too_deep();
        ++depth_;
        const walk::ObjectParts parts = walk::object_parts(obj);
        const ObjectExtras* extras = find_extras(obj);
        out_.begin_object();
        // Only the root records "$file", and only when the object holds a file form; file forms on
        // nested objects are not written.
        if (root && extras != nullptr && extras->has_file_form) {
            out_.key("$file");
            out_.begin_object();
            out_.key("options");
            out_.unsigned_integer(extras->options);
            out_.key("compression");
            out_.unsigned_integer(extras->marker);
            out_.end_object();
        }
        out_.key("$class");
        out_.string(parts.class_name);
        std::vector<std::string_view> written;
        for (std::size_t i = 0; i < parts.def.fields.size(); ++i) {
            const FieldDef& def = parts.def.fields[i];
            // Fields of skipped kinds are left out entirely; the reader accepts null, {} or [] for
            // them.
            if (kind_row(def.type.kind).family == KindFamily::Skipped) continue;
            PyObject* key = walk::field_key(parts, i);
            const std::string_view name = parts.names[i];
            // A linear scan over the names already written: the first field with a name is written
            // and later fields sharing it are skipped, so fields a, b, a give keys a and b.
            bool seen = false;
            for (std::string_view earlier : written) seen = seen || earlier == name;
            if (seen) continue;
            written.push_back(name);
            PyRef value = walk::read_field_attribute(obj, key, name);
            // A deleted attribute raises AttributeError and the field is simply omitted; any other
            // error aborts the write.
            if (!value) {
                if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw PythonErrorAlreadySet{};
                PyErr_Clear();  // a deleted attribute: the field is not written
                continue;
            }
            // The path grows by the field name and is cut back afterwards, so siblings see the
            // right path, as in "outer.inner[2].x".
            const std::size_t size = path_.size();
            if (!path_.empty()) path_ += '.';
            path_ += name;
            out_.key(name);
            field_value(def, value.get());
            path_.resize(size);
        }
        // Unknown properties come after the defined fields, inside the same object.
        unknown_fields(obj, extras);
        out_.end_object();
        --depth_;
    }

    void unknown_fields(PyObject* obj, const ObjectExtras* extras) {
        static PyObject* key = PyUnicode_InternFromString("__unknownfields__");
        PyRef fields = walk::read_attribute(obj, key);
        // Any failure to read __unknownfields__ is cleared and nothing is written for it, as is
        // the case for a non-dict or empty dict.
        if (!fields) {
            PyErr_Clear();
            return;
        }
        if (!PyDict_Check(fields.get()) || PyDict_GET_SIZE(fields.get()) == 0) return;
        out_.key("$unknown");
        out_.begin_object();
        PyObject *hash, *bytes;
        Py_ssize_t pos = 0;
        while (PyDict_Next(fields.get(), &pos, &hash, &bytes)) {
            const auto id = try_u32(hash);
            // Keys must fit 32 bits and values must be bytes; anything else raises TypeError.
            if (!id || !PyBytes_Check(bytes)) refuse("__unknownfields__ holds something other than hash: bytes");
            const std::string hex = hex_of(PyBytes_AS_STRING(bytes), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes)));
            out_.key(hash_text(*id));
            const UnknownPropertyForm* form = nullptr;
            // The whole list is scanned and the last matching hash kept, so repeated hashes pick
            // the most recent form.
            if (extras != nullptr)
                for (const auto& [kept_hash, kept] : extras->unknown_forms)
                    if (kept_hash == *id) form = &kept;  // the last one read is the one the dict holds
            // Without a recorded form the value is plain hex; with one it becomes {"hex", "bits",
            // "size"} so reading back restores the form.
            if (form == nullptr) {
                out_.string(hex);
                continue;
            }
            out_.begin_object();
            out_.key("hex");
            out_.string(hex);
            out_.key("bits");
            out_.unsigned_integer(form->bits);
            out_.key("size");
            out_.unsigned_integer(form->size_field);
            out_.end_object();
        }
        out_.end_object();
    }

    void field_value(const FieldDef& def, PyObject* value) {
        // Static fields hold one value; every other container must be a list or tuple.
        if (def.container == Container::Static) return item(def, value);
        if (!PyList_Check(value) && !PyTuple_Check(value)) refuse("expected a list, got " + type_name(value));
        // A tuple copy is taken so the loop walks a fixed sequence even if the list changes while
        // items are written.
        PyRef items = PyRef::steal(PySequence_Tuple(value));  // a snapshot
        if (!items) throw PythonErrorAlreadySet{};
        out_.begin_array();
        for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(items.get()); ++i) {
            const std::size_t size = path_.size();
            path_ += '[' + std::to_string(i) + ']';
            item(def, PyTuple_GET_ITEM(items.get(), i));
            path_.resize(size);
        }
        out_.end_array();
    }

    void item(const FieldDef& def, PyObject* value) {
        const Kind kind = def.type.kind;
        switch (kind_row(kind).family) {
            case KindFamily::Integer:
            case KindFamily::Enumerated:
                // bool is excluded because it subclasses int; str() gives the exact decimal
                // digits, written raw so big values such as 2**63 never pass through a double.
                if (PyLong_Check(value) && !PyBool_Check(value)) {
                    PyRef text = PyRef::steal(PyObject_Str(value));
                    auto digits = text ? convert_text(text.get()) : std::nullopt;
                    if (!digits) throw PythonErrorAlreadySet{};
                    return out_.raw(*digits);
                }
                // Enumerated fields may also hold the option's name as a str.
                if (kind_row(kind).family == KindFamily::Enumerated && PyUnicode_Check(value))
                    return out_.string(*convert_text(value));
                refuse("expected an int, got " + type_name(value));
            case KindFamily::Real:
                // Ints are accepted for float fields and converted with PyFloat_AsDouble, whose
                // overflow error on huge ints aborts the write.
                if ((PyFloat_Check(value) || PyLong_Check(value)) && !PyBool_Check(value)) {
                    const double v = PyFloat_AsDouble(value);
                    if (v == -1.0 && PyErr_Occurred()) throw PythonErrorAlreadySet{};
                    return write_float(out_, v, kind == Kind::F32);
                }
                refuse("expected a float, got " + type_name(value));
            case KindFamily::Bool:
                if (PyBool_Check(value)) return out_.boolean(value == Py_True);
                refuse("expected a bool, got " + type_name(value));
            case KindFamily::Text:
                // A Text field holding bytes or bytearray is written as {"$bytes": HEX}; a str
                // falls through to the wide-text branch below.
                if (PyBytes_Check(value) || PyByteArray_Check(value)) {
                    const char* data = PyBytes_Check(value) ? PyBytes_AS_STRING(value) : PyByteArray_AS_STRING(value);
                    const auto n = static_cast<std::size_t>(PyBytes_Check(value) ? PyBytes_GET_SIZE(value)
                                                                                  : PyByteArray_GET_SIZE(value));
                    out_.begin_object();
                    out_.key("$bytes");
                    out_.string(hex_of(data, n));
                    return out_.end_object();
                }
                [[fallthrough]];
            case KindFamily::WideText:
                if (PyUnicode_Check(value)) {
                    auto text = convert_text(value);
                    if (!text) throw PythonErrorAlreadySet{};
                    return out_.string(*text);
                }
                refuse("expected a str, got " + type_name(value));
            case KindFamily::Builtin: {
                const ValueTag tag = *builtin_tag(kind);
                // builtin_bytes gives the value's raw component bytes, or null when the value is
                // not of the builtin's type.
                const std::uint8_t* raw = builtin_bytes(value, tag);
                if (raw == nullptr) refuse(std::string("expected a ") + builtin_name(tag) + ", got " + type_name(value));
                // A unique id is written as its text; every other builtin becomes an object keyed
                // by the shape's component names.
                if (tag == ValueTag::UUniqueID) return out_.string(uuid_text(raw));
                const BuiltinShape& shape = kind_row(kind).shape;
                out_.begin_object();
                for (int i = 0; i < shape.count; ++i) {
                    out_.key(shape.names[i]);
                    // Float components are written at single width, integer components as plain
                    // integers.
                    if (shape.type == Kind::F32)
                        write_float(out_, component_float(raw, i), true);
                    else
                        out_.integer(component_int(shape.type, raw, i));
                }
                return out_.end_object();
            }
            case KindFamily::Object:
                if (value == Py_None) return out_.null();
                if (is_unknown_class(value)) return unknown_class(value);
                // A nested object is written with root false, so it never carries "$file".
                if (is_dynamic_object(value)) return object(value, false);
                refuse("expected an object, got " + type_name(value));
            case KindFamily::Skipped: break;
        }
    }

    JsonWriter out_;
    // The dotted path of the field being written, empty at the root.
    std::string path_;
    // Current nesting of objects, compared with walk::kMaxDepth.
    int depth_ = 0;
};

// ------------------------------------------------------------------ reading

// A step of the path from the document's root to a value.
struct Step {
    // Set for a member step, with index left at -1.
    std::string key;           // a member's key, or
    // Set (0 or more) for a list item step; -1 marks a member step.
    Py_ssize_t index = -1;     // an item's index
};

// Turns the Python values json.loads produced into dynamic objects, checking each against the
// class table. path_ follows the value being read through Enter guards, and text_, the UTF-8 text
// of the document, is scanned again only to place a mistake at a line and column.
class DocumentReader {
public:
    DocumentReader(const ContextPtr& context, std::string_view text) : context_(context), text_(text) {}

    PyObject* root(PyObject* value) {
        if (value == Py_None) return none();
        if (!PyDict_Check(value)) fail("expected an object (or null), got " + json_kind(value));
        // A "$unknown_class" key alone selects the unknown-class form; unknown_class then rejects
        // any key besides $unknown_class, $data and $size.
        if (has(value, "$unknown_class")) return unknown_class(value);
        return object(value, true);
    }

private:
    const ClassTable& table() const { return context_->table(); }

    // ---- where a mistake is

    std::string path_text() const {
        std::string out;
        for (std::size_t i = 0; i < path_.size(); ++i) {
            const Step& step = path_[i];
            if (step.index >= 0) {
                out += '[' + std::to_string(step.index) + ']';
            } else if (i > 0 && path_[i - 1].index < 0 && path_[i - 1].key == "$unknown") {
                out += '[' + step.key + ']';  // a hash
            } else {
                if (!out.empty()) out += '.';
                out += step.key;
            }
        }
        return out;
    }

    // The line and column where the value at the current path begins.
    std::string location() const {
        // Follows path_ through the raw text with the JSON scanner; at the first step it cannot
        // follow it stops, reporting the deepest value it reached.
        std::string_view here = text_;
        std::vector<JsonSlice> members;
        std::vector<std::string_view> items;
        for (const Step& step : path_) {
            if (step.index >= 0) {
                if (!json_items(here, items) || static_cast<std::size_t>(step.index) >= items.size()) break;
                here = items[static_cast<std::size_t>(step.index)];
            } else {
                if (!json_members(here, members)) break;
                std::string_view found;
                for (const JsonSlice& member : members)
                    if (json_string_value(member.key) == step.key) found = member.value;  // the last, as json reads it
                if (found.data() == nullptr) break;
                here = found;
            }
        }
        // The offset of the found value in the text; leading whitespace is skipped so the location
        // points at the value's first character.
        std::size_t offset = static_cast<std::size_t>(here.data() - text_.data());
        while (offset < text_.size() && (text_[offset] == ' ' || text_[offset] == '\n' || text_[offset] == '\r' ||
                                         text_[offset] == '\t'))
            ++offset;
        // Line and column are 1-based and count bytes of the UTF-8 text, so a character beyond
        // ASCII advances the column by more than one.
        std::size_t line = 1, column = 1;
        for (std::size_t i = 0; i < offset && i < text_.size(); ++i) {
            if (text_[i] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        return "line " + std::to_string(line) + ", column " + std::to_string(column);
    }

    [[noreturn]] void fail(const std::string& what) const {
        // Gives "PATH: WHAT (at line L, column C)", naming "the document" when the mistake is at
        // the root.
        const std::string where = path_.empty() ? std::string("the document") : path_text();
        PyErr_SetString(PyExc_ValueError, (where + ": " + what + " (at " + location() + ")").c_str());
        throw PythonErrorAlreadySet{};
    }

    // Pushes a path step on construction and pops it on destruction, so path_ is restored both
    // when a scope ends and when fail throws through it.
    struct Enter {
        DocumentReader& reader;
        Enter(DocumentReader& r, std::string key) : reader(r) { reader.path_.push_back({std::move(key), -1}); }
        Enter(DocumentReader& r, Py_ssize_t index) : reader(r) { reader.path_.push_back({{}, index}); }
        ~Enter() { reader.path_.pop_back(); }
    };

    // JSON terms for the kind of a parsed value; bool is tested before int because bool subclasses
    // int.
    static std::string json_kind(PyObject* value) {
        if (value == Py_None) return "null";
        if (PyBool_Check(value)) return "true or false";
        if (PyLong_Check(value)) return "an integer";
        if (PyFloat_Check(value)) return "a number";
        if (PyUnicode_Check(value)) return "a string";
        if (PyList_Check(value)) return "a list";
        if (PyDict_Check(value)) return "an object";
        return type_name(value);
    }

    // Looks up a key by its C string; only presence is used, not the value.
    static bool has(PyObject* dict, const char* key) { return PyDict_GetItemString(dict, key) != nullptr; }

    std::string text_of(PyObject* value) const {
        auto text = convert_text(value);
        if (!text) throw PythonErrorAlreadySet{};
        return std::string(*text);
    }

    // ---- pieces

    std::vector<std::uint8_t> hex_bytes(PyObject* value) {
        if (!PyUnicode_Check(value)) fail("expected hex digits in a string, got " + json_kind(value));
        const std::string text = text_of(value);
        // Odd lengths are refused before decoding; each digit is then shifted into byte i/2, high
        // nibble first, so "0aff" gives 0x0a, 0xff.
        if (text.size() % 2 != 0) fail("expected an even number of hex digits, got " + std::to_string(text.size()));
        std::vector<std::uint8_t> out(text.size() / 2);
        for (std::size_t i = 0; i < text.size(); ++i) {
            const int d = hex_digit(text[i]);
            if (d < 0) fail("expected hex digits, found '" + std::string(1, text[i]) + "'");
            out[i / 2] = static_cast<std::uint8_t>(out[i / 2] * 16 + d);
        }
        return out;
    }

    std::uint64_t unsigned_in(PyObject* value, std::uint64_t max, const char* what) {
        // bool is refused though it is an int; a negative or too large value makes the conversion
        // raise, and that error is cleared so fail can raise its own.
        if (!PyLong_Check(value) || PyBool_Check(value)) fail(std::string("expected ") + what + ", got " + json_kind(value));
        const unsigned long long v = PyLong_AsUnsignedLongLong(value);
        if (PyErr_Occurred() || v > max) {
            PyErr_Clear();
            fail(std::string("expected ") + what + " from 0 to " + std::to_string(max));
        }
        return v;
    }

    std::uint32_t hash_of_key(const std::string& key) {
        char* end = nullptr;
        // Base 0 takes a 0x prefix as hex, a leading 0 as octal and anything else as decimal; the
        // whole key must be consumed and fit 32 bits.
        const unsigned long long v = std::strtoull(key.c_str(), &end, 0);
        if (key.empty() || *end != '\0' || v > 0xFFFFFFFFull) fail("expected a field hash such as 0x1234abcd");
        return static_cast<std::uint32_t>(v);
    }

    PyObject* unknown_class(PyObject* dict) {
        std::uint32_t id = 0;
        std::vector<std::uint8_t> data;
        std::optional<std::uint32_t> size;
        PyObject *key, *value;
        Py_ssize_t pos = 0;
        // Keys may come in any order; a missing $data leaves no bytes and a missing $size leaves
        // the size field absent.
        while (PyDict_Next(dict, &pos, &key, &value)) {
            const std::string name = text_of(key);
            Enter enter(*this, name);
            if (name == "$unknown_class") {
                if (!PyUnicode_Check(value)) fail("expected a class id such as \"0x1234abcd\"");
                id = hash_of_key(text_of(value));
            } else if (name == "$data") {
                data = hex_bytes(value);
            } else if (name == "$size") {
                size = static_cast<std::uint32_t>(unsigned_in(value, 0xFFFFFFFFull, "a size"));
            } else {
                fail("an object of an unknown class holds only $unknown_class, $data and $size");
            }
        }
        return new_unknown_class(id, data, size);
    }

    PyObject* object(PyObject* dict, bool root) {
        // Raised before checking, so as on the writing side at most walk::kMaxDepth + 1 levels are
        // read.
        if (++depth_ > walk::kMaxDepth + 1) {
            PyErr_SetString(PyExc_RuntimeError, "object nesting too deep");
            throw PythonErrorAlreadySet{};
        }
        PyObject* name_value = PyDict_GetItemString(dict, "$class");
        if (name_value == nullptr) fail("expected \"$class\" naming the object's class");
        const ClassDef* def = nullptr;
        {
            Enter enter(*this, "$class");
            if (!PyUnicode_Check(name_value)) fail("expected a class name, got " + json_kind(name_value));
            const std::string name = text_of(name_value);
            // The class is found by the edition hash of its name, then its name is compared back,
            // so a different class whose name hashes the same is refused.
            def = table().find_class(edition_hash(table().edition, name));
            if (def == nullptr || table().name_of_class(*def) != std::optional<std::string_view>(name))
                fail("no class '" + name + "' in the class database");
        }
        const FieldKeys* field_keys = context_->field_keys(*def);
        // A null result means the context could not build the field keys and has set a Python
        // error.
        if (field_keys == nullptr) throw PythonErrorAlreadySet{};
        const std::vector<PyRef>& keys = field_keys->keys;
        const std::size_t count = def->fields.size();
        std::vector<std::string_view> names(count);
        // Field names are resolved once per object; a name the string table cannot resolve becomes
        // empty.
        for (std::size_t i = 0; i < count; ++i) names[i] = table().strings.resolve_or_empty(def->fields[i].name);
        std::vector<PyRef> values(count);
        PyRef unknown = PyRef::steal(PyDict_New());
        if (!unknown) throw PythonErrorAlreadySet{};
        std::vector<std::pair<std::uint32_t, UnknownPropertyForm>> forms;
        std::optional<std::pair<std::uint32_t, std::uint8_t>> file;
        PyObject *key, *value;
        Py_ssize_t pos = 0;
        while (PyDict_Next(dict, &pos, &key, &value)) {
            const std::string name = text_of(key);
            // "$class" was already handled above, so it is skipped here and never treated as a
            // field.
            if (name == "$class") continue;
            Enter enter(*this, name);
            if (name == "$unknown") {
                unknown_fields(value, unknown.get(), forms);
                continue;
            }
            if (name == "$file") {
                // "$file" is refused anywhere but on the document's root object.
                if (!root) fail("only the document's root object carries $file");
                file = file_form(value);
                continue;
            }
            std::size_t i = 0;
            while (i < count && names[i] != name) ++i;
            if (i == count) {
                // The error lists the class's field names through suggest_names to point at a near
                // match.
                std::vector<std::string_view> candidates(names.begin(), names.end());
                fail(std::string(table().name_of_class(*def).value_or("the class")) + " has no field '" + name + "'" +
                     suggest_names(name, candidates));
            }
            values[i] = PyRef::steal(field_value(def->fields[i], value));
        }
        PyRef attributes = PyRef::steal(PyDict_New());
        if (!attributes) throw PythonErrorAlreadySet{};
        // Fields the document leaves out get no attribute at all; for fields sharing one key
        // object, the first value given is kept and later ones are dropped.
        for (std::size_t i = 0; i < count; ++i) {
            if (!values[i] || !keys[i]) continue;
            // Fields sharing a name share the attribute: the first one given.
            if (PyDict_SetItem(attributes.get(), keys[i].get(), values[i].get()) < 0) throw PythonErrorAlreadySet{};
            for (std::size_t j = i + 1; j < count; ++j)
                if (keys[j].get() == keys[i].get()) values[j] = PyRef();
        }
        // __unknownfields__ is always set, as an empty dict when the document has no "$unknown".
        if (PyDict_SetItemString(attributes.get(), "__unknownfields__", unknown.get()) < 0)
            throw PythonErrorAlreadySet{};
        PyObject* made = new_dynamic_object(context_, *def, attributes.release());
        if (made == nullptr) throw PythonErrorAlreadySet{};
        // Extras are only touched when there is something to record; an object without "$file" is
        // later written by the writer with options 0 and no compression unless told otherwise.
        if (!forms.empty() || file) {
            ObjectExtras& extras = extras_of(made);
            extras.unknown_forms = std::move(forms);
            if (file) {
                extras.has_file_form = true;
                extras.options = file->first;
                extras.marker = file->second;
            }
        }
        --depth_;
        return made;
    }

    std::pair<std::uint32_t, std::uint8_t> file_form(PyObject* value) {
        if (!PyDict_Check(value)) fail("expected {\"options\": N, \"compression\": M}, got " + json_kind(value));
        // A key left out of "$file" stays 0; any key other than options and compression is
        // refused.
        std::pair<std::uint32_t, std::uint8_t> form{0, 0};
        PyObject *key, *item;
        Py_ssize_t pos = 0;
        while (PyDict_Next(value, &pos, &key, &item)) {
            const std::string name = text_of(key);
            Enter enter(*this, name);
            if (name == "options")
                form.first = static_cast<std::uint32_t>(unsigned_in(item, 0xFFFFFFFFull, "an option word"));
            else if (name == "compression")
                form.second = static_cast<std::uint8_t>(unsigned_in(item, 0xFF, "a compression marker"));
            else
                fail("$file holds only options and compression");
        }
        return form;
    }

    void unknown_fields(PyObject* value, PyObject* unknown, std::vector<std::pair<std::uint32_t, UnknownPropertyForm>>& forms) {
        // Each property is plain hex, or exactly the three keys hex, bits and size, which are
        // recorded as its stream form.
        if (!PyDict_Check(value)) fail("expected {\"0x1234abcd\": \"hex bytes\", ...}, got " + json_kind(value));
        PyObject *key, *item;
        Py_ssize_t pos = 0;
        while (PyDict_Next(value, &pos, &key, &item)) {
            const std::string name = text_of(key);
            Enter enter(*this, name);
            const std::uint32_t hash = hash_of_key(name);
            std::vector<std::uint8_t> bytes;
            if (PyDict_Check(item)) {
                UnknownPropertyForm form;
                PyObject* hex = PyDict_GetItemString(item, "hex");
                PyObject* bits = PyDict_GetItemString(item, "bits");
                PyObject* size = PyDict_GetItemString(item, "size");
                if (hex == nullptr || bits == nullptr || size == nullptr || PyDict_GET_SIZE(item) != 3)
                    fail("expected hex bytes, or {\"hex\", \"bits\", \"size\"}");
                {
                    Enter inner(*this, "hex");
                    bytes = hex_bytes(hex);
                }
                {
                    Enter inner(*this, "bits");
                    // The bit count may not exceed the bytes given: hex "abcd" is 2 bytes, so bits
                    // must lie between 0 and 16.
                    form.bits = unsigned_in(bits, 8 * static_cast<std::uint64_t>(bytes.size()), "a bit count");
                }
                {
                    Enter inner(*this, "size");
                    form.size_field = static_cast<std::uint32_t>(unsigned_in(size, 0xFFFFFFFFull, "a size field"));
                }
                forms.emplace_back(hash, form);
            } else {
                bytes = hex_bytes(item);
            }
            // Every property goes into the __unknownfields__ dict; only those in the three-key
            // form also get an entry in forms.
            add_unknown_field(unknown, hash, bytes);
        }
    }

    PyObject* field_value(const FieldDef& def, PyObject* value) {
        if (def.container == Container::Static) return item(def, value);
        // Only a JSON list is accepted for a container field; each item is read with its index on
        // the path.
        if (!PyList_Check(value)) fail("expected a list, got " + json_kind(value));
        const Py_ssize_t n = PyList_GET_SIZE(value);
        PyRef list = PyRef::steal(PyList_New(n));
        if (!list) throw PythonErrorAlreadySet{};
        for (Py_ssize_t i = 0; i < n; ++i) {
            Enter enter(*this, i);
            PyList_SET_ITEM(list.get(), i, item(def, PyList_GET_ITEM(value, i)));
        }
        return list.release();
    }

    // Returns the same int object once it lies in range. Values above the long long range are
    // retried as unsigned, so for a 64-bit unsigned field 18446744073709551615 passes; values
    // below the long long range always fail.
    PyObject* integer(PyObject* value, IntegerRange range) {
        if (!PyLong_Check(value) || PyBool_Check(value)) fail("expected an integer, got " + json_kind(value));
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(value, &overflow);
        bool ok;
        if (overflow > 0) {
            const unsigned long long u = PyLong_AsUnsignedLongLong(value);
            ok = !PyErr_Occurred() && u <= range.max;
            PyErr_Clear();
        } else {
            // Negative values are compared with the minimum only and the rest with the maximum as
            // unsigned, so a maximum beyond the long long range still compares right.
            ok = overflow == 0 && v >= range.min && (v < 0 || static_cast<std::uint64_t>(v) <= range.max);
        }
        if (!ok) fail("expected an integer from " + std::to_string(range.min) + " to " + std::to_string(range.max));
        return Py_NewRef(value);
    }

    double real(PyObject* value, bool single) {
        // The {"$bits": HEX} form sets the float's exact bits; for F32 at most 32 bits, as in
        // "0x7fc00001".
        if (PyDict_Check(value)) {
            PyObject* bits = PyDict_GetItemString(value, "$bits");
            if (bits == nullptr || PyDict_GET_SIZE(value) != 1) fail("expected a number or {\"$bits\": \"0x...\"}");
            Enter enter(*this, "$bits");
            if (!PyUnicode_Check(bits)) fail("expected the float's bits in hex, as \"0x7fc00001\"");
            const std::string text = text_of(bits);
            char* end = nullptr;
            const unsigned long long raw = std::strtoull(text.c_str(), &end, 16);
            if (text.empty() || *end != '\0' || (single && raw > 0xFFFFFFFFull)) fail("expected the float's bits in hex");
            if (single) {
                const auto b = static_cast<std::uint32_t>(raw);
                float f;
                std::memcpy(&f, &b, 4);
                return f;
            }
            double d;
            std::memcpy(&d, &raw, 8);
            return d;
        }
        if ((!PyFloat_Check(value) && !PyLong_Check(value)) || PyBool_Check(value))
            fail("expected a number, got " + json_kind(value));
        const double v = PyFloat_AsDouble(value);
        // -1.0 with an error set means the int is too large for a double; that error is replaced
        // by the document's own.
        if (v == -1.0 && PyErr_Occurred()) {
            PyErr_Clear();
            fail("expected a number that fits a float");
        }
        // The shortest text of the largest float reads as a double just
        // above it, which still rounds to it.
        if (single && std::isfinite(v) && std::isinf(static_cast<float>(v)))
            fail("expected a number that fits a 32-bit float");
        return v;
    }

    std::string text_value(PyObject* value) {
        if (!PyUnicode_Check(value)) fail("expected a string, got " + json_kind(value));
        return text_of(value);
    }

    // An int is checked against the integer kind of the field's definition, or as a 32-bit int
    // when the definition is absent; a name must be one of the definition's options.
    PyObject* enumerated(const FieldDef& def, PyObject* value) {
        walk::EnumOptions options(table(), def.type);
        if (PyLong_Check(value) && !PyBool_Check(value))
            return integer(value, integer_range(options.defined() ? options.kind() : IntKind::I32));
        const std::string text = text_value(value);
        if (!options.defined()) fail("expected a number: the field's definition is not in the class database");
        std::vector<std::string_view> known;
        // The callback collects every resolvable option name and returns false each time.
        options.find([&](const EnumOption& option) {
            if (auto name = table().strings.resolve(option.name)) known.push_back(*name);
            return false;
        });
        auto check = [&](std::string_view name) {
            for (std::string_view k : known)
                if (k == name) return;
            fail("'" + std::string(name) + "' is not a name of the field's definition" + suggest_names(name, known));
        };
        // Bit flags are split at each '|' and each part checked, so "A|B" checks A and B; an empty
        // string has no parts and passes.
        if (def.type.kind == Kind::BitFlags) {
            std::size_t start = 0;
            while (start < text.size()) {
                const std::size_t bar = text.find('|', start);
                const std::string_view part =
                    std::string_view(text).substr(start, bar == std::string::npos ? std::string::npos : bar - start);
                check(part);
                if (bar == std::string::npos) break;
                start = bar + 1;
            }
        } else {
            check(text);
        }
        // An accepted name is kept as text and returned as a str.
        return to_py_text(text);
    }

    PyObject* builtin(Kind kind, PyObject* value) {
        const ValueTag tag = *builtin_tag(kind);
        // Holds the builtin's raw bytes, zeroed so any bytes not set stay 0.
        std::uint8_t raw[36] = {};
        if (tag == ValueTag::UUniqueID) {
            const std::string text = text_value(value);
            std::string digits;
            // Dashes may appear anywhere and are removed; what remains must be exactly 32 hex
            // digits, giving 16 bytes.
            for (char c : text)
                if (c != '-') digits += c;
            PyRef hex = PyRef::steal(to_py_text(digits));
            if (!hex) throw PythonErrorAlreadySet{};
            const std::vector<std::uint8_t> bytes = digits.size() == 32 ? hex_bytes(hex.get()) : std::vector<std::uint8_t>();
            if (bytes.size() != 16) fail("expected a unique id as 32 hex digits (00112233-4455-6677-8899-aabbccddeeff)");
            std::memcpy(raw, bytes.data(), 16);
            return make_builtin(tag, raw);
        }
        const BuiltinShape& shape = kind_row(kind).shape;
        std::string expected = "expected {";
        for (int i = 0; i < shape.count; ++i) expected += std::string(i ? ", \"" : "\"") + shape.names[i] + "\"";
        expected += "}";
        // The object must hold exactly the shape's component names, no more and no fewer.
        if (!PyDict_Check(value) || PyDict_GET_SIZE(value) != shape.count) fail(expected + ", got " + json_kind(value));
        const KindRow& component = kind_row(shape.type);
        for (int i = 0; i < shape.count; ++i) {
            PyObject* item = PyDict_GetItemString(value, shape.names[i]);
            if (item == nullptr) fail(expected);
            Enter enter(*this, shape.names[i]);
            if (shape.type == Kind::F32) {
                // Float components are checked as F32 and stored 4 bytes apart.
                const float f = static_cast<float>(real(item, true));
                std::memcpy(raw + 4 * i, &f, 4);
            } else {
                // Components are at most 32 bits wide: checked, one fits a long long.
                PyRef checked = PyRef::steal(integer(item, component.range));
                // The range check above makes the value fit a long long; its first component.bytes
                // bytes are copied, which are the low-order bytes on a little-endian host.
                const long long v = PyLong_AsLongLong(item);
                std::memcpy(raw + component.bytes * i, &v, component.bytes);
            }
        }
        return make_builtin(tag, raw);
    }

    PyObject* item(const FieldDef& def, PyObject* value) {
        const Kind kind = def.type.kind;
        switch (kind_row(kind).family) {
            case KindFamily::Integer: return integer(value, integer_range(def.type));
            // An F32 value is rounded to float before becoming a Python float, so the object holds
            // the value the field would store.
            case KindFamily::Real: return PyFloat_FromDouble(kind == Kind::F32 ? static_cast<float>(real(value, true))
                                                                              : real(value, false));
            case KindFamily::Bool:
                if (!PyBool_Check(value)) fail("expected true or false, got " + json_kind(value));
                return Py_NewRef(value);
            case KindFamily::Text:
                // {"$bytes": HEX} gives bytes; a string gives a str when it is all ASCII and its
                // UTF-8 bytes otherwise, matching what the reader produces.
                if (PyDict_Check(value)) {
                    PyObject* hex = PyDict_GetItemString(value, "$bytes");
                    if (hex == nullptr || PyDict_GET_SIZE(value) != 1) fail("expected a string or {\"$bytes\": \"hex\"}");
                    Enter enter(*this, "$bytes");
                    const std::vector<std::uint8_t> bytes = hex_bytes(hex);
                    return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<Py_ssize_t>(bytes.size()));
                }
                {
                    // The reader gives text beyond ASCII as its bytes; so is
                    // such text typed into the document taken.
                    const std::string text = text_value(value);
                    bool ascii = true;
                    for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
                    if (ascii) return to_py_text(text);
                    return PyBytes_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
                }
            case KindFamily::WideText: return to_py_text(text_value(value));
            case KindFamily::Builtin: return builtin(kind, value);
            case KindFamily::Enumerated: return enumerated(def, value);
            case KindFamily::Object:
                if (value == Py_None) return none();
                if (!PyDict_Check(value)) fail("expected an object or null, got " + json_kind(value));
                if (has(value, "$unknown_class")) return unknown_class(value);
                return object(value, false);
            // Skipped fields are never written; null, {} or [] are accepted and returned as they
            // are, and anything else is refused.
            case KindFamily::Skipped:
                if (value == Py_None || (PyDict_Check(value) && PyDict_GET_SIZE(value) == 0) ||
                    (PyList_Check(value) && PyList_GET_SIZE(value) == 0))
                    return Py_NewRef(value);
                fail("fields of this kind are not written; expected null");
        }
        // Reached only for a kind whose family is none of the cases above.
        fail("a field of no known kind");
    }

    const ContextPtr& context_;
    // A view of the UTF-8 text held by object_from_document, which outlives the reader.
    std::string_view text_;
    // The steps from the root to the value being read, kept in step by Enter.
    std::vector<Step> path_;
    // Current nesting of objects being read, bounded by walk::kMaxDepth + 1.
    int depth_ = 0;
};

}  // namespace

PyObject* object_document(PyObject* obj) {
    // The writer throws on refusal and leaves a Python error set for the caller; on success the
    // text ends with a newline.
    TextBuffer text;
    DocumentWriter(text).root(obj);
    text.push_back('\n');
    return to_py_text(text.view());
}

PyObject* object_from_document(const ContextPtr& context, PyObject* text) {
    // The UTF-8 form is kept only so the reader can place mistakes by line and column; parsing is
    // done by Python's json module on the original str.
    auto utf8 = convert_text(text);
    if (!utf8) return nullptr;
    PyRef json = PyRef::steal(PyImport_ImportModule("json"));
    PyRef parsed = json ? PyRef::steal(PyObject_CallMethod(json.get(), "loads", "O", text)) : PyRef();
    if (!parsed) {
        // "Expecting ',' delimiter: line 3 column 5 (char 20)" as one ValueError.
        if (!PyErr_ExceptionMatches(PyExc_ValueError)) return nullptr;
        PyObject *type, *error, *trace;
        PyErr_Fetch(&type, &error, &trace);
        PyErr_NormalizeException(&type, &error, &trace);
        PyRef hold_type = PyRef::steal(type), hold_error = PyRef::steal(error), hold_trace = PyRef::steal(trace);
        PyRef message = PyRef::steal(PyObject_GetAttrString(error, "msg"));
        PyRef line = message ? PyRef::steal(PyObject_GetAttrString(error, "lineno")) : PyRef();
        PyRef column = line ? PyRef::steal(PyObject_GetAttrString(error, "colno")) : PyRef();
        // If the error lacks msg, lineno or colno, a generic message replaces it.
        if (!column) {
            PyErr_Clear();
            PyErr_SetString(PyExc_ValueError, "the document is not valid JSON");
            return nullptr;
        }
        // %S inserts str() of each object, giving the decoder's message with its line and column.
        PyErr_Format(PyExc_ValueError, "the document is not valid JSON: %S (at line %S, column %S)", message.get(),
                     line.get(), column.get());
        return nullptr;
    }
    // A temporary reader; both the context and the UTF-8 text outlive it.
    return DocumentReader(context, *utf8).root(parsed.get());
}

}  // namespace zuclass::py
