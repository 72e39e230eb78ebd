// The binary emitter of the object walk: a dynamic object (or an
// UnknownClass, or None) as a property stream, through the core's
// ObjectEncoder. ZUBinaryFileWriter wraps the stream into files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "python/plumbing/py_ref.hpp"

namespace zuclass::py {

// The stream of `obj` written with `options`; nothing, with the exception
// set, when a value does not fit its field (TypeError or ValueError naming
// the field and class) or an attribute would not be written (ValueError).
std::optional<std::vector<std::uint8_t>> encode_object(PyObject* obj, std::uint32_t options);

// " (did you mean 'a' or 'b'?)" with the candidates close to `word`, or
// nothing when none is close.
std::string suggest_names(std::string_view word, const std::vector<std::string_view>& candidates);

}  // namespace zuclass::py
