/*
 * Builds the values a decoded object starts from and deep-copies them. make_initial_object asks
 * initial_value for one Value per field, in the class's field order; each value comes from the
 * field's declared default when own_default accepts it, and from zeros, an empty List or None
 * otherwise. InitialObjects keeps one built object per ClassDef and hands out clones of it,
 * logging again the warnings that building it would log. clone and ObjectData::clone share
 * copy_into, which recurses through nested objects and list items.
 */
#include "core/objects/value.hpp"

#include "core/schema/field_kinds.hpp"
#include "core/base/log.hpp"

namespace zuclass {

// A default is used only when its stored variant is the one the kind table names for this field
// kind; a default of any other variant, or a kind with no default variant, gives nullptr.
const DefaultValue* own_default(const FieldDef& field) noexcept {
    if (!field.default_value) return nullptr;
    const auto own = kind_row(field.type.kind).default_kind;
    return own && *own == field.default_value->kind ? &*field.default_value : nullptr;
}

std::optional<std::string_view> option_name(const std::vector<EnumOption>& options, const TypedInt& value,
                                            const ClassTable& table) {
    for (const EnumOption& option : options) {
        // Options with a non-zero exclusion are skipped; a matching option whose name fails to
        // resolve does not end the search, so a later match with the same value can still supply
        // the name.
        if (option.exclusion != 0 || !(option.value == value)) continue;
        if (auto name = table.strings.resolve(option.name)) return name;
    }
    return std::nullopt;
}

namespace {

// A copy into a new value (most values are plain: no text, nothing held).
void copy_into(Value& v, const Value& from) {
    v.tag = from.tag;
    v.int_kind = from.int_kind;
    std::memcpy(v.raw, from.raw, sizeof v.raw);
    v.definition = from.definition;
    if (!from.text.empty()) v.text = from.text;
    // The nested object is copied through ObjectData::clone, which calls copy_into again, so the
    // whole tree is copied and nothing is shared with the source.
    if (from.object) v.object = std::make_unique<ObjectData>(from.object->clone());
    if (from.unknown) v.unknown = std::make_unique<UnknownClassData>(*from.unknown);
    if (!from.list.empty()) {
        v.list.resize(from.list.size());
        for (std::size_t i = 0; i < from.list.size(); ++i) copy_into(v.list[i], from.list[i]);
    }
}

}  // namespace

Value Value::clone() const {
    Value v;
    copy_into(v, *this);
    return v;
}

ObjectData ObjectData::clone() const {
    ObjectData copy;
    copy.def = def;
    copy.values.resize(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) copy_into(copy.values[i], values[i]);
    copy.unknown_fields = unknown_fields;
    return copy;
}

namespace {

bool single_of_unknown_kind(const FieldDef& field) {
    return field.container == Container::Static && field.type.kind == Kind::Unknown;
}

void warn_unknown_kind(const FieldDef& field, const ClassTable& table) {
    ZU_WARN(log::kDeserialize, "Found a unknown field type with name: ", table.strings.resolve_or_empty(field.name));
}

}  // namespace

Value initial_value(const FieldDef& field, const ClassTable& table) {
    // Any container field starts as an empty List, whatever default it declares, and never reaches
    // the unknown-kind warning below.
    if (field.container != Container::Static) {
        Value v;
        v.tag = ValueTag::List;
        return v;
    }
    const DefaultValue* declared = own_default(field);
    const KindRow& row = kind_row(field.type.kind);
    switch (row.family) {
        case KindFamily::Integer:
        case KindFamily::Bool: return Value::integer(row.tag, declared ? declared->integer : 0);
        case KindFamily::Real: return Value::floating(row.tag, declared ? declared->real : 0.0);
        case KindFamily::Text:
        case KindFamily::WideText: return Value::text_value(row.tag, declared ? declared->text : std::string());
        case KindFamily::Builtin: {
            Value v;
            v.tag = row.tag;
            // Copies only the kind's component size from the declared bytes; the rest of `raw`
            // stays zero from the constructor.
            if (declared) std::memcpy(v.raw, declared->raw.data(), row.bytes);
            return v;
        }
        case KindFamily::Enumerated:
            // The number is zero of the definition's kind until the stream sets it.
            if (const auto set = option_set(table, field.type)) {
                Value v = Value::integer(row.tag, 0);
                v.int_kind = set->kind;
                v.definition = set->definition;
                return v;
            }
            // With no option set for the type, the value is a plain I32 zero with no definition,
            // so options() on it returns nullptr.
            return Value::integer(ValueTag::I32, 0);
        case KindFamily::Object: return Value::none();
        // Skipped kinds fall out of the switch to None; only Kind::Unknown also logs.
        case KindFamily::Skipped: break;
    }
    if (field.type.kind == Kind::Unknown) warn_unknown_kind(field, table);
    return Value::none();
}

ObjectData make_initial_object(const ClassDef& def, const ClassTable& table) {
    ObjectData object;
    object.def = &def;
    object.values.reserve(def.fields.size());
    for (const FieldDef& field : def.fields) object.values.push_back(initial_value(field, table));
    return object;
}

ObjectData InitialObjects::make(const ClassDef& def, const ClassTable& table) {
    // The hash lookup is skipped while objects of the same class arrive one after another; `last_`
    // points into `made_`, and unordered_map keeps element addresses through later inserts, so it
    // stays valid.
    if (&def != last_def_) {
        auto it = made_.find(&def);
        // On a class's first object, building it already logged its warnings, so that object is
        // returned as built and a clone is stored; `last_def_` is left alone, so the class's next
        // object goes through the lookup once.
        if (it == made_.end()) {
            ObjectData initial = make_initial_object(def, table);
            bool warns = false;
            // Matches the fields for which initial_value logs, a single field of unknown kind, so
            // a cached copy logs the same warnings.
            for (const FieldDef& field : def.fields) warns = warns || single_of_unknown_kind(field);
            made_.emplace(&def, Made{initial.clone(), warns});
            return initial;
        }
        last_def_ = &def;
        last_ = &it->second;
    }
    if (last_->warns)
        for (const FieldDef& field : def.fields)
            if (single_of_unknown_kind(field)) warn_unknown_kind(field, table);
    return last_->initial.clone();
}

}  // namespace zuclass
