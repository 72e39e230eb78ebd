// to_json() and to_xml() of dynamic objects, and the same texts of any
// object as the rendering of a decoded file falls back on them.
#pragma once

#include <string_view>

#include "core/text/json_text.hpp"
#include "python/plumbing/py_ref.hpp"

namespace zuclass::py {

PyMethodDef to_json_def();
PyMethodDef to_xml_def();

// The JSON text of a dynamic object, as to_json() gives it in the pretty
// layout; a new str, or a failure thrown or raised as to_json()'s.
PyObject* json_text(PyObject* root, JsonWriter::Layout layout);
// The compact JSON text of a dynamic object with each object's unknown
// fields as a last "__unknownfields__" member: what the object diff compares.
void diff_rendering(PyObject* root, TextBuffer& text);
// The XML document of a dynamic object, as to_xml() gives it.
PyObject* xml_text(PyObject* root);
// A rendered XML document as a str; InternalFailure when it is not UTF-8.
PyObject* xml_document(std::string_view text);

}  // namespace zuclass::py
