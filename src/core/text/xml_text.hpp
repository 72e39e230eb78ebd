// The XML text form of the object renderings, in the element style of the
// game's object files.
//
// Layout: no declaration, two spaces per level, every start tag but the
// first on its own line, text right after its start tag, "<a />" for an
// element with no text at all and "<a></a>" for an explicitly empty one.
// Element text escapes '&', '<' and '>'; attribute values also quotes,
// apostrophes, line feeds and carriage returns. Names are written as they
// are (they come from the class table).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/base/text_buffer.hpp"

namespace zuclass {

void append_xml_escaped(TextBuffer& out, std::string_view text, bool attribute);

// Shortest digits at the value's own width, positional, integral values
// without a fraction ("1", "0.1", "-0", "100000000000000000000");
// "NaN", "inf", "-inf".
std::string xml_float(float value);
std::string xml_float(double value);

class XmlWriter {
public:
    // An element with at most one attribute. The names must outlive the
    // element (the writer keeps them until it is closed).
    void open(std::string_view name, std::string_view attribute = {}, std::string_view value = {});
    void text(std::string_view content);
    void close();
    // A field element holding only text (possibly empty, written as <a></a>).
    void element(std::string_view name, std::string_view content) {
        open(name);
        text(content);
        close();
    }
    void empty_element(std::string_view name) {
        open(name);
        close();
    }
    TextBuffer& result() noexcept { return text_; }

private:
    struct Element {
        std::string_view name;
        bool pending = true;  // start tag not yet closed with '>'
        bool children = false;
    };
    void finish_start_tag() {
        text_ += '>';
        stack_.back().pending = false;
    }
    void newline(std::size_t depth) {
        text_ += '\n';
        text_.append(2 * depth, ' ');
    }
    TextBuffer text_;
    std::vector<Element> stack_;
};

}  // namespace zuclass
