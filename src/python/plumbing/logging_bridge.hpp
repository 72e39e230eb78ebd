// The bridge from the core's log records to Python's `logging`.
//
// Logger name: the target with "::" replaced by "."; levels error 40,
// warning 30, info 20, debug 10 (trace never reaches Python). Each target's
// logger and its isEnabledFor answers are looked up once and cached for the
// life of the process. Records go through logger.makeRecord (with the
// emitting source location) and logger.handle.
#pragma once

namespace zuclass::py {

// Imports `logging` and installs the bridge as the core's sink. Returns
// false with an internal-failure exception set when that fails.
bool install_logging_bridge();

}  // namespace zuclass::py
