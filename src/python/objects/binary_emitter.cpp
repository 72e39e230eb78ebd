// The binary emitter: the object walk written as a property stream, the
// inverse of the reader's PythonSink.
//
// Each value goes to the core's ObjectEncoder in its field kind's
// encoding: every field of the object's class in definition order, then
// the `__unknownfields__` properties. A value that does not fit its field
// raises TypeError (wrong kind) or ValueError (out of range, not
// expressible), naming the class and the innermost field; nothing is
// written then. A field whose attribute is missing is left out of the
// stream, so a reader gives it its initial value; so is a value that only
// a missing property gives (None in a by-value Class field, which a null
// object would turn into a default object; a nameless 0 in an enum field
// written by name). A field whose hash an earlier field of its class
// shares is never set by a reader (it finds the first), so it is not
// written either. Kinds the reader does not decode (SerializeMap,
// SerializePair, QuorinNameIndices, unknown kinds) are not written; a
// value in one is refused, since it would be lost.
//
// An edit must not vanish without a word: an attribute that is no field of
// the object's class (a misspelt `m_heath`) would simply not be written,
// so an object carrying one is refused (ValueError naming the attribute,
// the class, the closest field names and, for a nested object, where it
// sits). Enum and bit-flag values are checked against their definition
// whether the file stores them by number or by name.
#include "python/objects/binary_emitter.hpp"

#include <bit>
#include <cmath>
#include <string>
#include <unordered_map>

#include "core/base/text.hpp"
#include "core/base/unicode.hpp"
#include "core/objects/object_writer.hpp"
#include "python/plumbing/binding.hpp"
#include "python/types/builtin_values.hpp"
#include "python/objects/dynamic_object.hpp"
#include "python/objects/value_conversion.hpp"
#include "python/renderings/object_walk.hpp"

namespace zuclass::py {

namespace {

using walk::Field;
using walk::ObjectParts;
using walk::Slot;

// Why the write stopped: the exception and its text, and the field and
// class it names ("field m_n of class Box: ..."), when it names one.
struct WriteProblem {
    PyObject* type;
    std::string text;
    std::string field_name;
    std::string class_name;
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

std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Only ever on the way to an error, so difflib itself is asked: its notion
// of close is the one Python users know from their own error messages.
std::string ask_difflib(std::string_view word, const std::vector<std::string_view>& candidates) {
    PyRef difflib = PyRef::steal(PyImport_ImportModule("difflib"));
    PyRef find = difflib ? PyRef::steal(PyObject_GetAttrString(difflib.get(), "get_close_matches")) : PyRef();
    PyRef list = PyRef::steal(PyList_New(0));
    PyRef text = PyRef::steal(to_py_text(word));
    if (!find || !list || !text) return "";
    for (std::string_view candidate : candidates) {
        PyRef item = PyRef::steal(to_py_text(candidate));
        if (!item || PyList_Append(list.get(), item.get()) < 0) return "";
    }
    PyRef found = PyRef::steal(PyObject_CallFunctionObjArgs(find.get(), text.get(), list.get(), nullptr));
    if (!found || !PyList_Check(found.get())) return "";
    const Py_ssize_t n = PyList_GET_SIZE(found.get());
    std::string out;
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyRef repr = PyRef::steal(PyObject_Repr(PyList_GET_ITEM(found.get(), i)));
        auto utf8 = repr ? convert_text(repr.get()) : std::nullopt;
        if (!utf8) return "";
        if (i > 0) out += i + 1 == n ? " or " : ", ";
        out += *utf8;
    }
    return out;
}

// "'a', 'b' or 'c'": the candidates close to `word` as
// difflib.get_close_matches finds them (best first, at most three), or
// nothing when none is close. Leaves no exception set.
std::string close_names(std::string_view word, const std::vector<std::string_view>& candidates) {
    std::string names = ask_difflib(word, candidates);
    PyErr_Clear();  // a failure only costs the suggestion
    return names;
}

// " (did you mean 'a' or 'b'?)" from close_names, or nothing.
std::string did_you_mean(std::string_view word, const std::vector<std::string_view>& candidates) {
    std::string names = close_names(word, candidates);
    return names.empty() ? names : " (did you mean " + names + "?)";
}

// A bit-flag number as the names of its flags joined by '|', as the XML
// rendering shows it; nothing when they do not make up the number.
std::optional<std::string> flag_names_of(const TypedInt& typed, const walk::EnumOptions& options) {
    const auto n = static_cast<std::uint64_t>(typed.value);
    std::uint64_t covered = 0;
    std::string text;
    options.each_flag_in(n, [&](const EnumOption& option) {
        const auto m = static_cast<std::uint64_t>(option.value.value);
        if (m == 0) return;
        auto name = options.table().strings.resolve(option.name);
        if (!name) return;
        if (!text.empty()) text += '|';
        text += *name;
        covered |= m;
    });
    if (covered != n) return std::nullopt;
    return text;
}

bool holds_something(PyObject* value) {
    if (value == Py_None) return false;
    if (PyDict_CheckExact(value)) return PyDict_GET_SIZE(value) != 0;
    if (PyList_CheckExact(value)) return PyList_GET_SIZE(value) != 0;
    return true;
}

class BinaryEmitter final : public walk::ObjectEmitter {
public:
    explicit BinaryEmitter(ObjectEncoder& out)
        : out_(out), by_name_((out.options() & read_options::kEnumsByName) != 0) {}

