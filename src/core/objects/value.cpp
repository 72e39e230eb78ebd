#include "core/objects/value.hpp"

#include "core/schema/field_kinds.hpp"
#include "core/base/log.hpp"

namespace zuclass {

const DefaultValue* own_default(const FieldDef& field) noexcept {
    if (!field.default_value) return nullptr;
    const auto own = kind_row(field.type.kind).default_kind;
    return own && *own == field.default_value->kind ? &*field.default_value : nullptr;
}

std::optional<std::string_view> option_name(const std::vector<EnumOption>& options, const TypedInt& value,
                                            const ClassTable& table) {
    for (const EnumOption& option : options) {
        if (option.exclusion != 0 || !(option.value == value)) continue;
        if (auto name = table.strings.resolve(option.name)) return name;
    }
    return std::nullopt;
}

namespace {

ValueTag scalar_tag(Kind kind) {
    switch (kind) {
        case Kind::U8: return ValueTag::U8;
        case Kind::I8: return ValueTag::I8;
        case Kind::U16: return ValueTag::U16;
        case Kind::I16: return ValueTag::I16;
        case Kind::U32: return ValueTag::U32;
        case Kind::I32: return ValueTag::I32;
        case Kind::U64:
        case Kind::Gid:
        case Kind::BitInt: return ValueTag::U64;
        case Kind::I64: return ValueTag::I64;
        case Kind::Bool: return ValueTag::Bool;
        default: return ValueTag::None;
    }
}

}  // namespace

Value initial_value(const FieldDef& field, const ClassTable& table) {
    if (field.container != Container::Static) {
        Value v;
        v.tag = ValueTag::List;
        return v;
    }
    const DefaultValue* declared = own_default(field);
    switch (field.type.kind) {
        case Kind::U8:
        case Kind::I8:
        case Kind::U16:
        case Kind::I16:
        case Kind::U32:
        case Kind::I32:
        case Kind::U64:
        case Kind::I64:
        case Kind::Bool:
        case Kind::Gid:
        case Kind::BitInt: return Value::integer(scalar_tag(field.type.kind), declared ? declared->integer : 0);
        case Kind::F32: return Value::floating(ValueTag::F32, declared ? declared->real : 0.0);
        case Kind::F64: return Value::floating(ValueTag::F64, declared ? declared->real : 0.0);
        case Kind::String: return Value::text_value(ValueTag::String, declared ? declared->text : std::string());
        case Kind::WString: return Value::text_value(ValueTag::WString, declared ? declared->text : std::string());
        case Kind::Enum:
            if (const EnumDef* def = table.find_enum(field.type.first)) {
                Value v = Value::integer(ValueTag::Enum, 0);
                v.int_kind = def->kind.kind;
                v.definition = def;
                return v;
            }
            return Value::integer(ValueTag::I32, 0);
        case Kind::BitFlags:
            if (const BitFlagsDef* def = table.bit_flags_at(field.type.first).get()) {
                Value v = Value::integer(ValueTag::BitFlags, 0);
                v.int_kind = def->kind.kind;
                v.definition = def;
                return v;
            }
            return Value::integer(ValueTag::I32, 0);
        case Kind::Class:
        case Kind::SerializeMap:
        case Kind::SerializePair:
        case Kind::QuorinNameIndices: return Value::none();
        default:
            if (auto tag = builtin_tag(field.type.kind)) {
                Value v;
                v.tag = *tag;
                if (declared) std::memcpy(v.raw, declared->raw.data(), builtin_size(*tag));
                return v;
            }
            ZU_WARN(log::kDeserialize, "Found a unknown field type with name: ", table.strings.resolve_or_empty(field.name));
            return Value::none();
    }
}

ObjectData make_initial_object(const ClassDef& def, const ClassTable& table) {
    ObjectData object;
    object.def = &def;
    object.values.reserve(def.fields.size());
    for (const FieldDef& field : def.fields) object.values.push_back(initial_value(field, table));
    return object;
}

}  // namespace zuclass
