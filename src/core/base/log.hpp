// Diagnostics as log records: a target, a level and a message.
//
// The core writes records through ZU_LOG; whoever embeds the core installs
// a Sink (the Python module installs the bridge to `logging`). The message
// arguments are only evaluated when the sink says the target and level are
// enabled, so debug texts cost nothing when nobody listens.
#pragma once

#include <string>
#include <string_view>

#include "core/base/text.hpp"

namespace zuclass::log {

enum class Level { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// The module's targets; the Python logger name replaces "::" with ".".
inline constexpr std::string_view kClassesXml = "zuclass::classes::xml";
inline constexpr std::string_view kDeserialize = "zuclass::bin_xml::deserialize";
inline constexpr std::string_view kPythonWrappers = "zuclass::python_wrappers";
inline constexpr std::string_view kJson = "zuclass::json";

// Where a record was emitted (the macro fills it in).
struct SourceLocation {
    const char* file;
    unsigned line;
    const char* function;
};

struct Record {
    std::string_view target;
    Level level;
    std::string_view message;
    SourceLocation location;
};

class Sink {
public:
    virtual ~Sink() = default;
    virtual bool enabled(std::string_view target, Level level) = 0;
    virtual void write(const Record& record) = 0;
};

// Installs the process-wide sink (nullptr: records are dropped).
void set_sink(Sink* sink) noexcept;
bool enabled(std::string_view target, Level level);
void write(std::string_view target, Level level, std::string_view message, SourceLocation location);

}  // namespace zuclass::log

#define ZU_LOG(target, level, ...)                                                        \
    do {                                                                                  \
        if (::zuclass::log::enabled((target), (level)))                                   \
            ::zuclass::log::write((target), (level), ::zuclass::str_cat(__VA_ARGS__),     \
                                  ::zuclass::log::SourceLocation{__FILE__, __LINE__, __func__}); \
    } while (0)

#define ZU_WARN(target, ...) ZU_LOG(target, ::zuclass::log::Level::Warn, __VA_ARGS__)
#define ZU_DEBUG(target, ...) ZU_LOG(target, ::zuclass::log::Level::Debug, __VA_ARGS__)