    void begin_object(PyObject* obj, const ObjectParts& parts, const Slot* holder) override {
        if (holder == nullptr) root_class_ = parts.class_name;
        check_attributes(obj, parts);
        out_.begin_object(parts.def.id);
    }

    void end_object(PyObject* obj, const ObjectParts& parts, const Slot*) override {
        unknown_properties(obj, parts.class_name);
        check(out_.end_object());
    }

    void unknown_object(PyObject* value, const Slot*) override {
        const UnknownParts parts = unknown_parts(value);
        check(out_.unknown_object(parts.id, parts.bytes, parts.size_field));
    }

    // A None item of a list of objects held by value would read back as a
    // default object.
    void null_object(const Slot* holder) override {
        if (holder != nullptr && holder->in_list() && holder->field.by_value())
            bad_value("None cannot stand in a list of objects held by value (it would read as a default object)");
        out_.null_object();
    }

    void not_an_object(PyObject* value, const Slot* holder) override {
        if (holder != nullptr) wrong_type(value, "a PyZUDynamicClass, UnknownClass or None");
        PyErr_Format(PyExc_TypeError, "expected a PyZUDynamicClass, UnknownClass or None, got %s",
                     type_name(value).c_str());
        throw PythonErrorAlreadySet{};
    }

    // A reader sets only the first field of a hash.
    bool visits(const ObjectParts& parts, std::size_t i) override {
        switch (roles_of(parts)[i]) {
            case FieldRole::Written: return true;
            case FieldRole::Shadowed: return false;
            case FieldRole::Nameless: break;
        }
        walk::field_name_of(parts.table, parts.def.fields[i]);  // fails the call
        return false;
    }

    bool begin_field(const Field&) override { return true; }

    void missing_field(const Field&) override {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw PythonErrorAlreadySet{};
        PyErr_Clear();
    }

    bool short_names_for_text() const noexcept override { return true; }

    bool begin_value(const Slot& slot, PyObject* value) override {
        const Field& field = slot.field;
        open_.push_back(&slot);
        if (field.family == KindFamily::Skipped) {
            // The reader gives these kinds no value (None, or the empty
            // dict or list an object is created with); anything else is an
            // edit that could not be written.
            if (holds_something(value))
                bad_value(str_cat("a value of kind ", kind_name(field.kind()),
                                  " cannot be written; it would be lost (set it to None to write the object)"));
            open_.pop_back();
            return false;
        }
        if (!field.is_list() && only_when_absent(value, field)) {
            open_.pop_back();
            return false;
        }
        out_.begin_property(field.def.hash);
        return true;
    }

