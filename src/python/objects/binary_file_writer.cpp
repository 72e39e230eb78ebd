// `ZUBinaryFileWriter`: writes dynamic objects back as object files or bare
// property streams, the inverse of ZUBinaryFileReader.
//
// The writer reads an object's live attributes, as the renderings do, and
// hands each value to the core's ObjectEncoder in its field kind's
// encoding: every field of the object's class in definition order, then
// the `__unknownfields__` properties. A value that does not fit its field
// raises TypeError (wrong kind) or ValueError (out of range, not
// expressible), naming the class and the field; nothing is written then.
// A field whose attribute is missing is left out of the stream, so a
// reader gives it its initial value; so is a value that only a missing
// property gives (None in a by-value Class field, which a null object
// would turn into a default object; a nameless 0 in an enum field written
// by name). A field whose hash an earlier field of its class shares is
// never set by a reader (it finds the first), so it is not written
// either. Kinds the reader does not decode
// (SerializeMap, SerializePair, QuorinNameIndices, unknown kinds) are not
// written.
//
// An edit must not vanish without a word: an attribute that is no field of
// the object's class (a misspelt `m_heath`) would simply not be written,
// so an object carrying one is refused (ValueError naming the attribute,
// the class, the closest field names and, for a nested object, where it
// sits). Enum and bit-flag values are checked against their definition
// whether the file stores them by number or by name.
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "core/base/file_io.hpp"
#include "core/objects/object_writer.hpp"
#include "core/base/text.hpp"
#include "core/base/unicode.hpp"
#include "python/plumbing/binding.hpp"
#include "python/types/builtin_values.hpp"
#include "python/types/class_table_type.hpp"
#include "python/objects/dynamic_object.hpp"
#include "python/plumbing/registry.hpp"
#include "python/objects/value_conversion.hpp"
#include "python/renderings/object_walk.hpp"

namespace zuclass::py {

namespace {

PyTypeObject* g_type = nullptr;

// A value that does not fit: the message still lacks its class and field.
struct ValueProblem {
    PyObject* type;
    std::string text;
};

[[noreturn]] void wrong_type(PyObject* value, std::string_view expected) {
    throw ValueProblem{PyExc_TypeError, "expected " + std::string(expected) + ", got " + type_name(value)};
}
[[noreturn]] void bad_value(std::string text) { throw ValueProblem{PyExc_ValueError, std::move(text)}; }

// An attribute the writer would not write. `path` says where the object
// sits below the root ("m_pets[1].m_toy"), filled in on the way out.
struct StrayAttribute {
    explicit StrayAttribute(std::string message) : text(std::move(message)) {}

    std::string text;
    std::string path;
    std::string root_class;

