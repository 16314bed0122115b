// The one wait and the chained cancellation it watches.
#include "system/cancellation.h"
#include "system/reader_watch.h"
#include "system/signal_pipe.h"
#include "system/wait_for.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <memory>
#include <thread>

namespace corridex {
namespace {

using namespace std::chrono_literals;

TEST(WaitFor, EndsWithWhicheverComesFirst) {
    const SignalPipe pipe;
    const Cancellation idle;
    EXPECT_EQ(waitFor(pipe.readDescriptor(), POLLIN, SteadyClock::now() + 20ms, &idle).ending,
              Waited::Ending::deadline);
    pipe.ring();
    const Waited ready = waitFor(pipe.readDescriptor(), POLLIN, std::nullopt, &idle);
    EXPECT_EQ(ready.ending, Waited::Ending::ready);
    EXPECT_NE(ready.events & POLLIN, 0);
    // No descriptor: a pause until the deadline.
    const auto before = SteadyClock::now();
    EXPECT_EQ(waitFor(-1, 0, before + 20ms, nullptr).ending, Waited::Ending::deadline);
    EXPECT_GE(SteadyClock::now() - before, 20ms);
}

TEST(WaitFor, ACancellationWinsOverAReadyDescriptor) {
    const SignalPipe pipe;
    pipe.ring();
    Cancellation cancel;
    cancel.cancel();
    EXPECT_EQ(waitFor(pipe.readDescriptor(), POLLIN, std::nullopt, &cancel).ending,
              Waited::Ending::cancelled);
}

TEST(Cancellation, AnOwnerEndsItsJobsAndAJobEndsAlone) {
    auto owner = std::make_shared<Cancellation>();
    auto job = std::make_shared<Cancellation>(owner);
    auto sibling = std::make_shared<Cancellation>(owner);
    auto step = std::make_shared<Cancellation>(job); // a job's own part

    job->cancel();
    EXPECT_TRUE(job->cancelled());
    EXPECT_TRUE(step->cancelled());
    EXPECT_FALSE(owner->cancelled());
    EXPECT_FALSE(sibling->cancelled());

    // The owner's cancel wakes a wait on a job's token from another thread.
    std::thread canceller([owner] {
        std::this_thread::sleep_for(20ms);
        owner->cancel();
    });
    EXPECT_EQ(waitFor(-1, 0, SteadyClock::now() + 10s, sibling.get()).ending,
              Waited::Ending::cancelled);
    canceller.join();
    EXPECT_TRUE(sibling->cancelled());
}

// Waits on the watch as the watch loop does, until the reader has gone or
// the deadline passes; true when it has gone.
bool readerGoneBy(ReaderWatch& watch, SteadyClock::time_point deadline) {
    while (true) {
        pollfd entry = watch.waitEntry();
        const Waited waited = waitForAny(std::span<pollfd>(&entry, 1), deadline, nullptr);
        if (waited.ending != Waited::Ending::ready) {
            return false;
        }
        if (watch.gone(entry.revents)) {
            return true;
        }
    }
}

// A pipe's and a socket's reader, present, reading what is written, then
// gone: the watch stays quiet until it goes, then tells at once (a
// generous bound: it shows no hang, it times nothing).
TEST(ReaderWatch, TellsWhenThePipesOrSocketsReaderGoes) {
    for (const bool socket : {false, true}) {
        SCOPED_TRACE(socket ? "socket" : "pipe");
        std::array<int, 2> ends{};
        ASSERT_EQ(socket ? ::socketpair(AF_UNIX, SOCK_STREAM, 0, ends.data()) : ::pipe(ends.data()),
                  0);
        Descriptor readEnd(ends[0]);
        const Descriptor writeEnd(ends[1]);
        ReaderWatch watch(writeEnd.get());
        EXPECT_FALSE(readerGoneBy(watch, SteadyClock::now() + 50ms));
        ASSERT_EQ(::write(writeEnd.get(), "line\n", 5), 5);
        char got[8];
        ASSERT_EQ(::read(readEnd.get(), got, sizeof got), 5);
        EXPECT_FALSE(readerGoneBy(watch, SteadyClock::now() + 50ms));
        readEnd.reset(); // the reader leaves
        EXPECT_TRUE(readerGoneBy(watch, SteadyClock::now() + 10s));
    }
    // Nothing written to: nothing to tell, and no wake-up.
    ReaderWatch none(-1);
    EXPECT_EQ(none.waitEntry().fd, -1);
    EXPECT_FALSE(readerGoneBy(none, SteadyClock::now() + 20ms));
}

} // namespace
} // namespace corridex
