// One whole scan with a runner that answers at once from recorded output:
// the scan's own processing cost, without the tools' run time.
#include "bench/mac_latency.h"
#include "scanner/linux/linux_collector.h"
#include "scanner/macos/macos_collector.h"
#include "scanner/scan_pipeline.h"
#include "tests/support/fixture_files.h"

#include <benchmark/benchmark.h>

namespace {

using namespace corridex;

void scanBench(benchmark::State& state, const char* machine) {
    testing::FakeRunner fake(testing::ToolOutputs::fromFixtures(machine));
    const CommandRunner runner = fake.runner();
    const WallClock clock = std::chrono::system_clock::now;
    for (auto _ : state) {
        benchmark::DoNotOptimize(runScan(runner, clock, {"en_US", "UTC"}));
    }
}

void scan_macbookWifi(benchmark::State& state) {
    scanBench(state, "macbook-wifi-apple-silicon");
}
void scan_vpnTunnel(benchmark::State& state) {
    scanBench(state, "vpn-wireguard-utun");
}

// A whole scan whose commands take the time the tools take on a Mac, beside
// its floor: the slowest chain alone, the two networksetup calls one after
// the other (2 × 120 ms), waited for the same way.
void scan_macLatency(benchmark::State& state) {
    testing::FakeRunner fake(testing::ToolOutputs::fromFixtures("vpn-wireguard-utun"));
    const auto cancel = std::make_shared<Cancellation>();
    const CommandRunner runner = bench::macLatencyRunner(fake.runner(), cancel);
    const WallClock clock = std::chrono::system_clock::now;
    for (auto _ : state) {
        benchmark::DoNotOptimize(runScan(runner, clock, {"en_US", "UTC"}));
    }
}
void scan_macLatency_floorSlowestChain(benchmark::State& state) {
    const Cancellation never;
    for (auto _ : state) {
        bench::waitOrCancel(std::chrono::milliseconds(120), never);
        bench::waitOrCancel(std::chrono::milliseconds(120), never);
    }
}
BENCHMARK(scan_macLatency)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(scan_macLatency_floorSlowestChain)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(20);

BENCHMARK(scan_macbookWifi)->Unit(benchmark::kMicrosecond);
BENCHMARK(scan_vpnTunnel)->Unit(benchmark::kMicrosecond);

#if defined(__linux__)
// A whole Linux scan of this machine: three rtnetlink dumps, sysfs, rfkill
// and resolv.conf, beside what the same facts cost as processes: iproute2's
// address and route listings, run one after the other.
void scan_linux(benchmark::State& state) {
    const auto collector = linuxCollector();
    const WallClock clock = std::chrono::system_clock::now;
    for (auto _ : state) {
        benchmark::DoNotOptimize(runScan(*collector, {}, clock, {"en_US", "UTC"}));
    }
}
void scan_linux_floorIpAddressAndRoute(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(runCommand("/usr/sbin/ip", {"-json", "address"}));
        benchmark::DoNotOptimize(runCommand("/usr/sbin/ip", {"-json", "route"}));
    }
}
BENCHMARK(scan_linux)->Unit(benchmark::kMicrosecond);
BENCHMARK(scan_linux_floorIpAddressAndRoute)->Unit(benchmark::kMicrosecond);
#endif

} // namespace

BENCHMARK_MAIN();
