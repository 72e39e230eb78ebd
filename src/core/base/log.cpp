/*
 * Holds the one process-wide sink pointer and forwards checks and records to it; with no sink
 * installed, enabled() is false and write() drops the record.
 */
#include "core/base/log.hpp"

namespace zuclass::log {

namespace {
Sink* g_sink = nullptr;
}

void set_sink(Sink* sink) noexcept { g_sink = sink; }

bool enabled(std::string_view target, Level level) {
    return g_sink != nullptr && g_sink->enabled(target, level);
}

void write(std::string_view target, Level level, std::string_view message, SourceLocation location) {
    if (g_sink != nullptr) g_sink->write(Record{target, level, message, location});
}

}  // namespace zuclass::log
