#include "scanner/command_runner.h"

#include "scanner/unicode_text.h"
#include "system/child_exit.h"
#include "system/descriptor.h"
#include "system/environment_secret.h"
#include "system/pipe.h"
#include "system/wait_for.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <utility>

extern char** environ;

namespace corridex {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t readChunk = 1 << 16;

class SpawnSettings {
  public:
    SpawnSettings() {
        actionsReady_ = ::posix_spawn_file_actions_init(&actions_) == 0;
        attributesReady_ = ::posix_spawnattr_init(&attributes_) == 0;
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;
    ~SpawnSettings() {
        if (actionsReady_) {
            ::posix_spawn_file_actions_destroy(&actions_);
        }
        if (attributesReady_) {
            ::posix_spawnattr_destroy(&attributes_);
        }
    }

    // Output and error go to the pipe; standard input is inherited; every
    // other descriptor is closed in the child, including ones the toolkit
    // opened without close-on-exec. The child leads a process group of its
    // own, so a time-out can end it together with whatever it started.
    bool prepare(int writeFd) {
        if (!actionsReady_ || !attributesReady_) {
            return false;
        }
        short flags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        bool ok = ::posix_spawn_file_actions_adddup2(&actions_, writeFd, STDOUT_FILENO) == 0 &&
                  ::posix_spawn_file_actions_adddup2(&actions_, writeFd, STDERR_FILENO) == 0;
#if defined(POSIX_SPAWN_CLOEXEC_DEFAULT)
        flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
        ok = ok && ::posix_spawn_file_actions_addinherit_np(&actions_, STDIN_FILENO) == 0;
#elif defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
        ok = ok && ::posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1) == 0;
#endif
        sigset_t noSignals;
        sigset_t defaultSignals;
        sigemptyset(&noSignals);
        sigemptyset(&defaultSignals);
        sigaddset(&defaultSignals, SIGPIPE);
        return ok && ::posix_spawnattr_setflags(&attributes_, flags) == 0 &&
               ::posix_spawnattr_setpgroup(&attributes_, 0) == 0 &&
               ::posix_spawnattr_setsigmask(&attributes_, &noSignals) == 0 &&
               ::posix_spawnattr_setsigdefault(&attributes_, &defaultSignals) == 0;
    }

    [[nodiscard]] const posix_spawn_file_actions_t* actions() const {
        return &actions_;
    }
    [[nodiscard]] const posix_spawnattr_t* attributes() const {
        return &attributes_;
    }

  private:
    posix_spawn_file_actions_t actions_{};
    posix_spawnattr_t attributes_{};
    bool actionsReady_ = false;
    bool attributesReady_ = false;
};

// Collects the output in a plain heap block grown with realloc: nothing is
// zero-filled first, for large blocks the C library moves pages rather than
// copying bytes, and the block itself becomes the result. It never grows past
// the cap, and a failed growth is reported, not thrown.
class OutputBuffer {
  public:
    explicit OutputBuffer(std::size_t cap) : cap_(cap) {}
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;
    ~OutputBuffer() { std::free(data_); }

    // Hands the block over, trimmed to what was read (untrimmed when the
    // trimming fails: the bytes are the same).
    CommandOutput release() {
        if (data_ == nullptr) {
            return {std::string()};
        }
        if (char* fitted =
                static_cast<char*>(std::realloc(data_, std::max<std::size_t>(size_, 1)))) {
            data_ = fitted;
        }
        const std::size_t size = size_;
        char* data = std::exchange(data_, nullptr);
        size_ = capacity_ = 0;
        return CommandOutput::adopt(data, size);
    }

