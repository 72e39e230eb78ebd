/*
 * Renders decoded objects as JSON or XML text, with the shared rules both renderings use for
 * unknown classes, builtin values and enum names. TextCache builds a ClassView once per class,
 * holding resolved names, escaped JSON keys, families and flags. It also keeps the option texts of
 * each enum definition. render_read picks the format. JsonRendering and XmlRendering then walk the
 * object tree recursively, and each object passes through enter for the depth and name checks.
 * When a class repeats a field name, JSON members are rendered apart through JsonMembers, so the
 * last field of a name fills that key's single slot.
 */
#include "core/text/object_text.hpp"

#include <algorithm>
#include <charconv>

#include "core/base/log.hpp"
#include "core/base/text.hpp"
#include "core/base/unicode.hpp"
#include "core/schema/field_flags.hpp"
#include "core/schema/field_kinds.hpp"

namespace zuclass {

// ------------------------------------------------------------ the rules

void write_unknown_class_json(JsonWriter& out, std::uint32_t class_id, std::span<const std::uint8_t> data) {
    // The marker key, the class id and the raw bytes, each byte one number in 0..255:
    // {"__unknown__": true, "__class__": 7, "data": [1, 2]}.
    out.begin_object();
    out.key("__unknown__");
    out.boolean(true);
    out.key("__class__");
    out.unsigned_integer(class_id);
    out.key("data");
    out.begin_array();
    for (const std::uint8_t byte : data) out.unsigned_integer(byte);
    out.end_array();
    out.end_object();
}

void write_builtin_json(JsonWriter& out, ValueTag tag, const std::uint8_t* raw, bool in_list) {
    // A UUniqueID is the one builtin written as a string; every other builtin becomes an object
    // with one member per component of its shape.
    if (tag == ValueTag::UUniqueID) return out.string(uuid_text(raw));
    const BuiltinShape& shape = builtin_row(tag)->shape;
    // Sizes inside containers are written with "w" and "h".
    static constexpr const char* kWidthHeight[] = {"w", "h"};
    const bool size = tag == ValueTag::SizeInt || tag == ValueTag::SizeUInt || tag == ValueTag::SizeFloat;
    const char* const* names = in_list && size ? kWidthHeight : shape.names;
    out.begin_object();
    for (int i = 0; i < shape.count; ++i) {
        out.key(names[i]);
        // Float components are written through f64, so they take double-width shortest digits
        // rather than float-width ones.
        if (shape.type == Kind::F32)
            out.f64(component_float(raw, i));
        else
            out.integer(component_int(shape.type, raw, i));
    }
    out.end_object();
}

void warn_unrendered_json(Kind kind, std::string_view field_name) {
    // Called for fields of the Skipped family; any kind there other than Unknown gets the
    // SerializePair/SerializeMap message.
    if (kind == Kind::Unknown)
        ZU_WARN(log::kJson, "Unknown value: Some(\"", field_name, "\") within class.");
    else
        ZU_WARN(log::kJson, "Cannot serialize SerializePair or SerializeMap types yet: ", field_name);
}

// Whether the XML rendering writes a field of this kind at all. Unknown and UUniqueID are left out
// with a warning; the two serialize kinds and QuorinNameIndices are left out silently.
bool xml_writes_kind(Kind kind, std::string_view field_name) {
    switch (kind) {
        case Kind::Unknown: ZU_WARN(log::kJson, "Field type unknown within class: ", field_name); return false;
        case Kind::SerializeMap:
        case Kind::SerializePair:
        case Kind::QuorinNameIndices: return false;
        case Kind::UUniqueID: ZU_WARN(log::kJson, "Not yet implemented xml serialization for UUniqueID"); return false;
        default: return true;
    }
}

std::string builtin_xml_text(ValueTag tag, const std::uint8_t* raw) {
    std::string text;
    if (tag == ValueTag::Color) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        // Eight uppercase hex digits with alpha first: stored bytes 10 20 30 FF give "FF102030".
        for (int i : {3, 0, 1, 2}) {  // alpha, red, green, blue
            text += kHex[raw[i] >> 4];
            text += kHex[raw[i] & 15];
        }
        return text;
    }
    const BuiltinShape& shape = builtin_row(tag)->shape;
    // Components are joined by ',' with no space, e.g. a three-component integer shape gives
    // "1,2,3".
    for (int i = 0; i < shape.count; ++i) {
        if (i > 0) text += ',';
        text += shape.type == Kind::F32 ? xml_float(component_float(raw, i))
                                        : std::to_string(component_int(shape.type, raw, i));
    }
    return text;
}

