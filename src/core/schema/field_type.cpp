#include "core/schema/field_type.hpp"

#include <array>
#include <unordered_map>

#include "core/schema/field_kinds.hpp"
#include "core/base/text.hpp"
#include "core/base/unicode.hpp"

namespace zuclass {

namespace {

// The next name of a '|'-separated list, taken off its front.
std::string_view next_listed(std::string_view& list) {
    const auto bar = list.find('|');
    const std::string_view item = list.substr(0, bar);
    list.remove_prefix(bar == std::string_view::npos ? list.size() : bar + 1);
    return item;
}

// The names that give a type without looking further: the kinds' own, and
// the bit integers', whose names carry the bit count. Neither family of bit
// integers has an 8-bit name, and "s24" is as unsigned as "u24".
const std::unordered_map<std::string_view, FieldType>& exact_names() {
    static const std::unordered_map<std::string_view, FieldType> names = [] {
        std::unordered_map<std::string_view, FieldType> map;
        for (const KindRow& row : kind_rows())
            for (std::string_view list = row.type_names; !list.empty();)
                map.emplace(next_listed(list), FieldType::of(row.kind));
        static const char* const kBi[] = {"bi1", "bi2", "bi3", "bi4", "bi5", "bi6", "bi7"};
        static const char* const kBui[] = {"bui1", "bui2", "bui3", "bui4", "bui5", "bui6", "bui7"};
        for (std::uint32_t bits = 1; bits <= 7; ++bits) {
            map.emplace(kBi[bits - 1], FieldType::of(Kind::BitInt, bits));
            map.emplace(kBui[bits - 1], FieldType::of(Kind::BitInt, bits));
        }
        map.emplace("s24", FieldType::of(Kind::BitInt, 24));
        map.emplace("u24", FieldType::of(Kind::BitInt, 24));
        return map;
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

constexpr std::array<std::int8_t, 256> kKindOfFileId = [] {
    std::array<std::int8_t, 256> out{};
    out.fill(-1);
    for (const KindRow& row : kind_rows()) out[row.file_id] = static_cast<std::int8_t>(row.kind);
    return out;
}();

}  // namespace

std::string_view kind_name(Kind kind) noexcept { return kind_row(kind).name; }

int payload_count(Kind kind) noexcept { return kind_row(kind).payload.count; }

std::string to_string(const FieldType& type) {
    std::string text(kind_name(type.kind));
    switch (payload_count(type.kind)) {
        case 1: return str_cat(text, '(', type.first, ')');
        case 2: return str_cat(text, '(', type.first, ", ", type.second, ')');
        default: return text;
    }
}

std::uint8_t file_type_id(Kind kind) noexcept { return kind_row(kind).file_id; }

std::optional<Kind> kind_from_file_id(std::uint8_t id) noexcept {
    const std::int8_t kind = kKindOfFileId[id];
    if (kind < 0) return std::nullopt;
    return static_cast<Kind>(kind);
}

std::optional<FieldType> field_type_from_name(std::string_view name, Edition edition) {
    const auto& exact = exact_names();
    if (auto it = exact.find(name); it != exact.end()) return it->second;
    // The prefixes of different kinds never start one another.
    for (const KindRow& row : kind_rows()) {
        for (std::string_view list = row.type_prefixes; !list.empty();) {
            const std::string_view prefix = next_listed(list);
            if (!name.starts_with(prefix)) continue;
            if (row.payload.count == 2) return template_pair(name, prefix.size(), row.kind, edition);
            return FieldType::of(row.kind, edition_hash(edition, name));
        }
    }
    return std::nullopt;
}

}  // namespace zuclass
