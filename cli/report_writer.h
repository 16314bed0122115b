// Writes the program's output to a stream and notices when it cannot: a
// closed or full standard output must end the program with a message, not a
// silent success.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace corridex {

class ReportWriter {
  public:
    explicit ReportWriter(std::FILE* stream) : stream_(stream) {}

    // Writes and flushes the text; false (and the error kept) when either
    // fails. After a failure nothing more is written.
    bool write(std::string_view text);
    // Flushes and, for a stream other than stdout's, nothing more; true when
    // everything written so far reached the stream.
    bool finish();

    [[nodiscard]] bool failed() const { return error_ != 0; }
    // "corridex: cannot write the report: No space left on device"
    [[nodiscard]] std::string errorMessage() const;

  private:
    std::FILE* stream_;
    int error_ = 0;
};

// The one line the program says when its output cannot be written:
// "corridex: cannot write the report: No space left on device".
std::string writeErrorMessage(int error);

} // namespace corridex
