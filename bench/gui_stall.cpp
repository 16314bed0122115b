// How long the GUI thread goes without running its event loop while scans
// run back to back: a 1 ms precise timer records how late each tick comes.
// The commands take the time the tools take on a Mac (bench/mac_latency.h).
// With --changing, scans alternate between two Macs' recorded output, so that
// five of the seven cards change on every scan. The hostile cases: with
// --flooding every tool prints 8 MiB (the output cap); with --interfaces
// ifconfig lists 35,000 active interfaces; with --paths a probe result of
// 200 paths is shown again as soon as it is shown. With --tunnel, after the
// first scan the tunnel runs as the status's service over loopback (the
// stand-in relay, a loopback echo behind it) carrying 8 transfers while
// the window's tunnel section and the status item draw it each second.
// Prints the number of scans (or probes, or the tunnel's readings), the
// longest stall and the 99th percentile.
#include "bench/mac_latency.h"
#include "bench/tunnel_transfers.h"
#include "main/corridex_app.h"
#include "menubar/status_item.h"
#include "tests/support/fixture_files.h"
#include "tests/support/loopback_port.h"
#include "tests/support/loopback_server.h"
#include "tests/support/stand_in_relay.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    using namespace corridex;
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    const std::string mode = argc > 2 ? argv[2] : "";
    const bool changing = mode == "--changing";
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    testing::ToolOutputs outputs = testing::ToolOutputs::fromFixtures("vpn-wireguard-utun");
    if (mode == "--flooding") {
        std::string flood;
        while (flood.size() < defaultOutputCap) {
            flood += "y\n";
        }
        outputs = {flood, flood, flood, flood, flood, "en0"};
    } else if (mode == "--interfaces") {
        outputs.interfaces.clear();
        for (int i = 0; i < 35'000; ++i) {
            outputs.interfaces += "en" + std::to_string(i) +
                                  ": flags=8863<UP,BROADCAST,SMART,RUNNING,SIMPLEX,MULTICAST> "
                                  "mtu 1500\n\tstatus: active\n";
        }
    }
    testing::FakeRunner tunnel(outputs);
    testing::FakeRunner wifi(testing::ToolOutputs::fromFixtures("macbook-wifi-apple-silicon"));
    std::atomic<int> calls{0};
    const CommandRunner recorded = [&, tunnelRun = tunnel.runner(), wifiRun = wifi.runner()](
                                       const std::string& path,
                                       const std::vector<std::string>& arguments) {
        const bool second = changing && (calls++ / 5) % 2 == 1;
        return second ? wifiRun(path, arguments) : tunnelRun(path, arguments);
    };
    ScanSource source;
    source.run = bench::macLatencyRunner(recorded, source.cancellation);
    // 200 paths answered from a recording: nothing is sent.
    const ProbeRun recordedProbe = [](const std::vector<Uplink>& uplinks, const Cancellation&,
                                      ProbeProgress&) {
        ProbeReport report;
        for (int i = 0; i < 200; ++i) {
            std::vector<ProbeAttempt> attempts;
            attempts.reserve(10);
            for (int a = 0; a < 10; ++a) {
                attempts.push_back({20.0 + (i + a) % 7});
            }
            report.paths.push_back(summarize(uplinks[static_cast<std::size_t>(i) % uplinks.size()],
                                             "192.0.2.10:443", std::move(attempts), ""));
        }
        report.usable = {{uplinks[0].interface, 20.0}};
        return report;
    };
    const bool probing = mode == "--paths";
    const bool tunnelling = mode == "--tunnel";
    CorridexApp app(source, openRouteMonitor, recordedProbe);
    int scans = 0;
    // The tunnel's parts: the relay and the destination on loopback, the
    // transfers once it listens; its readings counted as the scans are.
    std::unique_ptr<testing::StandInRelay> relay;
    std::unique_ptr<testing::LoopbackEcho> echo;
    std::unique_ptr<bench::TunnelTransfers> transfers;
    std::unique_ptr<StatusItem> item;
    if (tunnelling) {
        relay =
            std::make_unique<testing::StandInRelay>(testing::RelayAnswer::tunnel, "me", "s3cret");
        echo = std::make_unique<testing::LoopbackEcho>();
        item = std::make_unique<StatusItem>(app.status(), Reason{"not in the benchmark"});
        QObject::connect(&app.status().tunnel(), &TunnelService::started, &app,
                         [&](const QString& listening) {
                             transfers = std::make_unique<bench::TunnelTransfers>(
                                 8, listening.toStdString(), echo->port());
                         });
        QObject::connect(&app.status().tunnel(), &TunnelService::statsChanged, &app, [&] {
            if (transfers) {
                ++scans;
            }
        });
        QObject::connect(&app, &CorridexApp::pageShown, &app, [&] {
            if (app.status().tunnel().running()) {
                return;
            }
            TunnelSettings settings;
            settings.listen = {"127.0.0.1", 0};
            settings.relay = *parseAuthority(relay->target());
            settings.relayCaFile = testing::standInRelayCa();
            settings.login = {"me", "s3cret"};
            settings.uplinks = {testing::loopbackInterface()};
            app.status().startTunnel(settings);
            // The section in view, as a reader watching it has it.
            app.window()->findChild<QScrollArea*>()->ensureWidgetVisible(app.tunnelSection());
        });
    }
    // Stalls up to the first page's arrival are counted apart: that page
    // loads the card fonts.
    std::vector<double> firstPageGapsMs;
    std::vector<double> gapsMs;
    QObject::connect(&app.scheduler(), &ScanScheduler::scanFinished, &app, [&] {
        if (tunnelling) {
            scans = std::max(scans, 1);
            return;
        }
        ++scans;
        if (!probing) {
            QMetaObject::invokeMethod(&app, "refresh", Qt::QueuedConnection);
        }
    });
    QObject::connect(&app, &CorridexApp::pageShown, &app, [&] {
        if (probing && scans == 1) {
            app.probePaths();
        }
    });
    QObject::connect(&app.status(), &NetworkStatus::probeReady, &app, [&] {
        ++scans;
        QMetaObject::invokeMethod(&app, "probePaths", Qt::QueuedConnection);
    });
    app.applicationDidFinishLaunching();

    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        (scans <= 1 ? firstPageGapsMs : gapsMs).push_back(static_cast<double>(now - last) / 1e6);
        last = now;
    });
    tick.start(1);
    QTimer::singleShot(seconds * 1000, &application, &QApplication::quit);
    QApplication::exec();

    std::sort(gapsMs.begin(), gapsMs.end());
    const double longest = gapsMs.empty() ? 0 : gapsMs.back();
    const double p99 = gapsMs.empty() ? 0 : gapsMs[gapsMs.size() * 99 / 100];
    const double firstPage =
        firstPageGapsMs.empty() ? 0
                                : *std::max_element(firstPageGapsMs.begin(), firstPageGapsMs.end());
    if (tunnelling) {
        std::printf(
            "tunnel: %d readings, %.1f MB/s echoed through it by 8 transfers (%d ended early, each "
            "started again); ",
            scans - 1, transfers ? static_cast<double>(transfers->carried()) / 1e6 / seconds : 0.0,
            transfers ? transfers->failed() : 8);
        transfers.reset();
        app.status().shutDown();
    }
    std::printf("scans: %d in %d s; longest stall up to the first page: %.2f ms; after it: longest "
                "%.2f ms, 99th percentile %.2f ms (%zu ticks)\n",
                scans, seconds, firstPage - 1.0, longest - 1.0, p99 - 1.0, gapsMs.size());
    return 0;
}
