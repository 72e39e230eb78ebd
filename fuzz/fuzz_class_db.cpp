// Class database files: any bytes either fail to load or load into a table
// that writes out, and writing it again after another load gives the same
// bytes.
#include <cstdlib>

#include "core/schema/class_db.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto table = zuclass::parse_class_database({data, size});
    if (!table) return 0;
    auto first = zuclass::write_class_database(*table);
    if (!first) std::abort();  // a loaded table always fits the format
    auto reloaded = zuclass::parse_class_database(*first);
    if (!reloaded) std::abort();
    auto second = zuclass::write_class_database(*reloaded);
    if (!second || *second != *first) std::abort();
    return 0;
}
