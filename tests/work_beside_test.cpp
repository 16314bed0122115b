// Work beside the caller: its result or what it threw, on a thread of its
// own or, where no thread can be started, done when asked for.
#include "system/work_beside.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace corridex {
namespace {

// What the work reports, checked in the process that runs it.
bool doneAsAsked(const std::string& expectedWhere) {
    const std::thread::id caller = std::this_thread::get_id();
    WorkBeside<std::string> same(
        [caller] { return std::string(std::this_thread::get_id() == caller ? "here" : "beside"); });
    WorkBeside<int> failing([]() -> int { throw std::runtime_error("no answer"); });
    const std::string where = same.get();
    try {
        failing.get();
        return false;
    } catch (const std::runtime_error& error) {
        return std::string(error.what()) == "no answer" && where == expectedWhere;
    }
}

// The address space in use, from /proc/self/statm (pages).
rlim_t addressSpaceInUse() {
    std::ifstream statm("/proc/self/statm");
    unsigned long pages = 0;
    statm >> pages;
    return static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
}

// A sanitizer's shadow memory is past any address-space limit; the figure
// in use is read from Linux's /proc, and the test program found there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || !defined(__linux__)
constexpr bool canLimitAddressSpace = false;
#else
constexpr bool canLimitAddressSpace = true;
#endif

constexpr const char* limitedRun = "CORRIDEX_WORK_BESIDE_LIMITED";

TEST(WorkBeside, GivesItsResultOrErrorWithOrWithoutAThread) {
    if (std::getenv(limitedRun) != nullptr) {
        // This test again, in a program of its own under a limit: the C
        // library keeps the stacks of threads that ended and starts a new
        // thread on one without a mapping, so the limit holds only where no
        // thread has run yet. A thread's stack (megabytes) cannot be mapped;
        // small blocks still come.
        const rlim_t limit = addressSpaceInUse() + (rlim_t{1} << 20);
        const rlimit space{limit, limit};
        ::setrlimit(RLIMIT_AS, &space);
        ::_exit(doneAsAsked("here") ? 0 : 1);
    }
    EXPECT_TRUE(doneAsAsked("beside"));
    if (!canLimitAddressSpace) {
        return;
    }
    std::string program(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", program.data(), program.size() - 1);
    ASSERT_GT(length, 0);
    program.resize(static_cast<std::size_t>(length));
    std::string filter = "--gtest_filter=WorkBeside.GivesItsResultOrErrorWithOrWithoutAThread";
    std::string marker = std::string(limitedRun) + "=1";
    char* const arguments[] = {program.data(), filter.data(), nullptr};
    char* const environment[] = {marker.data(), nullptr};
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execve(program.c_str(), arguments, environment);
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "with no thread to be had the work was not done in get(): status " << status;
}

} // namespace
} // namespace corridex