    void end_value(const Slot&) override {
        check(out_.end_property());
        open_.pop_back();
    }

    std::optional<PyRef> items(const Field&, PyObject* value) override {
        if (PyUnicode_Check(value) || PyBytes_Check(value) || !PySequence_Check(value)) wrong_type(value, "a list");
        PyRef items = PyRef::steal(PySequence_Tuple(value));
        if (!items) throw PythonErrorAlreadySet{};
        return items;
    }

    void begin_list(const Field&, Py_ssize_t count) override { check(out_.count(static_cast<std::uint64_t>(count))); }

    // Scalars and built-ins through the kind table's paired writes.
    void scalar(const Slot& slot, PyObject* v) override {
        const FieldType& type = slot.field.def.type;
        const KindRow& row = kind_row(type.kind);
        switch (row.family) {
            case KindFamily::Integer: {
                const unsigned n = scalar_bits(type);
                if (n > 64) bad_value("a bit count of " + std::to_string(n) + " cannot be written");
                const IntegerRange range = integer_range(type);
                return out_.scalar(type, integer_in(v, static_cast<long double>(range.min),
                                                    static_cast<long double>(range.max), to_string(type)));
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
            case KindFamily::WideText:
                units_ = utf8_to_utf16(utf8_of(v));  // valid UTF-8: the interpreter's, lone surrogates refused
                return check(out_.wide_text(units_));
            case KindFamily::Builtin: {
                const std::uint8_t* raw = builtin_bytes(v, row.tag);
                if (raw == nullptr) wrong_type(v, builtin_name(row.tag));
                return out_.builtin(type.kind, raw);
            }
            default: bad_value("a field of this kind cannot be written");
        }
    }

    // ASCII text, or bytes as the reader gives for other bytes.
    void text(const Slot&, PyObject* v) override {
        if (PyBytes_Check(v))
            return check(out_.text({reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(v)),
                                    static_cast<std::size_t>(PyBytes_GET_SIZE(v))}));
        if (!PyUnicode_Check(v)) wrong_type(v, "str or bytes");
        if (!PyUnicode_IS_ASCII(v)) bad_value(repr_of(v) + " is not ASCII text (give bytes for other bytes)");
        check(out_.text(as_bytes(utf8_of(v))));
    }