    // The object at `step` of its parent holds the one at `path`.
    void below(std::string_view step) {
        if (!path.empty() && path.front() != '[') path.insert(path.begin(), '.');
        path.insert(0, step);
    }
};

std::string repr_of(PyObject* value) {
    PyRef text = PyRef::steal(PyObject_Repr(value));
    auto utf8 = text ? convert_text(text.get()) : std::nullopt;
    if (!utf8) {
        PyErr_Clear();
        return "the value";
    }
    return std::string(*utf8);
}

// An int in [lo, hi], as its 64-bit pattern.
std::uint64_t integer_in(PyObject* value, long double lo, long double hi, std::string_view kind) {
    if (!PyLong_Check(value)) wrong_type(value, "int");
    int overflow = 0;
    const long long s = PyLong_AsLongLongAndOverflow(value, &overflow);
    if (overflow == 0 && !(s == -1 && PyErr_Occurred())) {
        if (s < lo || s > hi) bad_value(repr_of(value) + " does not fit a " + std::string(kind) + " field");
        return static_cast<std::uint64_t>(s);
    }
    PyErr_Clear();
    const unsigned long long u = PyLong_AsUnsignedLongLong(value);
    if (u == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        PyErr_Clear();
        bad_value(repr_of(value) + " does not fit a " + std::string(kind) + " field");
    }
    if (static_cast<long double>(u) > hi) bad_value(repr_of(value) + " does not fit a " + std::string(kind) + " field");
    return u;
}

double real_of(PyObject* value) {
    if (!PyFloat_Check(value) && !PyLong_Check(value)) wrong_type(value, "float");
    const double d = PyFloat_AsDouble(value);
    if (d == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        bad_value(repr_of(value) + " does not fit a float field");
    }
    return d;
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The UTF-8 of a str that has no lone surrogates.
std::string_view utf8_of(PyObject* value) {
    if (!PyUnicode_Check(value)) wrong_type(value, "str");
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(value, &size);
    if (utf8 == nullptr) {
        PyErr_Clear();
        bad_value(repr_of(value) + " is not valid Unicode text (a lone surrogate)");
    }
    return {utf8, static_cast<std::size_t>(size)};
}

// What the writer is in the middle of, for messages.
struct Place {
    std::string_view class_name;
    std::string_view field_name;
};

class PythonSource {
public:
    PythonSource(ObjectEncoder& out) : out_(out), by_name_((out.options() & read_options::kEnumsByName) != 0) {}

    // The root: a dynamic object, an UnknownClass or None.
    void root(PyObject* value) {
        if (value == Py_None) return out_.null_object();
        if (is_unknown_class(value)) return unknown_class(value);
        if (!is_dynamic_object(value)) {
            PyErr_Format(PyExc_TypeError, "expected a PyZUDynamicClass, UnknownClass or None, got %s",
                         type_name(value).c_str());
            throw PythonErrorAlreadySet{};
        }
        object(value, 0);
    }

private:
    void unknown_class(PyObject* value) {
        const UnknownParts parts = unknown_parts(value);
        out_.unknown_object(parts.id, parts.bytes, parts.size_field);
    }

    void object(PyObject* obj, int depth) {
        writer::DepthGuard guard(depth_);
        const writer::ObjectParts parts = writer::object_parts(obj);
        check_attributes(obj, parts);
        out_.begin_object(parts.def.id);
        for (std::size_t i = 0; i < parts.def.fields.size(); ++i) {
            const FieldDef& field = parts.def.fields[i];
            const std::string_view name = writer::field_name_of(parts.table, field);
            if (find_field_by_hash(parts.def, field.hash) != i) continue;
            PyRef value = writer::read_field_attribute(obj, writer::field_key(parts, i), name);
            if (!value) {
                if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw PythonErrorAlreadySet{};
                PyErr_Clear();
                continue;
            }
            if (!written(field.type.kind)) {
                // The reader gives these kinds no value (None, or the empty
                // dict or list an object is created with); anything else is
                // an edit that could not be written.
                if (holds_something(value.get())) {
                    place_ = Place{parts.class_name, name};
                    bad_value(str_cat("a value of kind ", kind_name(field.type.kind),
                                      " cannot be written; it would be lost (set it to None to write the object)"));
                }
                continue;
            }
            if (field.container == Container::Static && only_when_absent(value.get(), field, parts.table)) continue;
            try {
                property(value.get(), field, parts.table, depth);
            } catch (StrayAttribute& stray) {
                stray.below(name);
                stray.root_class = parts.class_name;  // the outermost object sets it last
                throw;
            } catch (ValueProblem&) {
                if (place_.field_name.empty()) place_ = Place{parts.class_name, name};  // the innermost field
                throw;
            } catch (EncodeError& error) {
                if (place_.field_name.empty()) place_ = Place{parts.class_name, name};
                throw ValueProblem{PyExc_ValueError, std::move(error.text)};
            }
        }
        unknown_properties(obj, parts.class_name);
        out_.end_object();
    }

    bool only_when_absent(PyObject* value, const FieldDef& field, const ClassTable& table) const {
        if (field.type.kind == Kind::Class) return value == Py_None && field.storage == MemoryStorage::Plain;
        if (!by_name_ || (field.type.kind != Kind::Enum && field.type.kind != Kind::BitFlags)) return false;
        auto number = try_i64(value);
        if (PyBool_Check(value) || !number || *number != 0) return false;
        const auto set = option_set(table, field.type);
        if (!set) return true;
        for (const EnumOption& option : *set->options)
            if (option.exclusion == 0 && option.value.value == 0 && table.strings.resolve(option.name)) return false;
        return true;
    }

    static bool holds_something(PyObject* value) {
        if (value == Py_None) return false;
        if (PyDict_CheckExact(value)) return PyDict_GET_SIZE(value) != 0;
        if (PyList_CheckExact(value)) return PyList_GET_SIZE(value) != 0;
        return true;
    }

    static bool written(Kind kind) { return kind_row(kind).family != KindFamily::Skipped; }

    void property(PyObject* value, const FieldDef& field, const ClassTable& table, int depth) {
        out_.begin_property(field.hash);
        if (field.container == Container::Static) {
            this->value(value, field, table, depth);
        } else {
            if (PyUnicode_Check(value) || PyBytes_Check(value) || !PySequence_Check(value))
                wrong_type(value, "a list");
            PyRef items = PyRef::steal(PySequence_Tuple(value));  // a snapshot
            if (!items) throw PythonErrorAlreadySet{};
            const Py_ssize_t n = PyTuple_GET_SIZE(items.get());
            out_.count(static_cast<std::uint64_t>(n));
            for (Py_ssize_t i = 0; i < n; ++i) {
                PyObject* item = PyTuple_GET_ITEM(items.get(), i);
                if (item == Py_None && field.type.kind == Kind::Class && field.storage == MemoryStorage::Plain)
                    bad_value("None cannot stand in a list of objects held by value (it would read as a default object)");
                try {
                    this->value(item, field, table, depth);
                } catch (StrayAttribute& stray) {
                    stray.below("[" + std::to_string(i) + "]");
                    throw;
                }
            }
        }
        out_.end_property();
    }

    // One value, by its kind's row: scalars and built-ins through the
    // table's paired writes, the rest by their own rules.
    void value(PyObject* v, const FieldDef& field, const ClassTable& table, int depth) {
        const FieldType& type = field.type;
        const KindRow& row = kind_row(type.kind);
        switch (row.family) {
            case KindFamily::Integer: {
                const unsigned n = scalar_bits(type);
                if (n > 64) bad_value("a bit count of " + std::to_string(n) + " cannot be written");
                const long double span = std::ldexp(1.0L, static_cast<int>(n) - (row.is_signed ? 1 : 0));
                return out_.scalar(type, integer_in(v, row.is_signed ? -span : 0, span - 1, to_string(type)));
            }
            case KindFamily::Bool:
                if (v != Py_True && v != Py_False) wrong_type(v, "bool");
                return out_.scalar(type, v == Py_True ? 1 : 0);
            case KindFamily::Real: {
                const double d = real_of(v);
                if (row.bits == 64) return out_.scalar(type, std::bit_cast<std::uint64_t>(d));
                const float f = static_cast<float>(d);
                if (std::isinf(f) && !std::isinf(d)) bad_value(repr_of(v) + " does not fit an F32 field");
                return out_.scalar(type, std::bit_cast<std::uint32_t>(f));
            }
            case KindFamily::Text: return out_.text(narrow_text(v));
            case KindFamily::WideText: return out_.wide_text(wide_text(v));
            case KindFamily::Builtin: {
                const std::uint8_t* raw = builtin_bytes(v, row.tag);
                if (raw == nullptr) wrong_type(v, builtin_name(row.tag));
                return out_.builtin(type.kind, raw);
            }
            case KindFamily::Enumerated: return enumerated(v, type.kind, option_set(table, type), table);
            case KindFamily::Object: return child(v, depth);
            case KindFamily::Skipped: bad_value("a field of this kind cannot be written");
        }
    }

    // A String: ASCII text, or bytes as the reader gives for other bytes.
    std::span<const std::uint8_t> narrow_text(PyObject* v) {
        if (PyBytes_Check(v))
            return {reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(v)),
                    static_cast<std::size_t>(PyBytes_GET_SIZE(v))};
        if (!PyUnicode_Check(v)) wrong_type(v, "str or bytes");
        if (!PyUnicode_IS_ASCII(v)) bad_value(repr_of(v) + " is not ASCII text (give bytes for other bytes)");
        return as_bytes(utf8_of(v));
    }

    std::u16string_view wide_text(PyObject* v) {
        units_ = utf8_to_utf16(utf8_of(v));  // valid UTF-8: the interpreter's, lone surrogates refused
        return units_;
    }

    // Enum and bit-flag values, written as the options say (by number, or
    // by name with option 0x4) and checked against their definition either
    // way: a name of the definition, a number (which needs a name, or for
    // bit flags names whose bits make it up, when written by name), and for
    // bit flags also names joined by '|' as the XML rendering shows them
    // (and a file written by name holds them). Only literal options count,
    // as for the reader. A name is written as given.
    void enumerated(PyObject* v, Kind kind, const std::optional<OptionSet>& set, const ClassTable& table) {
        const std::vector<EnumOption>* options = set ? set->options : nullptr;
        const bool flags = kind == Kind::BitFlags;
        if (PyUnicode_Check(v)) {
            const std::string_view text = utf8_of(v);
            if (options == nullptr) {  // nothing to check it against
                if (by_name_) return out_.text(as_bytes(text));
                bad_value("a name needs enum values stored by name (option 0x4)");
            }
            const TypedInt typed =
                flags ? flag_names_value(v, text, *set, table) : enum_name_value(v, text, *set, table);
            if (by_name_) return out_.text(as_bytes(text));
            return out_.enum_number(typed.widened());
        }
        if (!PyLong_Check(v) || PyBool_Check(v)) wrong_type(v, "str or int");
        if (options == nullptr) {
            if (by_name_) bad_value("a number needs a definition to be stored by name");
            return out_.enum_number(static_cast<std::uint32_t>(integer_in(v, INT32_MIN, INT32_MAX, "I32")));
        }
        const bool is_signed_kind = is_signed(set->kind);
        const int width = set->kind == IntKind::U8 || set->kind == IntKind::I8     ? 8
                          : set->kind == IntKind::U16 || set->kind == IntKind::I16 ? 16
                                                                                   : 32;
        const long double lo = is_signed_kind ? -std::ldexp(1.0L, width - 1) : 0;
        const long double hi = is_signed_kind ? std::ldexp(1.0L, width - 1) - 1 : std::ldexp(1.0L, width) - 1;
        const TypedInt typed =
            TypedInt::make(set->kind, static_cast<std::int64_t>(integer_in(v, lo, hi, int_kind_name(set->kind))));
        // A number without a name is what a reader gives for it from a file
        // that stores numbers, so it is written back as it is.
        if (!by_name_) return out_.enum_number(typed.widened());
        if (auto name = option_name(*options, typed, table)) return out_.text(as_bytes(*name));
        if (flags)
            if (auto names = flag_names_of(typed, *options, table)) return out_.text(as_bytes(*names));
        bad_value(repr_of(v) + " has no name in the field's definition");
    }

    // The names of the literal options, for suggestions.
    static std::vector<std::string_view> option_names(const std::vector<EnumOption>& options, const ClassTable& table) {
        std::vector<std::string_view> names;
        for (const EnumOption& option : options)
            if (option.exclusion == 0)
                if (auto name = table.strings.resolve(option.name)) names.push_back(*name);
        return names;
    }

    static std::optional<TypedInt> literal_value(std::string_view name, const std::vector<EnumOption>& options,
                                                 const ClassTable& table) {
        const auto ptr = table.strings.lookup(name);
        if (ptr)
            for (const EnumOption& option : options)
                if (option.exclusion == 0 && option.name == *ptr) return option.value;
        return std::nullopt;
    }

    TypedInt enum_name_value(PyObject* v, std::string_view text, const OptionSet& set, const ClassTable& table) {
        if (auto value = literal_value(text, *set.options, table)) return *value;
        bad_value(repr_of(v) + " is not a value of the field's definition" +
                  writer::did_you_mean(text, option_names(*set.options, table)));
    }

    // One flag name, or names joined by '|' (spaces around each allowed),
    // or "" for no flags.
    TypedInt flag_names_value(PyObject* v, std::string_view text, const OptionSet& set, const ClassTable& table) {
        if (auto value = literal_value(text, *set.options, table)) return *value;
        std::int64_t bits = 0;
        if (text.empty()) return TypedInt::make(set.kind, bits);  // no flags, as the XML rendering shows 0
        for (std::string_view rest = text;;) {
            const std::size_t bar = rest.find('|');
            std::string_view part = rest.substr(0, bar);
            while (!part.empty() && (part.front() == ' ' || part.front() == '\t')) part.remove_prefix(1);
            while (!part.empty() && (part.back() == ' ' || part.back() == '\t')) part.remove_suffix(1);
            auto value = literal_value(part, *set.options, table);
            if (!value) {
                const std::vector<std::string_view> names = option_names(*set.options, table);
                std::string message = repr_of(v) + " is not a value of the field's definition";
                if (text.find('|') == std::string_view::npos) bad_value(message + writer::did_you_mean(text, names));
                message += " (";
                if (part.empty()) {
                    message += "an empty name";
                } else {
                    message += '\'';
                    message += part;
                    message += '\'';
                }
                message += " is not one of its flags";
                if (std::string close = writer::close_names(part, names); !close.empty())
                    message += "; did you mean " + close + "?";
                bad_value(message + ")");
            }
            bits |= value->value;
            if (bar == std::string_view::npos) break;
            rest.remove_prefix(bar + 1);
        }
        return TypedInt::make(set.kind, bits);
    }

    // A bit-flag number as the names of its flags joined by '|', as the XML
    // rendering shows it; nothing when they do not make up the number.
    static std::optional<std::string> flag_names_of(const TypedInt& typed, const std::vector<EnumOption>& options,
                                                    const ClassTable& table) {
        const auto n = static_cast<std::uint64_t>(typed.value);
        std::uint64_t covered = 0;
        std::string text;
        for (const EnumOption& option : options) {
            const auto m = static_cast<std::uint64_t>(option.value.value);
            if (option.exclusion != 0 || m == 0 || (n & m) != m) continue;
            auto name = table.strings.resolve(option.name);
            if (!name) continue;
            if (!text.empty()) text += '|';
            text += *name;
            covered |= m;
        }
        if (covered != n) return std::nullopt;
        return text;
    }

    // Every attribute of the object must be one the writer writes: a field
    // of its class (or the short name create_class gives a "prefix.m_full"
    // field) or __unknownfields__. Anything else is an edit that would be
    // lost.
    void check_attributes(PyObject* obj, const writer::ObjectParts& parts) {
        PyObject* dict = reinterpret_cast<DynamicObject*>(obj)->dict;
        if (dict == nullptr) return;
        Py_ssize_t pos = 0;
        PyObject *key = nullptr, *value = nullptr;
        std::size_t next = 0;
        while (PyDict_Next(dict, &pos, &key, &value)) {
            // Objects hold their fields in definition order: most keys are
            // the very key the class's next field uses.
            if (next < parts.keys.size() && parts.keys[next].get() == key) {
                ++next;
                continue;
            }
            if (!is_written_attribute(dict, key, parts)) stray(key, parts);
        }
    }

    static bool is_written_attribute(PyObject* dict, PyObject* key, const writer::ObjectParts& parts) {
        static PyObject* const unknown_key = PyUnicode_InternFromString("__unknownfields__");
        if (key == unknown_key) return true;
        if (!PyUnicode_Check(key)) return false;
        for (const PyRef& field_key : parts.keys)
            if (field_key.get() == key) return true;
        Py_ssize_t size = 0;
        const char* utf8 = PyUnicode_AsUTF8AndSize(key, &size);
        if (utf8 == nullptr) {
            PyErr_Clear();  // lone surrogates: no field's name
            return false;
        }
        const std::string_view text(utf8, static_cast<std::size_t>(size));
        if (text == "__unknownfields__") return true;
        for (std::string_view name : parts.names)
            if (!name.empty() && name == text) return true;  // a key not interned
        for (std::size_t i = 0; i < parts.names.size(); ++i) {
            if (full_field_prefix(parts.names[i]) != text) continue;
            // The writer takes the full name first: a value under the short
            // name beside it would be lost.
            const int both = PyDict_Contains(dict, parts.keys[i].get());
            if (both < 0) throw PythonErrorAlreadySet{};
            if (both == 1)
                throw StrayAttribute{std::string(parts.class_name) + " has both '" +
                                     std::string(parts.names[i]) + "' and '" + std::string(text) +
                                     "' for one field; '" + std::string(text) + "' would not be written"};
            return true;
        }
        return false;
    }

    [[noreturn]] static void stray(PyObject* key, const writer::ObjectParts& parts) {
        std::string text = std::string(parts.class_name) + " has no field " + repr_of(key);
        if (PyUnicode_Check(key))
            if (auto name = convert_text(key)) {
                std::vector<std::string_view> names;
                for (std::size_t i = 0; i < parts.names.size(); ++i) {
                    if (parts.names[i].empty()) continue;
                    names.push_back(parts.names[i]);
                    if (auto prefix = full_field_prefix(parts.names[i])) names.push_back(*prefix);
                }
                text += writer::did_you_mean(*name, names);
            }
        PyErr_Clear();
        throw StrayAttribute{text + "; it would not be written"};
    }

    void child(PyObject* v, int depth) {
        if (v == Py_None) return out_.null_object();
        if (is_unknown_class(v)) return unknown_class(v);
        if (!is_dynamic_object(v)) wrong_type(v, "a PyZUDynamicClass, UnknownClass or None");
        object(v, depth + 1);
    }

    void unknown_properties(PyObject* obj, std::string_view class_name) {
        PyRef unknown = PyRef::steal(PyObject_GetAttrString(obj, "__unknownfields__"));
        if (!unknown) {
            if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw PythonErrorAlreadySet{};
            PyErr_Clear();
            return;
        }
        if (!PyDict_Check(unknown.get())) {
            place_ = Place{class_name, "__unknownfields__"};
            wrong_type(unknown.get(), "dict");
        }
        const ObjectExtras* extras = find_extras(obj);
        PyRef items = PyRef::steal(PyDict_Items(unknown.get()));  // a snapshot
        if (!items) throw PythonErrorAlreadySet{};
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); ++i) {
            PyObject* pair = PyList_GET_ITEM(items.get(), i);
            PyObject* key = PyTuple_GET_ITEM(pair, 0);
            PyObject* bytes = PyTuple_GET_ITEM(pair, 1);
            auto hash = try_u32(key);
            if (!hash || !PyBytes_Check(bytes)) {
                place_ = Place{class_name, "__unknownfields__"};
                if (!hash) bad_value("the key " + repr_of(key) + " is not a 32-bit field hash");
                wrong_type(bytes, "bytes");
            }
            std::optional<UnknownPropertyForm> form;
            if (extras != nullptr)
                for (const auto& [kept_hash, kept] : extras->unknown_forms)
                    if (kept_hash == *hash) form = kept;  // the last one read is the one the dict holds
            out_.unknown_property(*hash,
                                  {reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(bytes)),
                                   static_cast<std::size_t>(PyBytes_GET_SIZE(bytes))},
                                  form);
        }
    }

