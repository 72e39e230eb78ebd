/*
 * Looks up the generated documentation table: stub_doc binary-searches its entries by key, and the
 * module docstring and the version are returned as they are stored.
 */
#include "python/plumbing/stub_docs.hpp"

#include <algorithm>
#include <iterator>

#include "stub_docs_table.hpp"  // generated into the build folder

namespace zuclass::py {

const char* stub_doc(std::string_view key) noexcept {
    const auto* begin = std::begin(stub_docs::kEntries);
    const auto* end = std::end(stub_docs::kEntries);
    // lower_bound needs kEntries sorted by key, ascending; it lands on the first entry not below
    // the key, so equality is still checked before the body is returned.
    const auto* it = std::lower_bound(begin, end, key,
                                      [](const stub_docs::Entry& e, std::string_view k) { return e.key < k; });
    return it != end && it->key == key ? it->body : nullptr;
}

const char* module_doc() noexcept { return stub_docs::kModuleDoc; }

const char* package_version() noexcept { return stub_docs::kVersion; }

}  // namespace zuclass::py
