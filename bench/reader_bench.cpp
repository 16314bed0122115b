// Each reader over large recorded macOS output, beside the floor: one
// std::string_view::find pass for the reader's marker over the same bytes.
#include "bench/bench_inputs.h"
#include "scanner/macos/output_readers.h"
#include "scanner/unicode_text.h"
#include "tests/support/fixture_files.h"

#include <benchmark/benchmark.h>

#include <map>
#include <string_view>

namespace {

using namespace corridex;

constexpr std::size_t mib = 1 << 20;

enum class Input { interfaces, dns, dnsMarkersLast, route, routeMarkerLast, hardwarePorts };

const std::string& input(Input kind, std::size_t size) {
    static std::map<std::pair<Input, std::size_t>, std::string> cache;
    auto& text = cache[{kind, size}];
    if (text.empty()) {
        const std::string wifi = "macbook-wifi-apple-silicon";
        switch (kind) {
        case Input::interfaces:
            text =
                bench::repeatedTo(testing::readFixture("vpn-wireguard-utun", "ifconfig.txt"), size);
            break;
        case Input::dns:
            text = bench::repeatedTo(testing::readFixture(wifi, "dns.txt"), size);
            break;
        case Input::dnsMarkersLast:
            text = bench::markersLast(testing::readFixture(wifi, "dns.txt"),
                                      {"nameserver[", "if_index", "flags"}, size);
            break;
        case Input::route:
            text = bench::repeatedTo(testing::readFixture(wifi, "route.txt"), size);
            break;
        case Input::routeMarkerLast:
            text =
                bench::markersLast(testing::readFixture(wifi, "route.txt"), {"interface:"}, size);
            break;
        case Input::hardwarePorts:
            text = bench::repeatedTo(testing::readFixture(wifi, "hardware-ports.txt"), size);
            break;
        }
    }
    return text;
}

void setBytes(benchmark::State& state, const std::string& text) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}

template <typename Read> void readerBench(benchmark::State& state, Input kind, Read read) {
    const std::string& text = input(kind, static_cast<std::size_t>(state.range(0)) * mib);
    for (auto _ : state) {
        benchmark::DoNotOptimize(read(std::string_view(text)));
    }
    setBytes(state, text);
}

void floorBench(benchmark::State& state, Input kind, std::string_view marker) {
    const std::string& text = input(kind, static_cast<std::size_t>(state.range(0)) * mib);
    for (auto _ : state) {
        // Counting every occurrence makes the find visit all bytes.
        std::size_t count = 0;
        const std::string_view view(text);
        for (std::size_t at = view.find(marker); at != std::string_view::npos;
             at = view.find(marker, at + marker.size())) {
            ++count;
        }
        benchmark::DoNotOptimize(count);
    }
    setBytes(state, text);
}

#define READER_PAIR(name, kind, marker, expression)                                                \
    void name(benchmark::State& state) {                                                           \
        readerBench(state, kind, [](std::string_view text) { return expression; });                \
    }                                                                                              \
    void name##_floor(benchmark::State& state) {                                                   \
        floorBench(state, kind, marker);                                                           \
    }                                                                                              \
    BENCHMARK(name)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);                       \
    BENCHMARK(name##_floor)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond)

READER_PAIR(activeInterfaceNames_ifconfig, Input::interfaces, "status: active",
            activeInterfaceNames(text));
READER_PAIR(compactDNS_scutil, Input::dns, "nameserver[", compactDNS(text));
READER_PAIR(compactDNS_scutilMarkersLast, Input::dnsMarkersLast, "nameserver[", compactDNS(text));
READER_PAIR(resolverCount_scutil, Input::dns, "nameserver[",
            text::countOccurrences(text, "nameserver["));
READER_PAIR(firstMatch_route, Input::route, "interface:", firstMatch(text, "interface:"));
READER_PAIR(firstMatch_routeMarkerLast, Input::routeMarkerLast,
            "interface:", firstMatch(text, "interface:"));
READER_PAIR(trimmedOrFallback_hardwarePorts, Input::hardwarePorts,
            "Hardware Port:", trimmedOrFallback(text, "No hardware-port output returned."));
// Valid output, as the tools print it: the decoding is one validating pass.
READER_PAIR(decodeUtf8Lossy_ifconfig, Input::interfaces, "status: active", text::isValidUtf8(text));

} // namespace

BENCHMARK_MAIN();