public:
    Place place_;

private:
    ObjectEncoder& out_;
    bool by_name_;
    int depth_ = 0;
    std::u16string units_;
};

// The stream of `obj` with `options`; nullopt with the exception set.
std::optional<std::vector<std::uint8_t>> encode(PyObject* obj, std::uint32_t options) {
    BitWriter bits;
    ObjectEncoder encoder(bits, options);
    PythonSource source(encoder);
    try {
        source.root(obj);
    } catch (StrayAttribute& stray) {
        if (!stray.path.empty()) stray.text += " (at " + stray.path + " of " + stray.root_class + ")";
        PyErr_SetString(PyExc_ValueError, stray.text.c_str());
        return std::nullopt;
    } catch (ValueProblem& problem) {
        if (source.place_.field_name.empty())
            PyErr_SetString(problem.type, problem.text.c_str());
        else
            PyErr_Format(problem.type, "field %s of %s: %s", std::string(source.place_.field_name).c_str(),
                         std::string(source.place_.class_name).c_str(), problem.text.c_str());
        return std::nullopt;
    } catch (EncodeError& error) {
        PyErr_SetString(PyExc_ValueError, error.text.c_str());
        return std::nullopt;
    }
    return std::move(bits.buffer());
}

// The options and compression to write `obj` with: those given, else those
// it was read with, else none.
struct FileChoice {
    std::uint32_t options;
    bool compress;
    std::uint8_t marker;
};
std::optional<FileChoice> file_choice(PyObject* obj, Args& args, int options_at) {
    const ObjectExtras* extras = is_dynamic_object(obj) ? find_extras(obj) : nullptr;
    const bool known = extras != nullptr && extras->has_file_form;
    FileChoice choice{known ? extras->options : 0, known && extras->marker != 0,
                      known && extras->marker != 0 ? extras->marker : std::uint8_t{1}};
    if (args.given(options_at) && args[options_at] != Py_None) {
        auto options = args.u32(options_at);
        if (!options) return std::nullopt;
        choice.options = *options;
    }
    if (args.given(options_at + 1) && args[options_at + 1] != Py_None) {
        const int truth = PyObject_IsTrue(args[options_at + 1]);
        if (truth < 0) return std::nullopt;
        choice.compress = truth != 0;
    }
    return choice;
}