    // Where the next read may write, and how much: empty at the cap, or when
    // memory ran out (then outOfMemory() says so).
    std::span<char> room() {
        if (capacity_ - size_ < readChunk && capacity_ < cap_) {
            const std::size_t capacity = std::min(cap_, std::max(capacity_ * 2, size_ + readChunk));
            auto* grown = static_cast<char*>(std::realloc(data_, capacity));
            if (grown == nullptr) {
                outOfMemory_ = true;
                return {};
            }
            data_ = grown;
            capacity_ = capacity;
        }
        return {data_ + size_, capacity_ - size_};
    }
    void commit(std::size_t bytes) { size_ += bytes; }
    [[nodiscard]] std::string_view bytes() const { return {data_, size_}; }
    [[nodiscard]] bool outOfMemory() const { return outOfMemory_; }

    // Drops a multi-byte character cut off by the cap.
    void cutAtCharacterBoundary() {
        std::size_t keep = size_;
        std::size_t back = 0;
        while (keep > 0 && back < 4 &&
               (static_cast<unsigned char>(data_[keep - 1]) & 0xC0) == 0x80) {
            --keep;
            ++back;
        }
        if (keep > 0) {
            const auto lead = static_cast<unsigned char>(data_[keep - 1]);
            const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            if (length > 1 && length > back + 1) {
                size_ = keep - 1;
            }
        }
    }

  private:
    std::size_t cap_;
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    bool outOfMemory_ = false;
};

enum class ReadEnd { endOfFile, deadline, cancelled, capped, outOfMemory };

// Waits for more output: nothing when there is some (or end of file), else
// how reading ends.
std::optional<ReadEnd> waitForOutput(int fd, Clock::time_point deadline,
                                     const Cancellation* cancel) {
    switch (waitFor(fd, POLLIN, deadline, cancel).ending) {
    case Waited::Ending::ready:
        return std::nullopt;
    case Waited::Ending::deadline:
        return ReadEnd::deadline;
    case Waited::Ending::cancelled:
        return ReadEnd::cancelled;
    case Waited::Ending::failed:
        return ReadEnd::endOfFile;
    }
    return ReadEnd::endOfFile;
}

// Reads until end of file, the deadline, cancellation, the cap or a failed
// allocation. The clock is read after every chunk, so a child that never
// stops printing still ends at the deadline.
ReadEnd readToEnd(int fd, Clock::time_point deadline, const Cancellation* cancel,
                  OutputBuffer& output) {
    // With the cap's worth read, one byte more is asked for: output of
    // exactly the cap ends there, and only a byte past it makes it capped.
    char past = 0;
    while (true) {
        if (Clock::now() >= deadline) {
            return ReadEnd::deadline;
        }
        std::span<char> room = output.room();
        const bool atCap = room.empty();
        if (atCap) {
            if (output.outOfMemory()) {
                return ReadEnd::outOfMemory;
            }
            room = {&past, 1};
        }
        const ssize_t got = ::read(fd, room.data(), room.size());
        if (got > 0) {
            if (atCap) {
                return ReadEnd::capped;
            }
            output.commit(static_cast<std::size_t>(got));
            continue;
        }
        if (got == 0) {
            return ReadEnd::endOfFile;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            return ReadEnd::endOfFile;
        }
        if (const std::optional<ReadEnd> ended = waitForOutput(fd, deadline, cancel)) {
            return *ended;
        }
    }
}

int killAndReap(pid_t child) {
    ::kill(-child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

void recordStatus(CommandOutcome& outcome, int status) {
    if (WIFEXITED(status)) {
        outcome.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome.signal = WTERMSIG(status);
    }
}

} // namespace

std::string commandLineText(const std::string& path, const std::vector<std::string>& arguments) {
    std::string line = path + " ";
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) {
            line.push_back(' ');
        }
        line += arguments[i];
    }
    return line;
}

CommandRunner systemCommandRunner(std::chrono::milliseconds timeout,
                                  std::shared_ptr<const Cancellation> cancel) {
    return [timeout, cancel = std::move(cancel)](const std::string& path,
                                                 const std::vector<std::string>& arguments) {
        return runCommand(path, arguments, timeout, cancel.get());
    };
}