std::optional<std::string> xml_enum_number(const ClassTable& table, const FieldType& type, std::int64_t number,
                                           bool in_list) {
    // The set is looked up once for both branches; a non-BitFlags type without an option set gives
    // nothing.
    const std::optional<OptionSet> set = option_set(table, type);
    if (type.kind != Kind::BitFlags) {
        // The first literal option of that value, compared as stored.
        if (set)
            for (const EnumOption& option : *set->options)
                if (option.exclusion == 0 && option.value.value == number)
                    return std::string(table.strings.resolve_or_empty(option.name));
        return std::nullopt;
    }
    if (!set) {
        if (in_list) ZU_WARN(log::kJson, "Attempted to find a bitflag enum with no data: ", type.first);
        return std::nullopt;
    }
    // Every literal option all of whose bits the number has (one of value
    // 0 among them), in definition order.
    const auto bits = static_cast<std::uint64_t>(number);
    std::string text;
    for (const EnumOption& option : *set->options) {
        const auto m = static_cast<std::uint64_t>(option.value.value);
        if (option.exclusion != 0 || (bits & m) != m) continue;
        // An option whose name does not resolve is warned about and skipped; the separator test on
        // text keeps the '|' signs between written names only.
        auto name = table.strings.resolve(option.name);
        if (!name) {
            ZU_WARN(log::kJson, "Unexpected value: Value(", int_kind_name(option.value.kind), "(", option.value.value,
                    ")) within enum");
            continue;
        }
        if (!text.empty()) text += '|';
        text += *name;
    }
    return text;
}

// A None item of a list of objects held by value, which both renderings
// leave out.
static void warn_none_in_object_list() {
    ZU_WARN(log::kJson, "Unexpected value: Ok('None')(<class 'NoneType'>) within class vector");
}

void warn_bytes_in_xml() { ZU_WARN(log::kJson, "String data is not a valid UTF-8 string, skipping for now"); }

// A linear search. A key seen before keeps its first position but takes the new text, so the last
// field of a repeated name wins.
void JsonMembers::put(std::string_view key, std::string text) {
    for (auto& member : members_)
        if (member.first == key) {
            member.second = std::move(text);
            return;
        }
    members_.emplace_back(std::string(key), std::move(text));
}

// Each member starts in a fresh buffer with its own writer at the object's layout and depth, so
// nested lines indent as if written in place. That writer has no open container, so the member's
// value takes no comma.
JsonWriter& JsonMembers::begin() {
    text_ = TextBuffer();
    member_out_.emplace(object_out_->layout(), text_, object_out_->depth());
    return *member_out_;
}

// Stores the member's text under its key and hands back the object's writer until the next begin.
JsonWriter& JsonMembers::end(std::string_view key) {
    put(key, std::string(text_.view()));
    return *object_out_;
}

// Writes the collected members in first-seen order, each text spliced in unchanged through raw.
JsonWriter& JsonMembers::finish() {
    for (const auto& [key, text] : members_) {
        object_out_->key(key);
        object_out_->raw(text);
    }
    return *object_out_;
}

// ------------------------------------------------------------ the cache

namespace {

std::string json_string(std::string_view text) {
    TextBuffer out;
    append_json_string(out, text);
    return std::string(out.view());
}

}  // namespace

