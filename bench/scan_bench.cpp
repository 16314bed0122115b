// One whole scan with a runner that answers at once from recorded output:
// the scan's own processing cost, without the tools' run time.
#include "fixture_files.h"
#include "scan_pipeline.h"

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

BENCHMARK(scan_macbookWifi)->Unit(benchmark::kMicrosecond);
BENCHMARK(scan_vpnTunnel)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