CommandOutput runCommand(const std::string& path, const std::vector<std::string>& arguments,
                         std::chrono::milliseconds timeout, const Cancellation* cancel,
                         std::size_t outputCap) noexcept {
    const Clock::time_point started = Clock::now();
    const Clock::time_point deadline = started + timeout;
    auto finish = [&](CommandOutput output, CommandOutcome outcome) {
        outcome.duration =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
        return std::move(output).withOutcome(std::move(outcome));
    };
    // Every allocation below may fail; the texts are small, so a failure here
    // means the process is out of memory and a fixed text is all it can give.
    try {
        const std::string line = commandLineText(path, arguments);
        auto failed = [&](std::string reason) {
            return finish(
                "Command failed: " + line,
                CommandOutcome::notRun(CommandOutcome::Ending::failedToStart, std::move(reason)));
        };
        auto timedOut = [&](std::string reason) {
            return finish(
                "Command timed out: " + line,
                CommandOutcome::notRun(CommandOutcome::Ending::timedOut, std::move(reason)));
        };
        if (path.empty() || path.front() != '/') {
            return failed("not an absolute path");
        }
        if (cancel != nullptr && cancel->cancelled()) {
            return timedOut("cancelled");
        }

        // Output and error arrive on one pipe; only its reading end is
        // non-blocking, the child writes as it would to a terminal.
        std::optional<Pipe> pipe = openPipe(PipeBlocking::readEndOnly);
        SpawnSettings settings;
        if (!pipe || !settings.prepare(pipe->writeEnd.get())) {
            return failed(std::strerror(errno));
        }
        Descriptor& readEnd = pipe->readEnd;
        Descriptor& writeEnd = pipe->writeEnd;

        std::vector<char*> argv;
        argv.reserve(arguments.size() + 2);
        argv.push_back(const_cast<char*>(path.c_str()));
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        // The environment as it is, less any secret a variable still holds.
        std::vector<char*> envp;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (!isSecretEntry(*entry)) {
                envp.push_back(*entry);
            }
        }
        envp.push_back(nullptr);

        pid_t child = 0;
        const int spawned = ::posix_spawn(&child, path.c_str(), settings.actions(),
                                          settings.attributes(), argv.data(), envp.data());
        // Only the child (and what it starts) may hold the writing end, so
        // that reading meets end of file when they are done.
        writeEnd.reset();
        if (spawned != 0) {
            return failed(std::strerror(spawned));
        }

        OutputBuffer output(outputCap);
        const ReadEnd read = readToEnd(readEnd.get(), deadline, cancel, output);
        CommandOutcome outcome;
        switch (read) {
        case ReadEnd::endOfFile:
            if (const std::optional<int> status = reapChildBy(child, deadline, cancel)) {
                recordStatus(outcome, *status);
                break;
            }
            killAndReap(child);
            return timedOut(cancel != nullptr && cancel->cancelled() ? "cancelled"
                                                                     : "time limit reached");
        case ReadEnd::deadline:
        case ReadEnd::cancelled:
            killAndReap(child);
            return timedOut(read == ReadEnd::cancelled ? "cancelled" : "time limit reached");
        case ReadEnd::outOfMemory:
            killAndReap(child);
            return finish(
                "Command failed: " + line,
                CommandOutcome::notRun(CommandOutcome::Ending::outOfMemory, "out of memory"));
        case ReadEnd::capped:
            // What was read so far is kept; the rest of the command goes.
            recordStatus(outcome, killAndReap(child));
            outcome.outputCapped = true;
            output.cutAtCharacterBoundary();
            break;
        }
        if (!text::isValidUtf8(output.bytes())) {
            return finish(text::decodeUtf8Lossy(output.bytes()), std::move(outcome));
        }
        return finish(output.release(), std::move(outcome));
    } catch (const std::bad_alloc&) {
        return finish("Command failed: out of memory",
                      CommandOutcome::notRun(CommandOutcome::Ending::outOfMemory, "out of memory"));
    }
}

} // namespace corridex