// Resolves a class's fields once. A class is repeated when a name occurs twice or a field is named
// "__class__", which collides with the key the class name takes; last maps each name to its final
// index.
ClassView TextCache::make_view(const ClassDef& def) {
    ClassView view;
    view.class_name = table_.strings.resolve(def.name);
    view.fields.resize(def.fields.size());
    std::unordered_map<std::string_view, std::uint32_t> last;  // of each name
    for (std::uint32_t i = 0; i < def.fields.size(); ++i) {
        const FieldDef& field = def.fields[i];
        FieldView& f = view.fields[i];
        const auto name = table_.strings.resolve(field.name);
        f.name = name.value_or(std::string_view());
        f.json_key = json_string(f.name);
        f.type = field.type;
        f.family = kind_row(field.type.kind).family;
        f.list = field.container != Container::Static;
        f.by_value = field.storage == MemoryStorage::Plain;
        f.saved = (field.flags & flag_bits::kSave) != 0;
        // Each field shows its own value unless the second pass redirects it.
        f.shown = i;
        if (const auto set = option_set(table_, field.type)) f.options = &options_of(set->definition, *set->options);
        // A nameless field keeps an empty name and key; enter rejects any object of such a class
        // before it is rendered.
        if (!name) {
            view.nameless = true;
            continue;
        }
        if (*name == "__unknownfields__" || find_utf8_error(*name)) view.native = false;
        if (*name == "__class__") view.repeated = true;
        auto [at, fresh] = last.try_emplace(*name, i);
        if (!fresh) {
            view.repeated = true;
            at->second = i;
        }
    }
    // Runs only for repeated classes: every field of a name reads the value of that name's last
    // field. With fields a, b, a at 0..2, both a's show 2 and b shows 1. Differing type, container
    // or storage among them clears native.
    for (std::uint32_t i = 0; view.repeated && i < def.fields.size(); ++i) {
        if (!table_.strings.resolve(def.fields[i].name)) continue;
        FieldView& f = view.fields[i];
        f.shown = last[f.name];
        const FieldDef& own = def.fields[i];
        const FieldDef& shown = def.fields[f.shown];
        if (!(own.type == shown.type) || own.container != shown.container || own.storage != shown.storage)
            view.native = false;
    }
    return view;
}

const ClassView& TextCache::view(const ClassDef& def) {
    // A one-entry memo for runs of objects of one class spares the map lookup; views are keyed by
    // the definition's address.
    if (&def == last_def_) return *last_view_;
    auto it = views_.find(&def);
    if (it == views_.end()) it = views_.emplace(&def, make_view(def)).first;
    last_def_ = &def;
    last_view_ = &it->second;
    return it->second;
}

const OptionTexts& TextCache::options_of(const void* definition, const std::vector<EnumOption>& options) {
    // Built once per option definition. Options with an exclusion or an unresolvable name are
    // dropped, invalid UTF-8 is replaced lossily, and the JSON form is escaped in advance.
    auto [it, fresh] = options_.try_emplace(definition);
    OptionTexts& texts = it->second;
    if (!fresh) return texts;
    texts.definition = definition;
    for (const EnumOption& option : options) {
        if (option.exclusion != 0) continue;
        const auto name = table_.strings.resolve(option.name);
        if (!name) continue;
        std::string text = find_utf8_error(*name) ? utf8_lossy(*name) : std::string(*name);
        std::string json = json_string(text);
        texts.named.emplace_back(option.value, OptionText{std::move(text), std::move(json)});
    }
    return texts;
}

