// The Linux collector: facts read from the kernel (rtnetlink) and from files
// (sysfs, rfkill, resolv.conf), with no tool started. Its classes come from a
// link's kind and type, never from its name.
#pragma once

#include "scanner/fact_collector.h"
#include "system/link_snapshot.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace corridex {

// Where the collector reads; tests give trees and records of their own.
struct LinuxSources {
    std::string sysRoot = "/sys";
    std::string etcRoot = "/etc";
    std::string runRoot = "/run";
    std::function<ValueOrReason<std::vector<LinkRecord>>()> links = dumpLinks;
    std::function<ValueOrReason<std::vector<AddressRecord>>()> addresses = dumpAddresses;
    std::function<ValueOrReason<std::vector<DefaultRouteRecord>>()> routes = dumpDefaultRoutes;
};

std::shared_ptr<const FactCollector> linuxCollector(LinuxSources sources = {});

// resolv.conf's "nameserver ADDRESS" lines, each as "nameserver ADDRESS",
// in order; comments and other options left out.
std::vector<std::string> nameserverLines(std::string_view resolvConf);

} // namespace corridex
