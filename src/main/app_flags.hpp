// Process-wide flags of the main window. Each starts false and only ever becomes true.
#pragma once

#include <atomic>

namespace pemvira::app {

// A page of the main web view has finished loading at least once (set by the page-load hook).
inline std::atomic<bool> PAGE_EVER_LOADED{false};

// The one blank-window recovery of this process has been considered (consumed by the
// navigation policy with an atomic exchange, so it can never run twice).
inline std::atomic<bool> BLANK_RECOVERY_USED{false};

}  // namespace pemvira::app