const OptionText* TextCache::option(const Value& value, const OptionTexts* field) {
    // A value with no definition has no option name, so callers fall back to the number.
    if (value.definition == nullptr) return nullptr;
    // The field's precomputed texts serve when the value shares their definition; otherwise the
    // value's own definition is looked up, or built on first use.
    const OptionTexts& texts = field != nullptr && field->definition == value.definition
                                   ? *field
                                   : options_of(value.definition, *value.options());
    // As option_name finds it: the first of them equal to the value.
    const TypedInt typed = value.typed();
    for (const auto& [option_value, text] : texts.named)
        if (option_value == typed) return &text;
    return nullptr;
}

// ------------------------------------------------ decoded objects as text

namespace {

[[noreturn]] void too_deep() { throw ObjectTextError(ObjectTextError::Reason::TooDeep, "object nesting too deep"); }
[[noreturn]] void internal(const char* message) {
    throw ObjectTextError(ObjectTextError::Reason::Internal, message);
}
[[noreturn]] void unexpected_value() { internal("a decoded value does not fit its field"); }

// The checks every object passes before it is written: the walk's depth
// (the root at 0) and its class's name.
const ClassView& enter(const ObjectData& obj, int& depth, TextCache& cache) {
    // The depth counts enclosing objects before the increment, so an object with kMaxNesting
    // ancestors passes and one level deeper throws TooDeep.
    if (depth > kMaxNesting) too_deep();
    ++depth;
    const ClassView& view = cache.view(*obj.def);
    if (!view.class_name) internal("the object's class has no name in the class table");
    // (A read fails on a class with a nameless field before it is rendered.)
    if (view.nameless) internal("a field has no name in the class table");
    return view;
}

class JsonRendering {
public:
    JsonRendering(JsonWriter& out, TextCache& cache) : out_(&out), cache_(cache) {}

    void object(const ObjectData& obj) {
        const ClassView& view = enter(obj, depth_, cache_);
        out_->begin_object();
        // Without repeated names, members go straight to the writer, with "__class__" first.
        if (!view.repeated) {
            out_->key("__class__");
            out_->string(*view.class_name);
            for (const FieldView& f : view.fields) {
                out_->quoted_key(f.json_key);
                field(obj, f);
            }
        } else {
            // With repeated names, "__class__" is seeded first. Each field then renders into its
            // own buffer by swapping out_, so nested calls write there too. A field named
            // "__class__" replaces the class text in that first slot.
            JsonMembers members(*out_);
            TextBuffer class_text;
            append_json_string(class_text, *view.class_name);
            members.put("__class__", std::string(class_text.view()));
            for (const FieldView& f : view.fields) {
                out_ = &members.begin();
                field(obj, f);
                out_ = &members.end(f.name);
            }
            members.finish();
        }
        out_->end_object();
        --depth_;  // a failure abandons the rendering, depth and all
    }

private:
    void field(const ObjectData& obj, const FieldView& f) {
        // A Skipped kind still takes its key, with null as the value.
        if (f.family == KindFamily::Skipped) {
            warn_unrendered_json(f.type.kind, f.name);
            return out_->null();
        }
        // This reads shown, not the field's own index, so a repeated name writes its last field's
        // value.
        const Value& v = obj.values[f.shown];
        if (!f.list) return value(f, v, false);
        // A list field is always an array, "[]" when empty, and each item is rendered as in a
        // list.
        out_->begin_array();
        for (const Value& item : v.list) value(f, item, true);
        out_->end_array();
    }

