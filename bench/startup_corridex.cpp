// The real application, started as main does, quitting after its first frame.
//   (no option)       this machine's real tools
//   --recorded        the five commands answer at once from recorded output
//   --mac-latency     they answer after the time the tools take on a Mac
//   --hung-ifconfig   as --mac-latency, but ifconfig never answers
#include "bench/first_frame.h"
#include "bench/mac_latency.h"
#include "main/corridex_app.h"
#include "tests/support/fixture_files.h"

#include <QMetaObject>

#include <cstring>
#include <memory>

int main(int argc, char** argv) {
    using namespace corridex;
    const std::string mode = argc > 1 ? argv[1] : "";
    QApplication application(argc, argv);
    bench::FirstFrame firstFrame;
    testing::FakeRunner fake(testing::ToolOutputs::fromFixtures("vpn-wireguard-utun"));
    ScanSource source;
    if (mode == "--recorded") {
        source = ScanSource(fake.runner());
    } else if (mode == "--mac-latency" || mode == "--hung-ifconfig") {
        source.run = bench::macLatencyRunner(fake.runner(), source.cancellation,
                                             mode == "--hung-ifconfig" ? "/sbin/ifconfig" : "");
    }
    CorridexApp app(source);
    QMetaObject::invokeMethod(&app, "applicationDidFinishLaunching", Qt::QueuedConnection);
    return QApplication::exec();
}
