// The tunnel as the network status runs it, over loopback alone: started off
// the owner's thread, its figures and events handed on as signals, a
// client told when the relay cannot be reached, and stopped on request; a
// tunnel that cannot open says why.
#include "app/network_status.h"
#include "system/descriptor.h"
#include "tests/support/loopback_port.h"
#include "tests/support/process_until.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <functional>
#include <string>
#include <vector>

namespace corridex {
namespace {

using testing::processUntil;

TunnelSettings loopbackTunnel(const std::string& relay) {
    TunnelSettings settings;
    settings.listen = {"127.0.0.1", 0};
    settings.relay = *parseAuthority(relay);
    settings.relayCaFile = CORRIDEX_TEST_CA;
    settings.login = {"me", "s3cret"};
    settings.uplinks = {testing::loopbackInterface()};
    settings.warmPerUplink = 0;
    return settings;
}

// A SOCKS 5 CONNECT through the tunnel at listening; the reply's code.
int socksReply(const std::string& listening) {
    const Descriptor client(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port =
        htons(static_cast<std::uint16_t>(std::stoi(listening.substr(listening.rfind(':') + 1))));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const timeval limit{10, 0};
    ::setsockopt(client.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (::connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        return -1;
    }
    const unsigned char request[] = {5, 1, 0, 5, 1, 0, 1, 192, 0, 2, 1, 0, 80};
    ::send(client.get(), request, sizeof request, 0);
    unsigned char reply[12] = {};
    std::size_t got = 0;
    while (got < sizeof reply) {
        const ssize_t n = ::recv(client.get(), reply + got, sizeof reply - got, 0);
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    return got == sizeof reply ? reply[3] : -1;
}

TEST(TunnelService, RunsOffTheOwnersThreadAndHandsOnItsFiguresAndEvents) {
    testing::LoopbackPort closed(testing::LoopbackPort::Mode::refusing);
    ASSERT_TRUE(closed.ok());
    TunnelService service;
    QSignalSpy started(&service, &TunnelService::started);
    QSignalSpy stopped(&service, &TunnelService::stopped);
    std::vector<TunnelEvent> events;
    QObject::connect(&service, &TunnelService::eventHappened,
                     [&](const TunnelEvent& event) { events.push_back(event); });
    std::vector<std::string> order;
    QObject::connect(&service, &TunnelService::ratesChanged, [&] { order.emplace_back("rates"); });
    QObject::connect(&service, &TunnelService::statsChanged, [&] { order.emplace_back("stats"); });
    service.start(loopbackTunnel(closed.target()));
    ASSERT_TRUE(processUntil([&] { return started.count() == 1; }));
    const std::string listening = started.at(0).at(0).toString().toStdString();
    EXPECT_TRUE(listening.starts_with("127.0.0.1:")) << listening;
    EXPECT_NE(listening, "127.0.0.1:0") << "the port the system chose";

    // The relay refuses: the client gets SOCKS's general failure, and the
    // output one event.
    EXPECT_EQ(socksReply(listening), 1);
    ASSERT_TRUE(processUntil([&] {
        return std::any_of(events.begin(), events.end(), [](const TunnelEvent& e) {
            return e.kind == TunnelEventKind::relayUnreachable;
        });
    }));
    ASSERT_TRUE(processUntil(
        [&] { return service.lastStats() && service.lastStats()->connectionsServed == 1; }));
    EXPECT_EQ(service.lastStats()->uplinks.at(0).interface, testing::loopbackInterface());
    // The relay's state reaches the owner with the figures, for the window.
    EXPECT_TRUE(processUntil(
        [&] { return service.lastStats() && service.lastStats()->relay == "unreachable"; }));
    // The rates of each reading come just before its figures, so that a
    // view drawn on the figures reads the rates of the same reading.
    ASSERT_TRUE(processUntil([&] { return !service.rates().empty(); }));
    EXPECT_EQ(service.rates().uplinks().at(0).interface, testing::loopbackInterface());
    ASSERT_GE(order.size(), 4U);
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 4),
              (std::vector<std::string>{"rates", "stats", "rates", "stats"}));

    service.stop();
    ASSERT_TRUE(processUntil([&] { return stopped.count() == 1; }));
    EXPECT_EQ(stopped.at(0).at(0).toString(), QString());
    EXPECT_EQ(events.back().kind, TunnelEventKind::stopped);
    EXPECT_FALSE(service.running());
}

TEST(TunnelService, SaysWhyItCouldNotStart) {
    TunnelService service;
    QSignalSpy stopped(&service, &TunnelService::stopped);
    TunnelSettings settings = loopbackTunnel("127.0.0.1:9");
    settings.relayCaFile = "/nonexistent/ca.pem";
    service.start(settings);
    ASSERT_TRUE(processUntil([&] { return stopped.count() == 1; }));
    EXPECT_TRUE(
        stopped.at(0).at(0).toString().startsWith("cannot read the relay's CA certificates"));

    settings = loopbackTunnel("127.0.0.1:9");
    settings.listen = {"192.0.2.1", 1080};
    service.start(settings);
    ASSERT_TRUE(processUntil([&] { return stopped.count() == 2; }));
    EXPECT_TRUE(stopped.at(1).at(0).toString().contains("not a loopback address"));
}

TEST(TunnelService, TheNetworkStatusStopsItWhenItShutsDown) {
    testing::LoopbackPort closed(testing::LoopbackPort::Mode::refusing);
    NetworkStatus status(ScanSource{[](const std::string&, const std::vector<std::string>&) {
                             return CommandOutput("");
                         }},
                         {}, [] { return RouteMonitorOpening(Reason{"no monitor in this test"}); });
    QSignalSpy started(&status.tunnel(), &TunnelService::started);
    QSignalSpy stopped(&status.tunnel(), &TunnelService::stopped);
    status.startTunnel(loopbackTunnel(closed.target()));
    ASSERT_TRUE(processUntil([&] { return started.count() == 1; }));
    status.shutDown();
    ASSERT_TRUE(processUntil([&] { return stopped.count() == 1; }));
}

} // namespace
} // namespace corridex