    void value(const FieldView& f, const Value& v, bool in_list) {
        // Dispatch is by family; a tag that does not fit the family breaks out to
        // unexpected_value, which throws Internal.
        switch (f.family) {
            case KindFamily::Object:
                switch (v.tag) {
                    case ValueTag::Object: return object(*v.object);
                    case ValueTag::UnknownClass:
                        return write_unknown_class_json(*out_, v.unknown->class_id, v.unknown->bytes);
                    case ValueTag::None:
                        // A null item of a by-value list is left out.
                        if (!in_list || !f.by_value) return out_->null();
                        warn_none_in_object_list();
                        return;
                    default: break;
                }
                break;
            case KindFamily::Text:
                if (v.tag == ValueTag::String) return out_->string(v.text);
                if (v.tag == ValueTag::Bytes) {
                    out_->begin_array();
                    // Text held as Bytes becomes an array of byte numbers instead of a string.
                    for (char c : v.text) out_->unsigned_integer(static_cast<unsigned char>(c));
                    return out_->end_array();
                }
                break;
            case KindFamily::Enumerated:
                switch (v.tag) {
                    case ValueTag::Enum:
                    case ValueTag::BitFlags:
                        // The option's JSON is escaped in the cache, so it goes in raw; a value
                        // without a name is written as its typed number.
                        if (const OptionText* option = cache_.option(v, f.options)) return out_->raw(option->json);
                        return out_->integer(v.typed().value);
                    case ValueTag::I32: return out_->integer(static_cast<std::int64_t>(v.bits));
                    case ValueTag::String: return out_->string(v.text);
                    default: break;
                }
                break;
            default: return scalar(f.type.kind, v, in_list);
        }
        unexpected_value();
    }

    void scalar(Kind kind, const Value& v, bool in_list) {
        const KindRow& row = kind_row(kind);
        // The tag must be the one the kind's row gives, or Internal is thrown.
        if (v.tag != row.tag) unexpected_value();
        switch (row.family) {
            case KindFamily::Real:
                // An F32 is narrowed to float first, then written with double-width digits: 0.1f
                // prints as 0.10000000149011612.
                return out_->f64(kind == Kind::F32 ? static_cast<double>(static_cast<float>(v.real)) : v.real);
            case KindFamily::Bool: return out_->boolean(v.bits != 0);
            case KindFamily::WideText: return out_->string(v.text);
            case KindFamily::Builtin: return write_builtin_json(*out_, v.tag, v.raw, in_list);
            case KindFamily::Integer:
                // Signed kinds reinterpret the stored bits as int64; unsigned kinds write them as
                // they are.
                if (row.is_signed) return out_->integer(static_cast<std::int64_t>(v.bits));
                return out_->unsigned_integer(v.bits);
            default: unexpected_value();
        }
    }

    JsonWriter* out_;  // the object's writer, or the member's being rendered apart
    TextCache& cache_;
    int depth_ = 0;
};

class XmlRendering {
public:
    XmlRendering(XmlWriter& out, TextCache& cache) : out_(out), cache_(cache) {}

    // A nested object stands inside its field's element.
    void object(const ObjectData& obj, const FieldView* holder) {
        const ClassView& view = enter(obj, depth_, cache_);
        // Only fields with the save flag are written. A nested object sits inside an element named
        // after its field; the root has no such element.
        if (holder != nullptr) out_.open(holder->name);
        out_.open("Class", "Name", *view.class_name);
        for (const FieldView& f : view.fields)
            if (f.saved) field(obj, f);
        out_.close();
        if (holder != nullptr) out_.close();
        --depth_;
    }

private:
    void field(const ObjectData& obj, const FieldView& f) {
        if (!xml_writes_kind(f.type.kind, f.name)) return;
        const Value& v = obj.values[f.shown];
        if (!f.list) return value(f, v, false);
        // A list writes one element per item with no wrapping element, so an empty list writes
        // nothing.
        for (const Value& item : v.list) value(f, item, true);
    }

