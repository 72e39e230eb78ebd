/*
 * Finds the changes between two compact JSON renderings, descending only where two texts differ.
 * Differ::value routes two objects of one class to object, which splits off the unknown fields and
 * pairs members by key through members, and two arrays to list, which trims equal ends, aligns the
 * middles with common and compares what lies between through stretch. Every step appends its
 * segment to one shared path string before going deeper and resizes it back afterwards, and all
 * changes go to the one vector given at construction. A text that json_members or json_items
 * rejects throws Malformed, which diff_renderings turns into nullopt.
 */
#include "core/diff/object_diff.hpp"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <utility>

namespace zuclass {

namespace {

// Thrown from any depth and caught only in diff_renderings, so the changes gathered before it are
// dropped with the vector.
struct Malformed {};

// The class token of an object of a class (its members given), or empty.
std::string_view class_of(const std::vector<JsonSlice>& members) {
    // The class must be the first member and a string token; an object whose class member sits
    // elsewhere counts as having no class.
    if (members.empty() || members[0].key != kClassKey || json_type(members[0].value) != JsonType::String) return {};
    return members[0].value;
}

class Differ {
public:
    explicit Differ(std::vector<ObjectChange>& out) : out_(out) {}

    // Two objects are looked into only when both have a class: one class goes field by field, two
    // classes give one change carrying both class tokens. Two arrays always go to list. Everything
    // else, including two objects where either lacks a class, ends as one change with both values
    // whole.
    void value(std::string& path, std::string_view a, std::string_view b) {
        if (a == b) return;
        const JsonType ta = json_type(a), tb = json_type(b);
        if (ta == JsonType::Object && tb == JsonType::Object) {
            std::vector<JsonSlice> ma, mb;
            if (!json_members(a, ma) || !json_members(b, mb)) throw Malformed{};
            const std::string_view class_a = class_of(ma), class_b = class_of(mb);
            if (!class_a.empty() && !class_b.empty()) {
                if (class_a == class_b) return object(path, ma, mb);
                out_.push_back({path, a, b, class_a, class_b});
                return;
            }
        } else if (ta == JsonType::Array && tb == JsonType::Array) {
            return list(path, a, b);
        }
        // Also reached by two objects when either has no class token.
        out_.push_back({path, a, b, {}, {}});
    }

private:
    // The unknown-fields member of an object of a class, split off its
    // fields (members [1, end)).
    static std::string_view take_unknown(std::vector<JsonSlice>& members) {
        // The size check keeps the class member at index 0 from being taken. Returning "{}" for a
        // missing member lets a side without it compare equal to a side whose member is the empty
        // object.
        if (members.size() > 1 && members.back().key == kUnknownFieldsKey &&
            json_type(members.back().value) == JsonType::Object) {
            const std::string_view unknown = members.back().value;
            members.pop_back();
            return unknown;
        }
        return "{}";
    }

    void object(std::string& path, std::vector<JsonSlice>& a, std::vector<JsonSlice>& b) {
        const std::string_view unknown_a = take_unknown(a), unknown_b = take_unknown(b);
        // Starting both sides at 1 skips the class member, already known equal; field changes are
        // pushed before any unknown-field changes.
        members(path, a, 1, b, 1, false);
        if (unknown_a == unknown_b) return;
        std::vector<JsonSlice> ua, ub;
        if (!json_members(unknown_a, ua) || !json_members(unknown_b, ub)) throw Malformed{};
        // The unknown fields go under one "__unknownfields__" segment with bracketed keys, so path
        // "m_x" gives "m_x.__unknownfields__[0x1234abcd]"; resize restores "m_x".
        const std::size_t size = path.size();
        if (!path.empty()) path += '.';
        path += "__unknownfields__";
        members(path, ua, 0, ub, 0, true);
        path.resize(size);
    }

