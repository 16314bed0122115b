// How long the GUI thread goes without running its event loop while scans
// run back to back: a 1 ms precise timer records how late each tick comes.
// The commands take the time the tools take on a Mac (bench/mac_latency.h).
// Prints the number of scans, the longest stall and the 99th percentile.
#include "corridex_app.h"
#include "fixture_files.h"
#include "mac_latency.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    using namespace corridex;
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    testing::FakeRunner fake(testing::ToolOutputs::fromFixtures("vpn-wireguard-utun"));
    ScanSource source;
    source.run = bench::macLatencyRunner(fake.runner(), source.cancellation);
    CorridexApp app(source);
    int scans = 0;
    QObject::connect(&app.scheduler(), &ScanScheduler::scanFinished, &app, [&] {
        ++scans;
        QTimer::singleShot(0, &app, &CorridexApp::refresh);
    });
    app.applicationDidFinishLaunching();

    std::vector<double> gapsMs;
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        gapsMs.push_back(static_cast<double>(now - last) / 1e6);
        last = now;
    });
    tick.start(1);
    QTimer::singleShot(seconds * 1000, [] { QApplication::quit(); });
    QApplication::exec();

    std::sort(gapsMs.begin(), gapsMs.end());
    const double longest = gapsMs.empty() ? 0 : gapsMs.back();
    const double p99 = gapsMs.empty() ? 0 : gapsMs[gapsMs.size() * 99 / 100];
    std::printf("scans: %d in %d s, ticks: %zu, longest stall: %.2f ms, 99th percentile: %.2f ms\n",
                scans, seconds, gapsMs.size(), longest - 1.0, p99 - 1.0);
    return 0;
}