std::optional<std::vector<std::uint8_t>> file_bytes(PyObject* obj, Args& args, int options_at) {
    auto choice = file_choice(obj, args, options_at);
    if (!choice) return std::nullopt;
    auto stream = encode(obj, choice->options & ~read_options::kCompressionMarker);
    if (!stream) return std::nullopt;
    try {
        return object_file_bytes(*stream, choice->options, choice->compress, choice->marker);
    } catch (EncodeError& error) {
        PyErr_SetString(PyExc_ValueError, error.text.c_str());
        return std::nullopt;
    }
}

// A failure carries the note "while writing PATH", as reads name theirs.
PyObject* write_out(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    if (auto status = write_output_file(path, bytes, /*replace=*/true); !status)
        return raise_in(status.error(), "writing", path);
    Py_RETURN_NONE;
}

constexpr Signature kNew = constructor_sig("ZUBinaryFileWriter", {{"table"}});
PyObject* writer_new(PyTypeObject* type, Args& args) {
    PyObject* table = args.instance(0, dynamic_class_table_type(), "DynamicClassTable");
    if (table == nullptr) return nullptr;
    return new_native<ContextPtr>(type, table_of(table));
}

constexpr Signature kWriteFile = method_sig("ZUBinaryFileWriter", "write_file",
                                            {{"obj"}, {"path"}, {"options", "None"}, {"compress", "None"}});
