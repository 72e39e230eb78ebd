#include "core/schema/field_type.hpp"

#include <array>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/schema/field_kinds.hpp"
#include "core/base/text.hpp"
#include "core/base/unicode.hpp"

namespace zuclass {

namespace {

struct ExactName {
    std::string_view name;
    FieldType type;
};

FieldType t(Kind k, std::uint32_t first = 0) { return FieldType::of(k, first); }

const std::vector<ExactName>& exact_names() {
    static const std::vector<ExactName> names = [] {
        std::vector<ExactName> v = {
            {"u8", t(Kind::U8)}, {"s8", t(Kind::I8)}, {"char", t(Kind::I8)},
            {"unsigned char", t(Kind::U8)}, {"u16", t(Kind::U16)}, {"s16", t(Kind::I16)},
            {"short", t(Kind::I16)}, {"unsigned short", t(Kind::U16)}, {"wchar_t", t(Kind::U16)},
            {"u32", t(Kind::U32)}, {"ul32", t(Kind::U32)}, {"unsigned int", t(Kind::U32)},
            {"unsigned long", t(Kind::U32)}, {"s32", t(Kind::I32)}, {"sl32", t(Kind::I32)},
            {"int", t(Kind::I32)}, {"long", t(Kind::I32)}, {"u64", t(Kind::U64)},
            {"unsigned __int64", t(Kind::U64)}, {"s64", t(Kind::I64)}, {"__int64", t(Kind::I64)},
            {"f32", t(Kind::F32)}, {"float", t(Kind::F32)}, {"f64", t(Kind::F64)},
            {"double", t(Kind::F64)}, {"bool", t(Kind::Bool)}, {"std::string", t(Kind::String)},
            {"std::wstring", t(Kind::WString)}, {"gid", t(Kind::Gid)},
            {"s24", t(Kind::BitInt, 24)}, {"u24", t(Kind::BitInt, 24)},
            {"bf4", t(Kind::Unknown)}, {"bf8", t(Kind::Unknown)}, {"buf4", t(Kind::Unknown)},
            {"buf8", t(Kind::Unknown)}, {"bf16", t(Kind::Unknown)}, {"buf16", t(Kind::Unknown)},
            {"class Vector3D", t(Kind::Vector3D)}, {"class Point<float>", t(Kind::PointFloat)},
            {"class Point<int>", t(Kind::PointInt)},
            {"class Point<unsigned int>", t(Kind::PointUInt)},
            {"class Rect<float>", t(Kind::RectFloat)}, {"class Rect<int>", t(Kind::RectInt)},
            {"class Rect<unsigned int>", t(Kind::RectUInt)}, {"class Size<int>", t(Kind::SizeInt)},
            {"class Size<float>", t(Kind::SizeFloat)},
            {"class Size<unsigned int>", t(Kind::SizeUInt)},
            {"class Matrix3x3", t(Kind::Matrix3x3)}, {"class UUniqueID", t(Kind::UUniqueID)},
            {"class Color", t(Kind::Color)}, {"class Euler", t(Kind::Unknown)},
            {"class Quaternion", t(Kind::Unknown)},
            {"QuorinNameIndices", t(Kind::QuorinNameIndices)},
        };
        static const char* const kBi[] = {"bi1", "bi2", "bi3", "bi4", "bi5", "bi6", "bi7"};
        static const char* const kBui[] = {"bui1", "bui2", "bui3", "bui4", "bui5", "bui6", "bui7"};
        for (std::uint32_t bits = 1; bits <= 7; ++bits) {
            v.push_back({kBi[bits - 1], t(Kind::BitInt, bits)});
            v.push_back({kBui[bits - 1], t(Kind::BitInt, bits)});
        }
        return v;
    }();
    return names;
}

// "SerializeMap<A, B>": the text between the byte after the word and the
// last byte, split at ',' into exactly two trimmed parts.
std::optional<FieldType> template_pair(std::string_view name, std::size_t word_length, Kind kind,
                                       Edition edition) {
    if (name.size() < word_length + 2) return std::nullopt;
    std::string_view inner = name.substr(word_length + 1, name.size() - word_length - 2);
    const auto comma = inner.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    std::string_view first = inner.substr(0, comma);
    std::string_view second = inner.substr(comma + 1);
    if (second.find(',') != std::string_view::npos) return std::nullopt;
    return FieldType::of(kind, edition_hash(edition, trim_unicode_space(first)),
                         edition_hash(edition, trim_unicode_space(second)));
}

}  // namespace

std::string_view kind_name(Kind kind) noexcept { return kind_row(kind).name; }

int payload_count(Kind kind) noexcept {
    switch (kind) {
        case Kind::BitInt:
        case Kind::Enum:
        case Kind::BitFlags:
        case Kind::Class: return 1;
        case Kind::SerializeMap:
        case Kind::SerializePair: return 2;
        default: return 0;
    }
}

std::string to_string(const FieldType& type) {
    std::string text(kind_name(type.kind));
    switch (payload_count(type.kind)) {
        case 1: return str_cat(text, '(', type.first, ')');
        case 2: return str_cat(text, '(', type.first, ", ", type.second, ')');
        default: return text;
    }
}

std::uint8_t file_type_id(Kind kind) noexcept { return kind_row(kind).file_id; }

std::optional<Kind> kind_from_file_id(std::uint8_t id) noexcept { return kind_of_file_id(id); }

std::optional<FieldType> field_type_from_name(std::string_view name, Edition edition) {
    static const std::unordered_map<std::string_view, FieldType> exact = [] {
        std::unordered_map<std::string_view, FieldType> map;
        for (const auto& entry : exact_names()) map.emplace(entry.name, entry.type);
        return map;
    }();
    if (auto it = exact.find(name); it != exact.end()) return it->second;
    if (name.starts_with("SerializePair")) return template_pair(name, 13, Kind::SerializePair, edition);
    if (name.starts_with("SerializeMap")) return template_pair(name, 12, Kind::SerializeMap, edition);
    if (name.starts_with("class ") || name.starts_with("struct "))
        return FieldType::of(Kind::Class, edition_hash(edition, name));
    if (name.starts_with("enum ")) return FieldType::of(Kind::Enum, edition_hash(edition, name));
    return std::nullopt;
}

}  // namespace zuclass