    void value(const FieldView& f, const Value& v, bool in_list) {
        switch (f.family) {
            case KindFamily::Object:
                switch (v.tag) {
                    case ValueTag::Object: return object(*v.object, &f);
                    // An unknown class leaves only an empty element of the field's name.
                    case ValueTag::UnknownClass: return out_.empty_element(f.name);
                    case ValueTag::None:
                        // Left out of a single value; an empty element in a
                        // list of pointers.
                        if (!in_list) return;
                        if (!f.by_value) return out_.empty_element(f.name);
                        warn_none_in_object_list();
                        return;
                    default: break;
                }
                break;
            case KindFamily::Text:
                if (v.tag == ValueTag::String) return text(f.name, v.text);
                // Text held as Bytes is skipped with a warning.
                if (v.tag == ValueTag::Bytes) return warn_bytes_in_xml();
                break;
            case KindFamily::Enumerated:
                switch (v.tag) {
                    case ValueTag::Enum:
                    case ValueTag::BitFlags:
                        if (const OptionText* option = cache_.option(v, f.options))
                            return out_.element(f.name, option->text);
                        // A value without a cached name goes through xml_enum_number; when that
                        // gives nothing, the element is left out.
                        return number(f, v.typed().value, in_list);
                    case ValueTag::I32: return number(f, static_cast<std::int64_t>(v.bits), in_list);
                    case ValueTag::String: return out_.element(f.name, v.text);
                    default: break;
                }
                break;
            default: return scalar(f.type.kind, f.name, v);
        }
        unexpected_value();
    }

    // Only a String's or a WString's text can be empty: it is written
    // self-closing.
    void text(std::string_view name, std::string_view content) {
        if (content.empty()) return out_.empty_element(name);
        out_.element(name, content);
    }

    void number(const FieldView& f, std::int64_t n, bool in_list) {
        if (auto text = xml_enum_number(cache_.table(), f.type, n, in_list)) out_.element(f.name, *text);
    }

    void scalar(Kind kind, std::string_view name, const Value& v) {
        const KindRow& row = kind_row(kind);
        if (v.tag != row.tag) unexpected_value();
        switch (row.family) {
            case KindFamily::Real:
                return out_.element(name,
                                    kind == Kind::F32 ? xml_float(static_cast<float>(v.real)) : xml_float(v.real));
            // Booleans are written as "1" or "0".
            case KindFamily::Bool: return out_.element(name, v.bits != 0 ? "1" : "0");
            case KindFamily::WideText: return text(name, v.text);
            case KindFamily::Builtin: return out_.element(name, builtin_xml_text(v.tag, v.raw));
            case KindFamily::Integer: {
                char digits[32];
                char* end = digits;
                // A Gid gets the "GID:" prefix, e.g. 42 gives "GID:42"; 32 bytes fit the prefix
                // and any 64-bit number.
                if (kind == Kind::Gid) end = std::copy_n("GID:", 4, end);
                end = row.is_signed ? std::to_chars(end, digits + sizeof digits, static_cast<std::int64_t>(v.bits)).ptr
                                    : std::to_chars(end, digits + sizeof digits, v.bits).ptr;
                return out_.element(name, std::string_view(digits, static_cast<std::size_t>(end - digits)));
            }
            default: unexpected_value();
        }
    }

    XmlWriter& out_;
    TextCache& cache_;
    int depth_ = 0;
};

}  // namespace

TextBuffer render_read(const ReadResult& root, TextCache& cache, TextFormat format) {
    if (format == TextFormat::Xml) {
        // An unknown root in XML is a single self-closing element carrying the class id in Name.
        if (root.kind == RootKind::UnknownClass) {
            TextBuffer text;
            text.append(str_cat("<Class Name=\"", root.unknown.class_id, "\" Unknown=\"true\"/>"));
            return text;
        }
        XmlWriter out;
        // A known root is wrapped in an Objects element and has no holder field.
        out.open("Objects");
        XmlRendering(out, cache).object(root.object, nullptr);
        out.close();
        return std::move(out.result());
    }
    TextBuffer text;
    // TextFormat::Json is pretty; every other non-XML format is compact.
    JsonWriter out(format == TextFormat::Json ? JsonWriter::Layout::Pretty : JsonWriter::Layout::Compact, text);
    if (root.kind == RootKind::UnknownClass)
        write_unknown_class_json(out, root.unknown.class_id, root.unknown.bytes);
    else
        JsonRendering(out, cache).object(root.object);
    return text;
}

}  // namespace zuclass
