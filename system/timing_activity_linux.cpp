// Linux defers no process's timers for having no window.
#include "system/timing_activity.h"

namespace corridex {

TimingActivity::TimingActivity(const char* /*reason*/) {}

// The Mac ends its activity here; a destructor of its own on every system.
TimingActivity::~TimingActivity() = default; // NOLINT(performance-trivially-destructible)

} // namespace corridex
