// Class-definition dumps: any document either stops with an error or gives
// a table; a table that fits the database format loads back.
#include <cstdlib>
#include <string_view>

#include "core/schema/class_db.hpp"
#include "core/schema/class_xml.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto edition = (data[0] & 1) ? zuclass::Edition::Quorin : zuclass::Edition::Velmor;
    std::string_view document(reinterpret_cast<const char*>(data + 1), size - 1);
    auto table = zuclass::parse_class_definitions(document, edition);
    if (!table) return 0;
    auto bytes = zuclass::write_class_database(*table);
    if (!bytes) return 0;  // a writer limit
    if (!zuclass::parse_class_database(*bytes)) std::abort();
    return 0;
}
