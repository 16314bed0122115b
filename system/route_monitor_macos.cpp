// The change monitor on macOS. Route, address and interface changes come
// from a PF_ROUTE raw socket (route(4)), whose messages
// system/routing_messages reads, counting only those that change the facts:
// a Mac repeats RTM_IFINFO about every 15 s with nothing changed, and
// clones and expires host routes at every new neighbour. DNS changes never
// reach the routing socket: configd publishes them in the dynamic store
// (SystemConfiguration, SCDynamicStore: State:/Network/Global/DNS, each
// service's DNS and the list of interfaces, State:/Network/Interface), whose
// notifications arrive on a dispatch queue (SCDynamicStoreSetDispatchQueue)
// and ring a pipe. The monitor's one descriptor is a kqueue watching both
// (kqueue(2): readable while an event is pending).
#include "system/route_monitor.h"

#include "system/descriptor.h"
#include "system/routing_messages.h"
#include "system/signal_pipe.h"

#include <CoreFoundation/CoreFoundation.h>
#include <SystemConfiguration/SystemConfiguration.h>
#include <dispatch/dispatch.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_dl.h>
#include <net/route.h>
#include <sys/event.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <span>
#include <utility>

namespace corridex::darwin {
// system/routing_messages.h's offsets and numbers, held to the Mac's own
// headers.
static_assert(sizeof(rt_msghdr) == routeHeaderSize && sizeof(rt_msghdr2) == routeHeaderSize);
static_assert(offsetof(rt_msghdr, rtm_index) == routeIndexAt);
static_assert(offsetof(rt_msghdr, rtm_flags) == routeFlagsAt);
static_assert(offsetof(rt_msghdr, rtm_addrs) == routeAddressesAt);
static_assert(sizeof(if_msghdr) == linkHeaderSize);
static_assert(offsetof(if_msghdr, ifm_flags) == linkFlagsAt);
static_assert(offsetof(if_msghdr, ifm_index) == linkIndexAt);
static_assert(sizeof(ifa_msghdr) == addressHeaderSize);
static_assert(offsetof(ifa_msghdr, ifam_index) == addressIndexAt);
static_assert(RTM_VERSION == rtmVersion && RTM_ADD == rtmAdd && RTM_DELETE == rtmDelete &&
              RTM_CHANGE == rtmChange && RTM_GET == rtmGet && RTM_NEWADDR == rtmNewAddress &&
              RTM_DELADDR == rtmDeleteAddress && RTM_IFINFO == rtmInterfaceInfo &&
              RTM_GET2 == rtmGet2);
static_assert(RTA_DST == rtaDestination && RTA_GATEWAY == rtaGateway && RTA_NETMASK == rtaNetmask);
static_assert(RTF_UP == rtfUp && RTF_HOST == rtfHost && RTF_IFSCOPE == rtfInterfaceScope);
static_assert(IFF_UP == iffUp && IFF_RUNNING == iffRunning);
static_assert(AF_INET == afInet && AF_INET6 == afInet6);
} // namespace corridex::darwin

namespace corridex {
namespace {

// Each link's flags as they are now, so that the first RTM_IFINFO repeating
// them counts for nothing (getifaddrs(3): one AF_LINK entry per interface).
void knowLinks(darwin::RoutingChanges& changes) {
    ifaddrs* all = nullptr;
    if (::getifaddrs(&all) != 0) {
        return;
    }
    for (const ifaddrs* entry = all; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_LINK) {
            const auto* link = reinterpret_cast<const sockaddr_dl*>(entry->ifa_addr);
            changes.knowLink(link->sdl_index, entry->ifa_flags);
        }
    }
    ::freeifaddrs(all);
}

// A CoreFoundation object released with its owner.
template <typename Ref> struct Released {
    Ref ref = nullptr;
    explicit Released(Ref owned) : ref(owned) {}
    Released(const Released&) = delete;
    Released& operator=(const Released&) = delete;
    ~Released() {
        if (ref != nullptr) {
            CFRelease(ref);
        }
    }
};

// The dynamic store's DNS and interface keys, ringing bell on each change.
class DnsWatch {
  public:
    explicit DnsWatch(const SignalPipe& bell) {
        SCDynamicStoreContext context{0, const_cast<SignalPipe*>(&bell), nullptr, nullptr, nullptr};
        store_ = SCDynamicStoreCreate(nullptr, CFSTR("Corridex change monitor"), changed, &context);
        if (store_ == nullptr) {
            return;
        }
        const Released<CFStringRef> globalDns(SCDynamicStoreKeyCreateNetworkGlobalEntity(
            nullptr, kSCDynamicStoreDomainState, kSCEntNetDNS));
        const Released<CFStringRef> interfaces(
            SCDynamicStoreKeyCreateNetworkInterface(nullptr, kSCDynamicStoreDomainState));
        const Released<CFStringRef> serviceDns(SCDynamicStoreKeyCreateNetworkServiceEntity(
            nullptr, kSCDynamicStoreDomainState, kSCCompAnyRegex, kSCEntNetDNS));
        std::array<const void*, 2> keys{globalDns.ref, interfaces.ref};
        std::array<const void*, 1> patterns{serviceDns.ref};
        const Released<CFArrayRef> keyList(CFArrayCreate(
            nullptr, keys.data(), static_cast<CFIndex>(keys.size()), &kCFTypeArrayCallBacks));
        const Released<CFArrayRef> patternList(CFArrayCreate(nullptr, patterns.data(),
                                                             static_cast<CFIndex>(patterns.size()),
                                                             &kCFTypeArrayCallBacks));
        queue_ = dispatch_queue_create("com.ambervast.corridex.dns", DISPATCH_QUEUE_SERIAL);
        if (queue_ == nullptr || globalDns.ref == nullptr || interfaces.ref == nullptr ||
            serviceDns.ref == nullptr ||
            !SCDynamicStoreSetNotificationKeys(store_, keyList.ref, patternList.ref) ||
            !SCDynamicStoreSetDispatchQueue(store_, queue_)) {
            stop();
        }
    }
    DnsWatch(const DnsWatch&) = delete;
    DnsWatch& operator=(const DnsWatch&) = delete;
    ~DnsWatch() { stop(); }

