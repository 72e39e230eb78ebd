// to_json() and to_xml() of dynamic objects.
#pragma once

#include "python/plumbing/py_ref.hpp"

namespace zuclass::py {

PyMethodDef to_json_def();
PyMethodDef to_xml_def();

}  // namespace zuclass::py
