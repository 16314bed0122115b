// Linux defers no process's timers for having no window.
#include "system/timing_activity.h"

namespace corridex {

TimingActivity::TimingActivity(const char* /*reason*/) {}

TimingActivity::~TimingActivity() = default;

} // namespace corridex