    // Written as the options say (by number, or by name with option 0x4)
    // and checked against the definition either way: a name of the
    // definition, a number (which needs a name, or for bit flags names
    // whose bits make it up, when written by name), and for bit flags also
    // names joined by '|' as the XML rendering shows them (and a file
    // written by name holds them). Only literal options count, as for the
    // reader. A name is written as given.
    void enumerated(const Slot& slot, PyObject* v) override {
        const walk::EnumOptions options(slot.field.table(), slot.field.def.type);
        const bool flags = slot.field.kind() == Kind::BitFlags;
        if (PyUnicode_Check(v)) {
            const std::string_view text = utf8_of(v);
            if (!options.defined()) {  // nothing to check it against
                if (by_name_) return check(out_.text(as_bytes(text)));
                bad_value("a name needs enum values stored by name (option 0x4)");
            }
            const TypedInt typed = flags ? flag_names_value(v, text, options) : enum_name_value(v, text, options);
            if (by_name_) return check(out_.text(as_bytes(text)));
            return out_.enum_number(typed.widened());
        }
        if (!PyLong_Check(v) || PyBool_Check(v)) wrong_type(v, "str or int");
        if (!options.defined()) {
            if (by_name_) bad_value("a number needs a definition to be stored by name");
            const IntegerRange range = integer_range(IntKind::I32);
            return out_.enum_number(static_cast<std::uint32_t>(
                integer_in(v, static_cast<long double>(range.min), static_cast<long double>(range.max), "I32")));
        }
        const IntKind kind = options.kind();
        const IntegerRange range = integer_range(kind);
        const TypedInt typed = TypedInt::make(
            kind, static_cast<std::int64_t>(integer_in(v, static_cast<long double>(range.min),
                                                       static_cast<long double>(range.max), int_kind_name(kind))));
        // A number without a name is what a reader gives for it from a file
        // that stores numbers, so it is written back as it is.
        if (!by_name_) return out_.enum_number(typed.widened());
        if (auto name = options.name_of(typed)) return check(out_.text(as_bytes(*name)));
        if (flags)
            if (auto names = flag_names_of(typed, options)) return check(out_.text(as_bytes(*names)));
        bad_value(repr_of(v) + " has no name in the field's definition");
    }

private:
    // What the writer does with each field of a class, worked out once per
    // class and write: a field whose hash an earlier field has is not
    // written, and a field without a name fails the call when it is
    // reached.
    enum class FieldRole : std::uint8_t { Written, Shadowed, Nameless };
    const std::vector<FieldRole>& roles_of(const ObjectParts& parts) {
        if (&parts.def == roles_def_) return *last_roles_;
        auto [at, made] = roles_.try_emplace(&parts.def);
        if (made)
            for (std::size_t i = 0; i < parts.def.fields.size(); ++i) {
                const FieldDef& field = parts.def.fields[i];
                at->second.push_back(!parts.table.strings.resolve(field.name)        ? FieldRole::Nameless
                                     : find_field_by_hash(parts.def, field.hash) == i ? FieldRole::Written
                                                                                      : FieldRole::Shadowed);
            }
        roles_def_ = &parts.def;
        last_roles_ = &at->second;
        return at->second;
    }

    // ------------------------------------------------------------ failing

    // The problem, naming the innermost field being written, if any.
    [[noreturn]] void fail(PyObject* type, std::string text) const {
        if (open_.empty()) throw WriteProblem{type, std::move(text), {}, {}};
        const Field& field = open_.back()->field;
        throw WriteProblem{type, std::move(text), std::string(field.name), std::string(field.parts.class_name)};
    }
    [[noreturn]] void wrong_type(PyObject* value, std::string_view expected) const {
        fail(PyExc_TypeError, "expected " + std::string(expected) + ", got " + type_name(value));
    }
    [[noreturn]] void bad_value(std::string text) const { fail(PyExc_ValueError, std::move(text)); }
    void check(const Status& status) const {
        if (!status) bad_value(status.error().message());
    }

    // An attribute the writer would not write, with where its object sits
    // below the root ("m_pets[1].m_toy").
    [[noreturn]] void stray(std::string text) const {
        std::string path;
        for (auto slot = open_.rbegin(); slot != open_.rend(); ++slot) {
            std::string step((*slot)->field.name);
            if ((*slot)->in_list()) {
                step += '[';
                step += std::to_string((*slot)->item);
                step += ']';
            }
            path = step + (!path.empty() && path.front() != '[' ? "." : "") + path;
        }
        if (!path.empty()) text += " (at " + path + " of " + std::string(root_class_) + ")";
        throw WriteProblem{PyExc_ValueError, std::move(text), {}, {}};
    }

    // ------------------------------------------------------------- values

    // An int in [lo, hi], as its 64-bit pattern.
    std::uint64_t integer_in(PyObject* value, long double lo, long double hi, std::string_view kind) const {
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
        if (static_cast<long double>(u) > hi)
            bad_value(repr_of(value) + " does not fit a " + std::string(kind) + " field");
        return u;
    }

    double real_of(PyObject* value) const {
        if (!PyFloat_Check(value) && !PyLong_Check(value)) wrong_type(value, "float");
        const double d = PyFloat_AsDouble(value);
        if (d == -1.0 && PyErr_Occurred()) {
            PyErr_Clear();
            bad_value(repr_of(value) + " does not fit a float field");
        }
        return d;
    }

