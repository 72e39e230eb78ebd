// The editable text form of objects (documents.cpp says what it holds).
#pragma once

#include "python/plumbing/py_ref.hpp"
#include "python/plumbing/table_context.hpp"

namespace zuclass::py {

// The document of an object as read (a dynamic object, an UnknownClass or
// None); TypeError for anything else.
PyObject* object_document(PyObject* obj);
// The object a document stands for, of `context`'s table; ValueError
// naming the place of the first mistake.
PyObject* object_from_document(const ContextPtr& context, PyObject* text);

}  // namespace zuclass::py