    // Members of a from `from_a` against those of b from `from_b`, by key:
    // the nth member of a name in one against the nth of that name in the
    // other.
    void members(std::string& path, const std::vector<JsonSlice>& a, std::size_t from_a,
                 const std::vector<JsonSlice>& b, std::size_t from_b, bool indexed) {
        // Marks members of b already paired, so with a key twice in each side the first in a takes
        // the first in b and the second the second; members left unmarked are reported as added.
        std::vector<bool> matched(b.size(), false);
        for (std::size_t i = from_a; i < a.size(); ++i) {
            // Where the same position would be first: one class's fields
            // are in the same order on both sides.
            std::size_t found = b.size();
            // Same offset from each start first, e.g. from_a = from_b = 1 and i = 3 tries b[3];
            // only on a miss is b scanned from from_b.
            const std::size_t guess = from_b + (i - from_a);
            if (guess < b.size() && !matched[guess] && b[guess].key == a[i].key) {
                found = guess;
            } else {
                for (std::size_t j = from_b; j < b.size(); ++j)
                    if (!matched[j] && b[j].key == a[i].key) {
                        found = j;
                        break;
                    }
            }
            const std::size_t size = path.size();
            name(path, a[i].key, indexed);
            // No unpaired member of b has this key: reported as removed, with no new value.
            if (found == b.size()) {
                out_.push_back({path, a[i].value, std::nullopt, {}, {}});
            } else {
                matched[found] = true;
                value(path, a[i].value, b[found].value);
            }
            path.resize(size);
        }
        // Additions come after all of a's members, in b's order.
        for (std::size_t j = from_b; j < b.size(); ++j) {
            if (matched[j]) continue;
            const std::size_t size = path.size();
            name(path, b[j].key, indexed);
            out_.push_back({path, std::nullopt, b[j].value, {}, {}});
            path.resize(size);
        }
    }

    // An indexed key is bracketed with no dot; otherwise a dot separates it except at the root, so
    // "" then "m_items" then "m_damage" gives "m_items.m_damage". The key token is unescaped
    // first.
    static void name(std::string& path, std::string_view key, bool indexed) {
        if (indexed) {
            path += '[';
            path += json_string_value(key);
            path += ']';
            return;
        }
        if (!path.empty()) path += '.';
        path += json_string_value(key);
    }

    static void index(std::string& path, std::size_t i) {
        path += '[';
        path += std::to_string(i);
        path += ']';
    }

    // For x = [a,b,c,d] and y = [a,e,d]: head = 1 and tail = 1, leaving middles n = 2 ([b,c]) and
    // m = 1 ([e]). Items inside head and tail are equal and never reported.
    void list(std::string& path, std::string_view a, std::string_view b) {
        std::vector<std::string_view> x, y;
        if (!json_items(a, x) || !json_items(b, y)) throw Malformed{};
        std::size_t head = 0;
        while (head < x.size() && head < y.size() && x[head] == y[head]) ++head;
        std::size_t tail = 0;
        // tail is bounded by what head left on each side, so the two never overlap; the
        // subtractions cannot wrap because head is at most either size.
        while (tail < x.size() - head && tail < y.size() - head && x[x.size() - 1 - tail] == y[y.size() - 1 - tail])
            ++tail;
        const std::size_t n = x.size() - head - tail, m = y.size() - head - tail;
        std::size_t i = head, j = head;
        // With either middle empty, or the table over kMaxAlignedCells, no alignment is done and
        // the final stretch pairs the whole middles in order.
        if (n > 0 && m > 0 && (n + 1) * (m + 1) <= kMaxAlignedCells) {
            // Each common pair closes a stretch; i and j jump past the equal pair itself, so it is
            // never reported.
            for (const auto& [ei, ej] : common(x, y, head, n, m)) {
                stretch(path, x, i, ei, y, j, ej);
                i = ei + 1;
                j = ej + 1;
            }
        }
        // The stretch after the last common pair, or the whole middles when none were aligned.
        stretch(path, x, i, head + n, y, j, head + m);
    }

