#include "cli/report_writer.h"

#include <cerrno>
#include <cstring>

namespace corridex {

bool ReportWriter::write(std::string_view text) {
    if (failed()) {
        return false;
    }
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stream_) != text.size() ||
        std::fflush(stream_) != 0) {
        error_ = errno != 0 ? errno : EIO;
        return false;
    }
    return true;
}

bool ReportWriter::finish() {
    if (failed()) {
        return false;
    }
    errno = 0;
    if (std::fflush(stream_) != 0 || std::ferror(stream_) != 0) {
        error_ = errno != 0 ? errno : EIO;
        return false;
    }
    return true;
}

std::string ReportWriter::errorMessage() const {
    return writeErrorMessage(error_);
}

std::string writeErrorMessage(int error) {
    return std::string("corridex: cannot write the report: ") + std::strerror(error) + "\n";
}

} // namespace corridex
