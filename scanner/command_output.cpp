#include "scanner/command_output.h"

#include <ostream>

namespace corridex {

CommandOutput CommandOutput::adopt(char* block, std::size_t size) {
    CommandOutput output;
    output.block_.reset(block);
    output.size_ = size;
    return output;
}

std::ostream& operator<<(std::ostream& out, const CommandOutput& output) {
    return out << output.text();
}

} // namespace corridex