    // The UTF-8 of a str that has no lone surrogates.
    std::string_view utf8_of(PyObject* value) const {
        if (!PyUnicode_Check(value)) wrong_type(value, "str");
        Py_ssize_t size = 0;
        const char* utf8 = PyUnicode_AsUTF8AndSize(value, &size);
        if (utf8 == nullptr) {
            PyErr_Clear();
            bad_value(repr_of(value) + " is not valid Unicode text (a lone surrogate)");
        }
        return {utf8, static_cast<std::size_t>(size)};
    }

    // A static field's value that only a missing property gives: None for
    // an object held by value, and 0 without a name for an enum or bit-flag
    // value written by name.
    bool only_when_absent(PyObject* value, const Field& field) const {
        if (field.kind() == Kind::Class) return value == Py_None && field.by_value();
        if (!by_name_ || (field.kind() != Kind::Enum && field.kind() != Kind::BitFlags)) return false;
        auto number = try_i64(value);
        if (PyBool_Check(value) || !number || *number != 0) return false;
        const walk::EnumOptions options(field.table(), field.def.type);
        if (!options.defined()) return true;
        return options.find([&](const EnumOption& option) {
                   return option.value.value == 0 && field.table().strings.resolve(option.name);
               }) == nullptr;
    }

    TypedInt enum_name_value(PyObject* v, std::string_view text, const walk::EnumOptions& options) const {
        if (auto value = options.value_named(text)) return *value;
        bad_value(repr_of(v) + " is not a value of the field's definition" + did_you_mean(text, options.names()));
    }

    // One flag name, or names joined by '|' (spaces around each allowed),
    // or "" for no flags.
    TypedInt flag_names_value(PyObject* v, std::string_view text, const walk::EnumOptions& options) const {
        if (auto value = options.value_named(text)) return *value;
        std::int64_t bits = 0;
        if (text.empty()) return TypedInt::make(options.kind(), bits);  // no flags, as the XML rendering shows 0
        for (std::string_view rest = text;;) {
            const std::size_t bar = rest.find('|');
            std::string_view part = rest.substr(0, bar);
            while (!part.empty() && (part.front() == ' ' || part.front() == '\t')) part.remove_prefix(1);
            while (!part.empty() && (part.back() == ' ' || part.back() == '\t')) part.remove_suffix(1);
            auto value = options.value_named(part);
            if (!value) {
                const std::vector<std::string_view> names = options.names();
                std::string message = repr_of(v) + " is not a value of the field's definition";
                if (text.find('|') == std::string_view::npos) bad_value(message + did_you_mean(text, names));
                message += " (";
                if (part.empty()) {
                    message += "an empty name";
                } else {
                    message += '\'';
                    message += part;
                    message += '\'';
                }
                message += " is not one of its flags";
                if (std::string close = close_names(part, names); !close.empty())
                    message += "; did you mean " + close + "?";
                bad_value(message + ")");
            }
            bits |= value->value;
            if (bar == std::string_view::npos) break;
            rest.remove_prefix(bar + 1);
        }
        return TypedInt::make(options.kind(), bits);
    }

    // --------------------------------------------------------- attributes

    // Every attribute of the object must be one the writer writes: a field
    // of its class (or the short name create_class gives a "prefix.m_full"
    // field) or __unknownfields__. Anything else is an edit that would be
    // lost.
    void check_attributes(PyObject* obj, const ObjectParts& parts) const {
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
            if (!is_written_attribute(dict, key, parts)) no_such_field(key, parts);
        }
    }

    bool is_written_attribute(PyObject* dict, PyObject* key, const ObjectParts& parts) const {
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
                stray(std::string(parts.class_name) + " has both '" + std::string(parts.names[i]) + "' and '" +
                      std::string(text) + "' for one field; '" + std::string(text) + "' would not be written");
            return true;
        }
        return false;
    }

