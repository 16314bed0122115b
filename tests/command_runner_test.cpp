// The runner against real child processes through /bin/sh.
#include "scanner/command_runner.h"

#include "system/environment_secret.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace corridex {
namespace {

using namespace std::chrono_literals;

CommandOutput shell(const std::string& script, std::chrono::milliseconds timeout = 10s) {
    return runCommand("/bin/sh", {"-c", script}, timeout);
}

int openDescriptorCount() {
    int count = 0;
    for (int fd = 0; fd < 1024; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1) {
            ++count;
        }
    }
    return count;
}

bool hasUnreapedChild() {
    int status = 0;
    const pid_t pid = ::waitpid(-1, &status, WNOHANG);
    return pid >= 0; // a reaped zombie, or a child still running
}

TEST(RunCommand, ReturnsWhatTheChildPrinted) {
    struct Case {
        const char* what;
        std::string script;
        std::string expected;
    };
    const Case cases[] = {
        {"standard output", "printf 'a\\nb\\n'", "a\nb\n"},
        {"standard error only", "printf 'oops' >&2", "oops"},
        {"no output", "true", ""},
        {"both streams, in order", "printf 1; printf 2 >&2; printf 3", "123"},
        {"exit status ignored", "echo failing; exit 3", "failing\n"},
        {"line ends kept", "printf 'x\\r\\n'", "x\r\n"},
        {"invalid UTF-8 replaced", "printf 'en0\\377ok'", "en0\uFFFDok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(shell(c.script), c.expected);
    }
}

TEST(RunCommand, PassesArgumentsUnchangedWithoutAShell) {
    EXPECT_EQ(runCommand("/bin/echo", {"a  b", "$HOME", "*", ";", ""}), "a  b $HOME * ; \n");
    EXPECT_EQ(runCommand("/bin/sh", {"-c", "printf %s \"$#\"", "zero", "one", "two"}), "2");
}

TEST(RunCommand, ReportsCommandsThatCannotStart) {
    const std::string nonExecutable = ::testing::TempDir() + "/corridex-not-executable";
    std::FILE* file = std::fopen(nonExecutable.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("#!/bin/sh\necho no\n", file);
    std::fclose(file);
    ::chmod(nonExecutable.c_str(), 0644);

    struct Case {
        std::string path;
        std::vector<std::string> arguments;
        std::string expected;
    };
    const Case cases[] = {
        {"/sbin/ifconfig-missing", {}, "Command failed: /sbin/ifconfig-missing "},
        {"/no/such/networksetup",
         {"-getairportpower", "en0"},
         "Command failed: /no/such/networksetup -getairportpower en0"},
        {nonExecutable, {"x"}, "Command failed: " + nonExecutable + " x"},
        {"/", {}, "Command failed: / "},
        {"sh", {"-c", "echo relative"}, "Command failed: sh -c echo relative"}, // no PATH search
        {"", {}, "Command failed:  "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(runCommand(c.path, c.arguments), c.expected);
    }
    std::remove(nonExecutable.c_str());
}

TEST(RunCommand, ReadsOutputFarLargerThanAPipe) {
    const CommandOutput result = shell("head -c 7340032 /dev/zero | tr '\\0' x");
    const std::string_view output = result.text();
    ASSERT_EQ(output.size(), 7u << 20);
    EXPECT_EQ(output.find_first_not_of('x'), std::string::npos);
    EXPECT_FALSE(result.outcome().outputCapped);
}

TEST(RunCommand, EndsAtTheTimeLimit) {
    struct Case {
        const char* what;
        std::string script;
    };
    const Case cases[] = {
        {"hung child", "sleep 30"},
        {"background process keeps the pipe open", "sleep 30 & echo started"},
        {"child closes its output and lingers", "exec >&- 2>&-; sleep 30"},
        {"child ignores termination", "trap '' TERM; while :; do :; done"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(shell(c.script, 300ms), "Command timed out: /bin/sh -c " + c.script);
        // Loose bound: only that the limit, not the child's 30 s, ended it.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
        EXPECT_FALSE(hasUnreapedChild());
    }
}

TEST(RunCommand, ReportsHowEachCommandEnded) {
    using Ending = CommandOutcome::Ending;
    struct Case {
        const char* what;
        std::string path;
        std::vector<std::string> arguments;
        Ending ending;
        std::optional<int> exitStatus;
        std::optional<int> signal;
        std::string reason;
    };
    const Case cases[] = {
        {"exit 0", "/bin/sh", {"-c", "true"}, Ending::ran, 0, {}, ""},
        {"exit 3", "/bin/sh", {"-c", "exit 3"}, Ending::ran, 3, {}, ""},
        {"killed by a signal", "/bin/sh", {"-c", "kill -9 $$"}, Ending::ran, {}, 9, ""},
        {"missing", "/no/such/tool", {}, Ending::failedToStart, {}, {}, std::strerror(ENOENT)},
        {"relative", "sh", {}, Ending::failedToStart, {}, {}, "not an absolute path"},
        {"hung", "/bin/sleep", {"30"}, Ending::timedOut, {}, {}, "time limit reached"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CommandOutcome outcome = runCommand(c.path, c.arguments, 200ms).outcome();
        EXPECT_EQ(outcome.ending, c.ending);
        EXPECT_EQ(outcome.exitStatus, c.exitStatus);
        EXPECT_EQ(outcome.signal, c.signal);
        EXPECT_EQ(outcome.reason, c.reason);
        EXPECT_GE(outcome.duration.count(), 0);
    }
    EXPECT_GE(runCommand("/bin/sleep", {"30"}, 200ms).outcome().duration, 200ms);
}

// A hung tool with children of its own: at the limit its whole process
// group goes, not only the tool (killing the child alone would leave 50).
TEST(RunCommand, EndsAHungToolsChildrenWithIt) {
    char path[] = "/tmp/corridex-group-XXXXXX";
    const int file = ::mkstemp(path);
    ASSERT_GE(file, 0);
    ::close(file);
    const CommandOutput out = runCommand(
        "/bin/sh",
        {"-c", std::string("echo $$ >") + path + "; for i in $(seq 50); do sleep 30 & done; wait"},
        300ms);
    ASSERT_EQ(out.outcome().ending, CommandOutcome::Ending::timedOut);
    // The tool leads a group of its own, so its number is the group's.
    std::FILE* written = std::fopen(path, "r");
    ASSERT_NE(written, nullptr);
    int group = 0;
    ASSERT_EQ(std::fscanf(written, "%d", &group), 1);
    std::fclose(written);
    ::unlink(path);
    ASSERT_GT(group, 1);
    // Killed members may linger as zombies until whoever inherits them reaps
    // them; none may still be running.
    const auto running = [group] {
#if defined(__linux__)
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            std::FILE* stat = std::fopen((entry.path() / "stat").c_str(), "r");
            if (stat == nullptr) {
                continue;
            }
            char state = 0;
            int parent = 0;
            int processGroup = 0;
            if (std::fscanf(stat, "%*d %*s %c %d %d", &state, &parent, &processGroup) == 3 &&
                processGroup == group && state != 'Z') {
                ++count;
            }
            std::fclose(stat);
        }
        return count;
#else
        return ::kill(-group, 0) == -1 && errno == ESRCH ? 0 : 1;
#endif
    };
    int left = running();
    for (int wait = 0; wait < 50 && left > 0; ++wait) {
        std::this_thread::sleep_for(20ms);
        left = running();
    }
    EXPECT_EQ(left, 0);
}

// Commands that attack the runner with their output. Each ends bounded by the
// cap and the time limit: the result never holds more than the cap, and a
// command that will not stop ends at the limit with its group killed.
TEST(RunCommand, BoundsHostileOutput) {
    using Ending = CommandOutcome::Ending;
    constexpr std::size_t cap = 1 << 20;
    struct Case {
        const char* what;
        std::string script;
        Ending ending;
        bool capped;
        std::size_t minSize; // at least this much output kept
    };
    const Case cases[] = {
        {"endless output", "exec /usr/bin/yes", Ending::ran, true, cap - 4},
        {"output past the cap", "head -c 5000000 /dev/zero | tr '\\0' x", Ending::ran, true, cap},
        {"random binary past the cap", "head -c 3000000 /dev/urandom", Ending::ran, true, cap},
        {"random binary under the cap", "head -c 100000 /dev/urandom", Ending::ran, false, 100000},
        {"exactly the cap", "head -c 1048576 /dev/zero | tr '\\0' x", Ending::ran, false, cap},
        {"one byte past the cap", "head -c 1048577 /dev/zero | tr '\\0' x", Ending::ran, true, cap},
        {"a dribble past the limit", "while :; do echo x; sleep 0.01; done", Ending::timedOut,
         false, 0},
        {"a fast stream past the limit, under the cap",
         "while :; do printf 'x%.0s' 1 2 3 4 5 6 7 8; sleep 0.001; done", Ending::timedOut, false,
         0},
    };
    const int descriptors = openDescriptorCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CommandOutput result = runCommand("/bin/sh", {"-c", c.script}, 400ms, nullptr, cap);
        const CommandOutcome& outcome = result.outcome();
        EXPECT_EQ(outcome.ending, c.ending);
        EXPECT_EQ(outcome.outputCapped, c.capped);
        if (c.ending == Ending::ran && !c.capped) {
            EXPECT_EQ(outcome.exitStatus, 0); // ended by itself, not killed
        }
        // Ill-formed bytes become three-byte U+FFFD: at most three times the cap.
        EXPECT_LE(result.text().size(), 3 * cap);
        EXPECT_GE(result.text().size(), c.minSize);
        EXPECT_FALSE(hasUnreapedChild());
    }
    EXPECT_EQ(openDescriptorCount(), descriptors);
    // Cut at the cap on a character boundary: valid UTF-8 stays valid.
    const CommandOutput accents =
        runCommand("/bin/sh", {"-c", "while :; do printf '\\303\\251'; done"}, 2s, nullptr, 5);
    EXPECT_EQ(accents, "\u00E9\u00E9");
}

// In a child of the test's own, with its address space capped at what it
// uses now and the headroom: whether check() holds there.
bool holdsUnderAMemoryCap(std::size_t headroom, const std::function<bool()>& check) {
    const pid_t child = ::fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        rlimit limit{};
        ::getrlimit(RLIMIT_AS, &limit);
        std::FILE* status = std::fopen("/proc/self/statm", "r");
        unsigned long pages = 0;
        if (status == nullptr || std::fscanf(status, "%lu", &pages) != 1) {
            ::_exit(3);
        }
        std::fclose(status);
        limit.rlim_cur = pages * static_cast<unsigned long>(::sysconf(_SC_PAGESIZE)) + headroom;
        ::setrlimit(RLIMIT_AS, &limit);
        bool held = false;
        try {
            held = check();
        } catch (...) {
            ::_exit(4); // the test's own allocation failed, not the runner
        }
        ::_exit(held ? 0 : 1);
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// With the address space capped just above what it already uses, the runner
// must return, not abort: while reading the output, and where even its own
// texts cannot be made (the bad_alloc path).
TEST(RunCommand, ReturnsWhenMemoryRunsOut) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator aborts when the address space is capped";
#endif
#if !defined(__linux__)
    // The cap is Linux's: what the process uses now is read from
    // /proc/self/statm, and Linux enforces RLIMIT_AS on every mapping
    // (getrlimit(2)); the Mac has no /proc.
    GTEST_SKIP() << "the address-space cap is Linux's (/proc/self/statm, RLIMIT_AS)";
#endif
    // Room to start the command, not to hold 256 MiB of its output.
    EXPECT_TRUE(holdsUnderAMemoryCap(64 << 20, [] {
        const CommandOutput result =
            runCommand("/bin/sh", {"-c", "head -c 300000000 /dev/zero"}, 20s, nullptr, 512u << 20);
        return result.outcome().reason == "out of memory" &&
               result.outcome().ending == CommandOutcome::Ending::outOfMemory &&
               result.text().starts_with("Command failed: ");
    }));
    // An argument of 96 MiB made before the cap: the command line's text
    // the runner makes of it cannot be had.
    const std::vector<std::string> huge{std::string(96u << 20, 'x')};
    EXPECT_TRUE(holdsUnderAMemoryCap(32 << 20, [&huge] {
        const CommandOutput result = runCommand("/bin/echo", huge, 20s);
        return result.text() == "Command failed: out of memory" &&
               result.outcome().ending == CommandOutcome::Ending::outOfMemory;
    }));
}

TEST(RunCommand, ReturnsTheOutputOfAChildKilledByASignal) {
    EXPECT_EQ(shell("echo before; kill -9 $$"), "before\n");
}

TEST(RunCommand, GivesTheChildOnlyTheStandardDescriptors) {
    // A descriptor of ours without close-on-exec must still not reach it.
    const int stray = ::dup(STDIN_FILENO);
    ASSERT_GE(stray, 0);
    ::fcntl(stray, F_SETFD, 0);
    const std::string listing(shell("ls /proc/self/fd 2>/dev/null || ls /dev/fd").text());
    ::close(stray);
    // ls itself opens one descriptor for the directory it lists.
    std::vector<std::string> fds;
    std::size_t start = 0;
    for (std::size_t end = listing.find('\n'); end != std::string::npos;
         end = listing.find('\n', start)) {
        fds.push_back(listing.substr(start, end - start));
        start = end + 1;
    }
    EXPECT_LE(fds.size(), 4u) << listing;
    for (const std::string& fd : fds) {
        EXPECT_TRUE(fd == "0" || fd == "1" || fd == "2" || fd == "3") << listing;
    }
}

TEST(RunCommand, LeavesNoDescriptorsOrZombiesBehind) {
    const int before = openDescriptorCount();
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(shell("echo " + std::to_string(i)), std::to_string(i) + "\n");
        ASSERT_EQ(runCommand("/no/such/tool", {}), "Command failed: /no/such/tool ");
    }
    shell("sleep 5 & echo x", 50ms);
    EXPECT_EQ(openDescriptorCount(), before);
    EXPECT_FALSE(hasUnreapedChild());
}

// A secret the environment still holds never reaches a child; the rest does.
// Taken out, it is gone from the environment.
TEST(RunCommand, LeavesSecretsOutOfTheChildsEnvironment) {
    ::setenv("CORRIDEX_RELAY_PASSWORD", "hunter2", 1);
    ::setenv("CORRIDEX_RELAY_PASSWORD_HINT", "kept", 1);
    const std::string shown(shell("env").text());
    EXPECT_EQ(shown.find("hunter2"), std::string::npos) << shown;
    EXPECT_NE(shown.find("CORRIDEX_RELAY_PASSWORD_HINT=kept"), std::string::npos) << shown;
    EXPECT_NE(shown.find("PATH="), std::string::npos) << shown;

    EXPECT_EQ(takeEnvironmentSecret("CORRIDEX_RELAY_PASSWORD"),
              std::optional<std::string>("hunter2"));
    EXPECT_EQ(std::getenv("CORRIDEX_RELAY_PASSWORD"), nullptr);
    EXPECT_EQ(takeEnvironmentSecret("CORRIDEX_RELAY_PASSWORD"), std::nullopt);
    ::unsetenv("CORRIDEX_RELAY_PASSWORD_HINT");
}

} // namespace
} // namespace corridex
