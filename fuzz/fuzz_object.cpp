// Object files and bare property streams against a table with a field of
// every kind (in both container forms, with enums and bit flags, nested and
// self-referencing classes).
#include <cstring>
#include <string>

#include "core/base/formats.hpp"
#include "core/objects/object_reader.hpp"
#include "core/schema/class_xml.hpp"

namespace {

const zuclass::ClassTable& table() {
    static const zuclass::ClassTable t = [] {
        static const char* const kTypes[] = {
            "u8", "s8", "u16", "s16", "u32", "s32", "u64", "s64", "float", "double", "bool", "std::string",
            "std::wstring", "gid", "bui5", "u24", "class Vector3D", "class Point<float>", "class Point<int>",
            "class Point<unsigned int>", "class Rect<float>", "class Rect<int>", "class Rect<unsigned int>",
            "class Matrix3x3", "class Size<int>", "class Size<float>", "class Size<unsigned int>",
            "class UUniqueID", "class Color", "enum Kind", "class Node", "class Node*",
            "class SharedPointer<class Node>", "class Missing", "SerializeMap<int, int>",
            "SerializePair<int, int>", "QuorinNameIndices", "bf4",
        };
        auto escaped = [](std::string text) {
            std::string out;
            for (char c : text) out += c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
            return out;
        };
        std::string xml = "<Objects><Class Name=\"class Node\">";
        int i = 0;
        for (const char* type : kTypes) {
            for (const char* container : {"Static", "Vector"}) {
                xml += "<Property Name=\"f" + std::to_string(i++) + "\" Type=\"" + escaped(type) + "\" Container=\"" +
                       container + "\" Flags=\"7\"";
                if (std::string(type) == "enum Kind") {
                    xml += "><Enum Name=\"enum Kind\"><Option Name=\"A\" Value=\"1\"/><Option Name=\"B\" Value=\"A\"/>"
                           "</Enum></Property>";
                } else {
                    xml += "/>";
                }
            }
        }
        xml += "<Property Name=\"bits\" Type=\"u16\" Flags=\"1048576\"><Enum><Option Name=\"A\" Value=\"1\"/>"
               "</Enum></Property></Class></Objects>";
        auto parsed = zuclass::parse_class_definitions(xml, zuclass::Edition::Velmor);
        zuclass::ClassTable table = std::move(parsed).value();
        if (table.classes.size() != 1 || table.classes.begin()->second->fields.size() != 77) std::abort();
        return table;
    }();
    return t;
}


}  // namespace

namespace {

// A compressed body reads as zeros up to its declared size, and an object
// there may claim all of them as the bytes of an unknown property; keep the
// fuzzer on moderate sizes so it explores rather than copies zeros.
bool declares_huge_body(const std::uint8_t* data, std::size_t size) {
    using namespace zuclass;
    if (size < 13 || std::memcmp(data, kObjectFileMagic.data(), kObjectFileMagic.size()) != 0 ||
        (data[4] & read_options::kCompressionMarker) == 0 || data[8] == 0)
        return false;
    std::int32_t declared;
    std::memcpy(&declared, data + 9, 4);
    return declared > (1 << 24);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!declares_huge_body(data, size)) (void)zuclass::read_object_bytes({data, size}, table());
    if (size > 0) {
        zuclass::BitReader reader({data + 1, size - 1});
        bool pending = false;
        (void)zuclass::read_object(reader, table(), data[0], pending);
    }
    return 0;
}