    [[noreturn]] void no_such_field(PyObject* key, const ObjectParts& parts) const {
        std::string text = std::string(parts.class_name) + " has no field " + repr_of(key);
        if (PyUnicode_Check(key))
            if (auto name = convert_text(key)) {
                std::vector<std::string_view> names;
                for (std::size_t i = 0; i < parts.names.size(); ++i) {
                    if (parts.names[i].empty()) continue;
                    names.push_back(parts.names[i]);
                    if (auto prefix = full_field_prefix(parts.names[i])) names.push_back(*prefix);
                }
                text += did_you_mean(*name, names);
            }
        PyErr_Clear();
        stray(text + "; it would not be written");
    }

    // The properties the class does not define, as they were read.
    void unknown_properties(PyObject* obj, std::string_view class_name) {
        PyRef unknown = PyRef::steal(PyObject_GetAttrString(obj, "__unknownfields__"));
        if (!unknown) {
            if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw PythonErrorAlreadySet{};
            PyErr_Clear();
            return;
        }
        // Problems with the dict itself name it as the field.
        auto refuse = [&](PyObject* type, std::string text) {
            throw WriteProblem{type, std::move(text), "__unknownfields__", std::string(class_name)};
        };
        if (!PyDict_Check(unknown.get()))
            refuse(PyExc_TypeError, "expected dict, got " + type_name(unknown.get()));
        const ObjectExtras* extras = find_extras(obj);
        PyRef items = PyRef::steal(PyDict_Items(unknown.get()));  // a snapshot
        if (!items) throw PythonErrorAlreadySet{};
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); ++i) {
            PyObject* pair = PyList_GET_ITEM(items.get(), i);
            PyObject* key = PyTuple_GET_ITEM(pair, 0);
            PyObject* bytes = PyTuple_GET_ITEM(pair, 1);
            auto hash = try_u32(key);
            if (!hash) refuse(PyExc_ValueError, "the key " + repr_of(key) + " is not a 32-bit field hash");
            if (!PyBytes_Check(bytes)) refuse(PyExc_TypeError, "expected bytes, got " + type_name(bytes));
            std::optional<UnknownPropertyForm> form;
            if (extras != nullptr)
                for (const auto& [kept_hash, kept] : extras->unknown_forms)
                    if (kept_hash == *hash) form = kept;  // the last one read is the one the dict holds
            check(out_.unknown_property(*hash,
                                        {reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(bytes)),
                                         static_cast<std::size_t>(PyBytes_GET_SIZE(bytes))},
                                        form));
        }
    }

    ObjectEncoder& out_;
    bool by_name_;
    std::string_view root_class_;
    // The slots whose values are being written, outermost first.
    std::vector<const Slot*> open_;
    std::u16string units_;
    std::unordered_map<const ClassDef*, std::vector<FieldRole>> roles_;
    const ClassDef* roles_def_ = nullptr;  // the class last asked for, and its roles
    const std::vector<FieldRole>* last_roles_ = nullptr;
};

}  // namespace

std::optional<std::vector<std::uint8_t>> encode_object(PyObject* obj, std::uint32_t options) {
    BitWriter bits;
    ObjectEncoder encoder(bits, options);
    BinaryEmitter emitter(encoder);
    try {
        walk::ObjectWalk(emitter).root(obj);
    } catch (WriteProblem& problem) {
        if (problem.field_name.empty())
            PyErr_SetString(problem.type, problem.text.c_str());
        else
            PyErr_Format(problem.type, "field %s of %s: %s", problem.field_name.c_str(),
                         problem.class_name.c_str(), problem.text.c_str());
        return std::nullopt;
    }
    return std::move(bits.buffer());
}

}  // namespace zuclass::py

namespace zuclass::py {

std::string suggest_names(std::string_view word, const std::vector<std::string_view>& candidates) {
    return did_you_mean(word, candidates);
}

}  // namespace zuclass::py
