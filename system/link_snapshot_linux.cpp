// The links, addresses and default routes from rtnetlink dumps
// (rtnetlink(7), netlink(7)): one request per dump on a socket of its own,
// answers read until NLMSG_DONE, with a receive time limit so that a kernel
// that never finishes cannot hold the scan.
#include "system/link_snapshot.h"

#include "system/descriptor.h"
#include "system/socket_address.h"

#include <linux/if.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace corridex {
namespace {

// What one dump may read before it stops: far above a host with tens of
// thousands of links.
constexpr std::size_t maxDumpBytes = std::size_t{64} << 20;

template <typename Payload> struct Request {
    nlmsghdr header;
    Payload payload;
};

// The attributes of a message after its fixed part, each passed to use.
template <typename Use>
void forEachAttribute(const unsigned char* start, std::size_t length, Use use) {
    std::size_t at = 0;
    // The alignment may step past the end: stop there.
    while (at <= length && length - at >= sizeof(rtattr)) {
        rtattr attribute{};
        std::memcpy(&attribute, start + at, sizeof attribute);
        if (attribute.rta_len < sizeof(rtattr) || attribute.rta_len > length - at) {
            return;
        }
        use(attribute.rta_type, start + at + RTA_LENGTH(0), attribute.rta_len - RTA_LENGTH(0));
        at += RTA_ALIGN(attribute.rta_len);
    }
}

std::string textOf(const unsigned char* data, std::size_t length) {
    std::size_t end = 0;
    while (end < length && data[end] != 0) {
        ++end;
    }
    return {reinterpret_cast<const char*>(data), end};
}

template <typename Number> Number numberOf(const unsigned char* data, std::size_t length) {
    Number value{};
    if (length >= sizeof value) {
        std::memcpy(&value, data, sizeof value);
    }
    return value;
}

// Each message of the bytes with its header and body, while they fit.
template <typename Use> void forEachMessage(std::span<const unsigned char> bytes, Use use) {
    std::size_t at = 0;
    while (at <= bytes.size() && bytes.size() - at >= sizeof(nlmsghdr)) {
        nlmsghdr header{};
        std::memcpy(&header, bytes.data() + at, sizeof header);
        if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > bytes.size() - at) {
            return;
        }
        use(header, bytes.data() + at + NLMSG_HDRLEN, header.nlmsg_len - NLMSG_HDRLEN);
        at += NLMSG_ALIGN(header.nlmsg_len);
    }
}

// Sends the dump request and hands each buffer of answers to parse, until
// the kernel says it is done.
template <typename Payload, typename Parse>
std::string dump(unsigned short type, const Payload& payload, Parse parse) {
    const Descriptor socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (socket.get() < 0) {
        return std::strerror(errno);
    }
    const timeval limit{2, 0};
    ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    Request<Payload> request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(Payload));
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.payload = payload;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(socket.get(), &request, request.header.nlmsg_len, 0,
                 reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0) {
        return std::strerror(errno);
    }
    // On the heap, left unfilled, for this dump alone: as thread-local
    // storage (one per kind of dump, 192 KiB in all) every thread of every
    // program that links this, scan or not, had it zeroed when it started,
    // 48 page faults a thread.
    constexpr std::size_t bufferSize = std::size_t{1} << 16;
    const std::unique_ptr<unsigned char[]> buffer(new unsigned char[bufferSize]);
    std::size_t total = 0;
    while (total < maxDumpBytes) {
        const ssize_t got = ::recv(socket.get(), buffer.get(), bufferSize, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::strerror(errno);
        }
        if (got == 0) {
            return {};
        }
        total += static_cast<std::size_t>(got);
        const std::span<const unsigned char> answers(buffer.get(), static_cast<std::size_t>(got));
        bool done = false;
        std::string error;
        forEachMessage(
            answers, [&](const nlmsghdr& header, const unsigned char* body, std::size_t length) {
                if (header.nlmsg_type == NLMSG_DONE) {
                    done = true;
                } else if (header.nlmsg_type == NLMSG_ERROR && length >= sizeof(nlmsgerr)) {
                    const int code = numberOf<nlmsgerr>(body, length).error;
                    if (code != 0) {
                        error = std::strerror(-code);
                    }
                    done = true;
                }
            });
        if (!error.empty()) {
            return error;
        }
        parse(answers);
        if (done) {
            return {};
        }
    }
    return {}; // bounded: what was read so far
}

template <typename Record, typename Payload>
ValueOrReason<std::vector<Record>> dumpInto(unsigned short type, const Payload& payload,
                                            void (*parse)(std::span<const unsigned char>,
                                                          std::vector<Record>&)) {
    std::vector<Record> records;
    std::string error = dump(type, payload, [&](std::span<const unsigned char> answers) {
        if (records.size() < maxLinkRecords) {
            parse(answers, records);
        }
    });
    if (!error.empty()) {
        return Reason{std::move(error)};
    }
    return records;
}

// Each message of one type whose fixed part fits, while the records are
// under their bound: its fixed part, and its attributes to walk with
// forEachAttribute.
template <typename Fixed, typename Record, typename Use>
void forEachRecordMessage(std::span<const unsigned char> bytes, unsigned short type,
                          const std::vector<Record>& records, Use use) {
    forEachMessage(
        bytes, [&](const nlmsghdr& header, const unsigned char* body, std::size_t length) {
            constexpr std::size_t fixed = NLMSG_ALIGN(sizeof(Fixed));
            if (header.nlmsg_type != type || length < fixed || records.size() >= maxLinkRecords) {
                return;
            }
            use(numberOf<Fixed>(body, length), body + fixed, length - fixed);
        });
}

