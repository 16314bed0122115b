// The one wait and the chained cancellation it watches.
#include "system/cancellation.h"
#include "system/signal_pipe.h"
#include "system/wait_for.h"

#include <gtest/gtest.h>

#include <poll.h>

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

} // namespace
} // namespace corridex