    // Between equal items: the items of both sides paired in order and
    // compared, the rest of the longer side removed or added.
    void stretch(std::string& path, const std::vector<std::string_view>& x, std::size_t i, std::size_t end_i,
                 const std::vector<std::string_view>& y, std::size_t j, std::size_t end_j) {
        // Paired items are named by j, their position in the new list; leftovers of the old side
        // by i, of the new side by j. Old [b,c] against new [e] from index 1 compares b with e
        // under [1] and reports c removed at [2].
        for (; i < end_i && j < end_j; ++i, ++j) {
            const std::size_t size = path.size();
            index(path, j);
            value(path, x[i], y[j]);
            path.resize(size);
        }
        for (; i < end_i; ++i) {
            const std::size_t size = path.size();
            index(path, i);
            out_.push_back({path, x[i], std::nullopt, {}, {}});
            path.resize(size);
        }
        for (; j < end_j; ++j) {
            const std::size_t size = path.size();
            index(path, j);
            out_.push_back({path, std::nullopt, y[j], {}, {}});
            path.resize(size);
        }
    }

    // A longest common subsequence of x[head, head+n) and y[head, head+m),
    // as pairs of indices.
    static std::vector<std::pair<std::size_t, std::size_t>> common(const std::vector<std::string_view>& x,
                                                                   const std::vector<std::string_view>& y,
                                                                   std::size_t head, std::size_t n, std::size_t m) {
        // Items as small numbers, equal texts equal numbers.
        std::unordered_map<std::string_view, std::uint32_t> ids;
        // Texts become ids in first-seen order across both sides, so the table compares integers;
        // ids.size() is read before emplace inserts, so a new text gets the next id.
        std::vector<std::uint32_t> xs(n), ys(m);
        for (std::size_t k = 0; k < n; ++k)
            xs[k] = ids.emplace(x[head + k], static_cast<std::uint32_t>(ids.size())).first->second;
        for (std::size_t k = 0; k < m; ++k)
            ys[k] = ids.emplace(y[head + k], static_cast<std::uint32_t>(ids.size())).first->second;
        // The common length of xs[k..] and ys[l..].
        std::vector<std::uint32_t> lengths((n + 1) * (m + 1), 0);
        auto at = [&](std::size_t k, std::size_t l) -> std::uint32_t& { return lengths[k * (m + 1) + l]; };
        // Filled from the bottom right; row n and column m stay 0 as the empty-suffix base, so
        // at(0, 0) is the whole common length.
        for (std::size_t k = n; k-- > 0;)
            for (std::size_t l = m; l-- > 0;)
                at(k, l) = xs[k] == ys[l] ? at(k + 1, l + 1) + 1 : std::max(at(k + 1, l), at(k, l + 1));
        std::vector<std::pair<std::size_t, std::size_t>> pairs;
        std::size_t k = 0, l = 0;
        // Equal ids are taken at once; otherwise the side whose skip keeps the longer common
        // length advances, k on a tie. Pairs are offset by head to index x and y.
        while (k < n && l < m) {
            if (xs[k] == ys[l]) {
                pairs.emplace_back(head + k, head + l);
                ++k;
                ++l;
            } else if (at(k + 1, l) >= at(k, l + 1)) {
                ++k;
            } else {
                ++l;
            }
        }
        return pairs;
    }

    // The caller's vector; a Differ must not outlive it.
    std::vector<ObjectChange>& out_;
};

}  // namespace

// The change values view old_text and new_text, which must outlive the result; the path starts
// empty, so a root change has an empty path.
std::optional<std::vector<ObjectChange>> diff_renderings(std::string_view old_text, std::string_view new_text) {
    std::vector<ObjectChange> changes;
    std::string path;
    try {
        Differ(changes).value(path, old_text, new_text);
    } catch (const Malformed&) {
        return std::nullopt;
    }
    return changes;
}

}  // namespace zuclass
