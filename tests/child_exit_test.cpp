// Reaping a child by its exit: the status, the deadline and the cancellation
// with the system's exit descriptor, and the same without one (no descriptors
// left), where the reap falls back to polling.
#include "system/child_exit.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace corridex {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

pid_t startShell(const std::string& script) {
    std::vector<char*> argv = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"),
                               const_cast<char*>(script.c_str()), nullptr};
    pid_t child = 0;
    if (::posix_spawn(&child, "/bin/sh", nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    return child;
}

// Ends and reaps a child the reap gave up on.
void killAndReap(pid_t child) {
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
}

// Every descriptor the limit allows taken (close-on-exec, so a child starts
// with room), so that no exit descriptor can be made (EMFILE); the
// descriptors and the old limit come back when this goes.
class NoDescriptorsLeft {
  public:
    NoDescriptorsLeft() {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        int highest = 0;
        for (int fd = 0; fd < 4096; ++fd) {
            if (::fcntl(fd, F_GETFD) != -1) {
                highest = fd;
            }
        }
        rlimit capped = saved_;
        capped.rlim_cur = static_cast<rlim_t>(highest) + 16;
        ::setrlimit(RLIMIT_NOFILE, &capped);
        for (int fd = ::fcntl(0, F_DUPFD_CLOEXEC, 0); fd >= 0;
             fd = ::fcntl(0, F_DUPFD_CLOEXEC, 0)) {
            taken_.push_back(fd);
        }
    }
    NoDescriptorsLeft(const NoDescriptorsLeft&) = delete;
    NoDescriptorsLeft& operator=(const NoDescriptorsLeft&) = delete;
    ~NoDescriptorsLeft() {
        for (const int fd : taken_) {
            ::close(fd);
        }
        ::setrlimit(RLIMIT_NOFILE, &saved_);
    }

  private:
    rlimit saved_{};
    std::vector<int> taken_;
};

struct Case {
    const char* what;
    const char* script;
    std::optional<int> exitStatus; // nothing: the reap gives up at the deadline
};

void reapEach(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const pid_t child = startShell(c.script);
        ASSERT_GT(child, 0);
        const auto started = Clock::now();
        const std::optional<int> status = reapChildBy(child, started + 300ms, nullptr);
        if (!c.exitStatus) {
            EXPECT_EQ(status, std::nullopt);
            EXPECT_GE(Clock::now() - started, 300ms);
            killAndReap(child);
            continue;
        }
        ASSERT_TRUE(status.has_value());
        ASSERT_TRUE(WIFEXITED(*status));
        EXPECT_EQ(WEXITSTATUS(*status), *c.exitStatus);
        int left = 0;
        EXPECT_EQ(::waitpid(child, &left, WNOHANG), -1); // reaped, not left a zombie
    }
}

const std::vector<Case> cases = {
    {"exits at once", "exit 0", 0},
    {"exits with a status", "exit 3", 3},
    {"exits a little later", "sleep 0.05; exit 7", 7},
    {"outlives the deadline", "exec sleep 30", std::nullopt},
};

// With an exit descriptor, the reap waits on it (so it must be had here);
// with none, it polls, to the same ends.
TEST(ReapChild, ReapsByTheExitOrByPollingWhenNoDescriptorIsLeft) {
    for (const bool descriptors : {true, false}) {
        SCOPED_TRACE(descriptors ? "with an exit descriptor" : "no descriptors left");
        std::optional<NoDescriptorsLeft> limit;
        if (!descriptors) {
            limit.emplace();
        }
        const pid_t child = startShell("exec sleep 30");
        ASSERT_GT(child, 0);
        EXPECT_EQ(childExitDescriptor(child).get() >= 0, descriptors);
        killAndReap(child);
        reapEach(cases);
    }
}

TEST(ReapChild, EndsAtACancellationWhileTheChildRuns) {
    for (const bool descriptors : {true, false}) {
        SCOPED_TRACE(descriptors ? "with an exit descriptor" : "polling");
        std::optional<NoDescriptorsLeft> limit;
        Cancellation cancel;
        const pid_t child = startShell("exec sleep 30");
        ASSERT_GT(child, 0);
        if (!descriptors) {
            limit.emplace();
        }
        std::thread canceller([&cancel] {
            std::this_thread::sleep_for(100ms);
            cancel.cancel();
        });
        const auto started = Clock::now();
        EXPECT_EQ(reapChildBy(child, started + 60s, &cancel), std::nullopt);
        // Loose bound: only that the cancellation, not the deadline, ended it.
        EXPECT_LT(Clock::now() - started, 30s);
        canceller.join();
        limit.reset();
        killAndReap(child);
    }
}

TEST(ReapChild, ReadsAChildThatIsNotOursAsStatusZero) {
    EXPECT_EQ(reapChildBy(::getpid(), Clock::now() + 1s, nullptr), std::optional<int>(0));
}

} // namespace
} // namespace corridex