PyObject* write_file(PyObject*, Args& args) {
    auto path = args.path(1);
    if (!path) return nullptr;
    auto bytes = file_bytes(args[0], args, 2);
    return bytes ? write_out(*path, *bytes) : nullptr;
}

constexpr Signature kWriteRawFile =
    method_sig("ZUBinaryFileWriter", "write_raw_file", {{"obj"}, {"path"}, {"options", "0"}});
PyObject* write_raw_file(PyObject*, Args& args) {
    auto path = args.path(1);
    auto options = path ? args.u32(2, 0) : std::nullopt;
    if (!options) return nullptr;
    auto stream = encode(args[0], *options);
    return stream ? write_out(*path, *stream) : nullptr;
}

constexpr Signature kToBytes =
    method_sig("ZUBinaryFileWriter", "to_bytes", {{"obj"}, {"options", "None"}, {"compress", "None"}});
PyObject* to_bytes(PyObject*, Args& args) {
    auto bytes = file_bytes(args[0], args, 1);
    if (!bytes) return nullptr;
    return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(bytes->data()),
                                     static_cast<Py_ssize_t>(bytes->size()));
}

PyTypeObject* make_type() {
    return TypeBuilder("ZUBinaryFileWriter", sizeof(NativeObject<ContextPtr>))
        .constructor<kNew, writer_new>()
        .slot(Py_tp_dealloc, reinterpret_cast<void*>(&native_dealloc<ContextPtr>))
        .method(method_def<kWriteFile, write_file>())
        .method(method_def<kWriteRawFile, write_raw_file>())
        .method(method_def<kToBytes, to_bytes>())
        .build();
}

}  // namespace

PyTypeObject* zu_binary_file_writer_type() { return lazy_type(g_type, make_type); }

}  // namespace zuclass::py
