// What a command printed and how it ended: a text that either the runner read
// into a block of its own and keeps there, or that was given as a string
// (failure texts, recorded output in tests), with the command's outcome.
#pragma once

#include "scanner/command_outcome.h"

#include <cstdlib>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

namespace corridex {

class CommandOutput {
  public:
    CommandOutput() = default;
    // Implicit, so that a runner may answer with a plain text.
    CommandOutput(std::string text)
        : text_(std::move(text)) {}                  // NOLINT(google-explicit-constructor)
    CommandOutput(const char* text) : text_(text) {} // NOLINT(google-explicit-constructor)

    // Takes over a block from std::malloc holding size bytes of UTF-8.
    static CommandOutput adopt(char* block, std::size_t size);

    CommandOutput(const CommandOutput& other) : text_(other.text()), outcome_(other.outcome_) {}
    CommandOutput& operator=(const CommandOutput& other) {
        if (this != &other) {
            *this = CommandOutput(std::string(other.text())).withOutcome(other.outcome_);
        }
        return *this;
    }
    CommandOutput(CommandOutput&&) noexcept = default;
    CommandOutput& operator=(CommandOutput&&) noexcept = default;
    ~CommandOutput() = default;

    [[nodiscard]] std::string_view text() const {
        return block_ ? std::string_view(block_.get(), size_) : std::string_view(text_);
    }
    // A text given as a string counts as a command that ran and exited with 0.
    [[nodiscard]] const CommandOutcome& outcome() const { return outcome_; }
    CommandOutput withOutcome(CommandOutcome outcome) && {
        outcome_ = std::move(outcome);
        return std::move(*this);
    }

    // Readers take text views; the output converts to one.
    operator std::string_view() const { return text(); } // NOLINT(google-explicit-constructor)

    friend bool operator==(const CommandOutput& output, std::string_view text) {
        return output.text() == text;
    }

  private:
    struct Free {
        void operator()(char* block) const { std::free(block); }
    };

    std::string text_;
    std::unique_ptr<char, Free> block_;
    std::size_t size_ = 0;
    CommandOutcome outcome_ = CommandOutcome::exited(0);
};

std::ostream& operator<<(std::ostream& out, const CommandOutput& output);

} // namespace corridex
