// Stretches of work that wait on the system or run long without touching
// anything a host shares (reading a file, inflating a body).
//
// A host that runs the core under a global lock installs hooks that release
// the lock for such a stretch and take it back after, so other threads run
// meanwhile. Without hooks a BlockingSection does nothing. Code inside one
// must not log or call back into the host.
#pragma once

namespace zuclass {

struct BlockingHooks {
    void* (*enter)() = nullptr;       // returns what leave() needs
    void (*leave)(void* state) = nullptr;
};

// Installed once, before any work runs.
void set_blocking_hooks(BlockingHooks hooks) noexcept;

class BlockingSection {
public:
    BlockingSection() noexcept;
    ~BlockingSection();
    BlockingSection(const BlockingSection&) = delete;
    BlockingSection& operator=(const BlockingSection&) = delete;

private:
    void* state_ = nullptr;
    bool entered_ = false;
};

}  // namespace zuclass
