#include "cli/terminal_width.h"

#include <sys/ioctl.h>

#include <vector>

namespace corridex {

std::optional<std::size_t> terminalColumns(int fd) {
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
        return std::nullopt;
    }
    return size.ws_col;
}

std::string fittedTo(std::string_view line, std::size_t columns) {
    const std::size_t room = columns > 1 ? columns - 1 : 0;
    // Where each character starts: a byte that is no UTF-8 continuation.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) {
            starts.push_back(i);
        }
    }
    if (starts.size() <= room) {
        return std::string(line);
    }
    if (room == 0) {
        return {};
    }
    return std::string(line.substr(0, starts[room - 1])) + "…";
}

} // namespace corridex
