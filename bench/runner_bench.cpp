// The runner beside the floor of the same work done with bare system calls.
#include "scanner/command_runner.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr std::size_t catBytes = std::size_t{256} << 20;

const std::string& catFile() {
    static const std::string path = [] {
        std::string name = "/tmp/corridex-bench-XXXXXX";
        const int fd = ::mkstemp(name.data());
        std::vector<char> block(1 << 20, 'x');
        for (std::size_t written = 0; written < catBytes; written += block.size()) {
            if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) {
                std::abort();
            }
        }
        ::close(fd);
        std::atexit([] { ::unlink(catFile().c_str()); });
        return name;
    }();
    return path;
}

pid_t spawnWithStdout(const char* path, char* const argv[], int outFd) {
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    if (outFd >= 0) {
        ::posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
        ::posix_spawn_file_actions_addclose(&actions, outFd);
    }
    pid_t child = 0;
    ::posix_spawn(&child, path, &actions, nullptr, argv, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    return child;
}

void run_cat_256MiB(benchmark::State& state) {
    const std::string& file = catFile();
    for (auto _ : state) {
        // A cap that fits the case: the program's own (8 MiB) would stop it.
        const corridex::CommandOutput out =
            corridex::runCommand("/bin/cat", {file}, std::chrono::seconds(60), nullptr, catBytes);
        if (out.text().size() != catBytes) {
            state.SkipWithError("short output");
        }
        benchmark::DoNotOptimize(out.text().data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * catBytes));
}

// cat into a plain pipe, read with blocking reads into one large buffer; no
// decoding, no time limit. The buffer is fresh for every run, as the output
// of every run must land in memory of its own (pageFaultsIncluded), or
// allocated and touched once beforehand (warm), which leaves out the cost of
// giving a process new memory.
void catThroughPlainPipe(benchmark::State& state, bool freshBuffer) {
    const std::string& file = catFile();
    std::unique_ptr<char[]> warm(freshBuffer ? nullptr : new char[catBytes + 1]);
    if (warm) {
        std::fill_n(warm.get(), catBytes + 1, '\0');
    }
    for (auto _ : state) {
        std::unique_ptr<char[]> fresh(freshBuffer ? new char[catBytes + 1] : nullptr);
        char* buffer = freshBuffer ? fresh.get() : warm.get();
        int fds[2];
        if (::pipe(fds) != 0) {
            std::abort();
        }
        char* argv[] = {const_cast<char*>("/bin/cat"), const_cast<char*>(file.c_str()), nullptr};
        const pid_t child = spawnWithStdout("/bin/cat", argv, fds[1]);
        ::close(fds[1]);
        std::size_t used = 0;
        for (ssize_t got = 0; (got = ::read(fds[0], buffer + used, catBytes + 1 - used)) > 0;) {
            used += static_cast<std::size_t>(got);
        }
        ::close(fds[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (used != catBytes) {
            state.SkipWithError("short output");
        }
        benchmark::DoNotOptimize(buffer);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * catBytes));
}

void run_cat_256MiB_floor(benchmark::State& state) {
    catThroughPlainPipe(state, true);
}
void run_cat_256MiB_floorWarm(benchmark::State& state) {
    catThroughPlainPipe(state, false);
}

void run_true(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(corridex::runCommand("/bin/true", {}));
    }
}

void run_true_floor(benchmark::State& state) {
    char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
    for (auto _ : state) {
        const pid_t child = spawnWithStdout("/bin/true", argv, -1);
        int status = 0;
        ::waitpid(child, &status, 0);
    }
}

BENCHMARK(run_cat_256MiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(run_cat_256MiB_floor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(run_cat_256MiB_floorWarm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(run_true)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(run_true_floor)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