  private:
    static void changed(SCDynamicStoreRef /*store*/, CFArrayRef /*keys*/, void* info) {
        static_cast<const SignalPipe*>(info)->ring();
    }

    // No callback runs once this returns: notifications are off, and the
    // queue has finished whatever it had begun.
    void stop() {
        if (store_ != nullptr) {
            SCDynamicStoreSetDispatchQueue(store_, nullptr);
            CFRelease(store_);
            store_ = nullptr;
        }
        if (queue_ != nullptr) {
            dispatch_sync_f(queue_, nullptr, [](void*) {});
            dispatch_release(queue_);
            queue_ = nullptr;
        }
    }

    SCDynamicStoreRef store_ = nullptr;
    dispatch_queue_t queue_ = nullptr;
};

class RoutingSocketMonitor : public RouteMonitor {
  public:
    RoutingSocketMonitor(Descriptor routes, Descriptor queue, std::unique_ptr<SignalPipe> bell)
        : routes_(std::move(routes)), queue_(std::move(queue)), bell_(std::move(bell)),
          dns_(std::make_unique<DnsWatch>(*bell_)) {
        knowLinks(changes_);
    }
    ~RoutingSocketMonitor() override { dns_.reset(); } // before the bell it rings

    [[nodiscard]] int descriptor() const override { return queue_.get(); }

    std::size_t drainChanges() override {
        std::size_t changes = bell_->drain() > 0 ? 1 : 0; // the DNS, once however often
        alignas(rt_msghdr) unsigned char buffer[8192];
        while (true) {
            const ssize_t got = ::read(routes_.get(), buffer, sizeof buffer);
            if (got < 0) {
                if (errno == EINTR) {
                    continue;
                }
                if (errno == ENOBUFS) {
                    ++changes; // messages lost: something changed
                    continue;
                }
                break; // EAGAIN: nothing more waiting
            }
            if (got == 0) {
                break;
            }
            for (const darwin::RoutingMessage& message : darwin::readRoutingMessages(
                     std::span<const unsigned char>(buffer, static_cast<std::size_t>(got)))) {
                if (changes_.changes(message)) {
                    ++changes;
                }
            }
        }
        // Take the kqueue's events now that both are drained, so that it
        // is readable again only for what comes next.
        std::array<struct kevent, 4> events{};
        const timespec now{0, 0};
        while (::kevent(queue_.get(), nullptr, 0, events.data(), static_cast<int>(events.size()),
                        &now) == static_cast<int>(events.size())) {
        }
        return changes;
    }

  private:
    Descriptor routes_;
    Descriptor queue_;
    std::unique_ptr<SignalPipe> bell_;
    std::unique_ptr<DnsWatch> dns_;
    darwin::RoutingChanges changes_;
};

} // namespace

RouteMonitorOpening openRouteMonitor() {
    Descriptor routes(::socket(PF_ROUTE, SOCK_RAW, AF_UNSPEC));
    if (routes.get() < 0 || !setNonBlockingCloseOnExec(routes.get())) {
        return Reason{std::strerror(errno)};
    }
    auto bell = std::make_unique<SignalPipe>();
    Descriptor queue(::kqueue());
    if (bell->readDescriptor() < 0 || queue.get() < 0 || !setNonBlockingCloseOnExec(queue.get())) {
        return Reason{std::strerror(errno)};
    }
    std::array<struct kevent, 2> watched{};
    EV_SET(&watched[0], static_cast<uintptr_t>(routes.get()), EVFILT_READ, EV_ADD, 0, 0, nullptr);
    EV_SET(&watched[1], static_cast<uintptr_t>(bell->readDescriptor()), EVFILT_READ, EV_ADD, 0, 0,
           nullptr);
    if (::kevent(queue.get(), watched.data(), static_cast<int>(watched.size()), nullptr, 0,
                 nullptr) != 0) {
        return Reason{std::strerror(errno)};
    }
    return RouteMonitorOpening{std::make_unique<RoutingSocketMonitor>(
        std::move(routes), std::move(queue), std::move(bell))};
}

} // namespace corridex
