// The module's documentation at run time: the docstrings of the type stubs
// (stubs/zuclass.pyi) and the package version, built in by
// tools/stub_docs.py so that help() shows what editors show. Registration
// (binding.hpp) looks up every function, method and class here.
#pragma once

#include <string_view>

namespace zuclass::py {

// The docstring body for "name" (a module function), "Owner" (a class) or
// "Owner.name" (a method, constructor "Owner.__new__", or attribute);
// nullptr when the stubs have none. The text lives forever.
const char* stub_doc(std::string_view key) noexcept;
// The stubs' module docstring.
const char* module_doc() noexcept;
// The package version, as pip records it ("0.1.0").
const char* package_version() noexcept;

}  // namespace zuclass::py
