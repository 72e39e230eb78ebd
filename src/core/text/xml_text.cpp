/*
 * Float formatting, XML escaping and the element writer for the XML renderings. XmlWriter builds
 * all its text in one buffer and keeps a stack of open elements. A start tag is left without its
 * '>' until text or a child arrives, so close() can still turn an element with nothing in it into
 * "<a />". text() and close() need an element opened by open() and not yet closed.
 */
#include "core/text/xml_text.hpp"

#include <cmath>

#include "core/text/float_text.hpp"

namespace zuclass {

namespace {

template <class T>
std::string float_text(T value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    std::string text = positional(shortest_digits(value));
    // An integral value loses a trailing ".0" from the positional text, so "1.0" becomes "1".
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, ".0") == 0) text.resize(text.size() - 2);
    return text;
}

}  // namespace

std::string xml_float(float value) { return float_text(value); }
std::string xml_float(double value) { return float_text(value); }

void append_xml_escaped(TextBuffer& out, std::string_view text, bool attribute) {
    // Unescaped bytes are copied in runs. For "a<b": at i = 1 "a" and "&lt;" are appended and run
    // becomes 2, then the tail "b" is appended after the loop.
    std::size_t run = 0;  // start of the pending run of bytes written as they are
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char* entity = nullptr;
        switch (c) {
            case '&': entity = "&amp;"; break;
            case '<': entity = "&lt;"; break;
            case '>': entity = "&gt;"; break;
            // Quotes, apostrophes and line breaks are escaped only inside attribute values;
            // element text keeps them as they are.
            case '"': entity = attribute ? "&quot;" : nullptr; break;
            case '\'': entity = attribute ? "&apos;" : nullptr; break;
            case '\n': entity = attribute ? "&#xA;" : nullptr; break;
            case '\r': entity = attribute ? "&#xD;" : nullptr; break;
            default: break;
        }
        if (entity == nullptr) continue;
        out.append(text.data() + run, i - run);
        out.append(entity);
        run = i + 1;
    }
    out.append(text.data() + run, text.size() - run);
}

void XmlWriter::open(std::string_view name, std::string_view attribute, std::string_view value) {
    // A child closes its parent's start tag and marks the parent, so the parent's end tag goes on
    // its own line.
    if (!stack_.empty() && stack_.back().pending) finish_start_tag();
    if (!stack_.empty()) stack_.back().children = true;
    // Every start tag but the very first begins a new line, indented two spaces for each element
    // still open.
    if (!text_.empty()) newline(stack_.size());
    text_ += '<';
    text_.append(name);
    if (!attribute.empty()) {
        text_ += ' ';
        text_.append(attribute);
        text_.append("=\"", 2);
        append_xml_escaped(text_, value, true);
        text_ += '"';
    }
    // Only a view of the name is kept, so the name's bytes must stay alive until close().
    stack_.push_back(Element{name});
}

void XmlWriter::text(std::string_view content) {
    // Even empty content closes the start tag, which is how element(name, "") gives "<a></a>"
    // instead of "<a />".
    if (stack_.back().pending) finish_start_tag();
    append_xml_escaped(text_, content, false);
}

void XmlWriter::close() {
    const Element e = stack_.back();
    stack_.pop_back();
    if (e.pending) {
        text_.append(" />", 3);
        return;
    }
    // An element holding only text keeps its end tag on the same line, as in "<a>x</a>".
    if (e.children) newline(stack_.size());
    text_.append("</", 2);
    text_.append(e.name);
    text_ += '>';
}

}  // namespace zuclass
