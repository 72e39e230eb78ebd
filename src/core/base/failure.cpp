/*
 * Throws the end-of-input DecodeFailure that guarded() turns back into a Result.
 */
#include "core/base/failure.hpp"

namespace zuclass {

void fail_short() { throw DecodeFailure{IoError::unexpected_eof()}; }

}  // namespace zuclass
