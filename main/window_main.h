// The application with its window, run until its last window closes.
#pragma once

namespace corridex {

int runWindow(int argc, char** argv);

} // namespace corridex