std::string kindOf(const unsigned char* linkInfo, std::size_t size) {
    std::string kind;
    forEachAttribute(linkInfo, size,
                     [&](unsigned short type, const unsigned char* value, std::size_t length) {
                         if (type == IFLA_INFO_KIND) {
                             kind = textOf(value, std::min<std::size_t>(length, 64));
                         }
                     });
    return kind;
}

} // namespace

void parseLinkMessages(std::span<const unsigned char> bytes, std::vector<LinkRecord>& links) {
    forEachRecordMessage<ifinfomsg>(
        bytes, RTM_NEWLINK, links,
        [&](const ifinfomsg& info, const unsigned char* attributes, std::size_t length) {
            LinkRecord link;
            link.index = info.ifi_index;
            link.flags = info.ifi_flags;
            link.type = info.ifi_type;
            forEachAttribute(attributes, length,
                             [&](unsigned short type, const unsigned char* data, std::size_t size) {
                                 if (type == IFLA_IFNAME) {
                                     link.name = textOf(data, std::min<std::size_t>(size, 64));
                                 } else if (type == IFLA_OPERSTATE) {
                                     link.operState = numberOf<unsigned char>(data, size);
                                 } else if (type == IFLA_ADDRESS) {
                                     link.hasLinkAddress = size > 0;
                                 } else if (type == IFLA_MASTER) {
                                     link.master =
                                         static_cast<int>(numberOf<std::uint32_t>(data, size));
                                 } else if (type == IFLA_LINKINFO) {
                                     link.kind = kindOf(data, size);
                                 }
                             });
            // A name no interface can have is dropped, never cut to one that
            // another interface may have.
            if (!link.name.empty() && link.name.size() < IFNAMSIZ) {
                links.push_back(std::move(link));
            }
        });
}

void parseAddressMessages(std::span<const unsigned char> bytes,
                          std::vector<AddressRecord>& addresses) {
    forEachRecordMessage<ifaddrmsg>(
        bytes, RTM_NEWADDR, addresses,
        [&](const ifaddrmsg& info, const unsigned char* attributes, std::size_t length) {
            if (info.ifa_family != AF_INET && info.ifa_family != AF_INET6) {
                return;
            }
            const std::size_t size = info.ifa_family == AF_INET ? 4 : 16;
            std::string address;
            std::string local;
            forEachAttribute(attributes, length,
                             [&](unsigned short type, const unsigned char* data, std::size_t got) {
                                 if ((type != IFA_ADDRESS && type != IFA_LOCAL) || got < size) {
                                     return;
                                 }
                                 (type == IFA_LOCAL ? local : address) =
                                     addressText(info.ifa_family, data);
                             });
            // On a point-to-point link IFA_ADDRESS is the peer; IFA_LOCAL ours.
            std::string text = local.empty() ? address : local;
            if (!text.empty()) {
                addresses.push_back({static_cast<int>(info.ifa_index), info.ifa_family,
                                     std::move(text), info.ifa_scope == RT_SCOPE_UNIVERSE});
            }
        });
}

void parseRouteMessages(std::span<const unsigned char> bytes,
                        std::vector<DefaultRouteRecord>& routes) {
    forEachRecordMessage<rtmsg>(
        bytes, RTM_NEWROUTE, routes,
        [&](const rtmsg& info, const unsigned char* attributes, std::size_t length) {
            if (info.rtm_dst_len != 0 || info.rtm_type != RTN_UNICAST ||
                (info.rtm_family != AF_INET && info.rtm_family != AF_INET6)) {
                return;
            }
            std::uint32_t table = info.rtm_table;
            DefaultRouteRecord route{info.rtm_family, 0, 0};
            forEachAttribute(attributes, length,
                             [&](unsigned short type, const unsigned char* data, std::size_t size) {
                                 if (type == RTA_TABLE) {
                                     table = numberOf<std::uint32_t>(data, size);
                                 } else if (type == RTA_OIF) {
                                     route.index =
                                         static_cast<int>(numberOf<std::uint32_t>(data, size));
                                 } else if (type == RTA_PRIORITY) {
                                     route.metric = numberOf<std::uint32_t>(data, size);
                                 } else if (type == RTA_MULTIPATH && route.index == 0 &&
                                            size >= sizeof(rtnexthop)) {
                                     // The first next hop's interface stands for the route.
                                     route.index = numberOf<rtnexthop>(data, size).rtnh_ifindex;
                                 }
                             });
            if (table == RT_TABLE_MAIN && route.index > 0) {
                routes.push_back(route);
            }
        });
}

ValueOrReason<std::vector<LinkRecord>> dumpLinks() {
    ifinfomsg payload{};
    payload.ifi_family = AF_UNSPEC;
    return dumpInto<LinkRecord>(RTM_GETLINK, payload, parseLinkMessages);
}

ValueOrReason<std::vector<AddressRecord>> dumpAddresses() {
    ifaddrmsg payload{};
    payload.ifa_family = AF_UNSPEC;
    return dumpInto<AddressRecord>(RTM_GETADDR, payload, parseAddressMessages);
}

ValueOrReason<std::vector<DefaultRouteRecord>> dumpDefaultRoutes() {
    rtmsg payload{};
    payload.rtm_family = AF_UNSPEC;
    return dumpInto<DefaultRouteRecord>(RTM_GETROUTE, payload, parseRouteMessages);
}

} // namespace corridex
