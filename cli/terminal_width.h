// The width of the terminal a redrawn line goes to, and the line cut to fit
// it: a line longer than the terminal wraps, and its carriage-return redraw
// then leaves copies above it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corridex {

// The columns of the terminal on fd (TIOCGWINSZ), or nullopt when it is not
// one or does not say.
std::optional<std::size_t> terminalColumns(int fd);

// The line in at most columns - 1 characters (the last column left free, so
// that the cursor never wraps), ending in "…" when cut; characters are UTF-8
// sequences, each taken as one column wide (the status line's all are).
std::string fittedTo(std::string_view line, std::size_t columns);

} // namespace corridex
