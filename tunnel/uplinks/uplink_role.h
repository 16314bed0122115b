// How an uplink is used: primary (the default), backup (new connections
// only while no primary takes any; MPTCP marks its endpoint backup) or
// never. A phone's tether starts as backup unless chosen otherwise: it is
// usually billed by the byte and slower than the line beside it.
#pragma once

#include "scanner/network_facts.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corridex {

enum class UplinkRole { primary, backup, never };

// "primary", "backup", "never": the JSON's and the command line's words.
const char* uplinkRoleName(UplinkRole role);
std::optional<UplinkRole> uplinkRoleNamed(std::string_view name);

// A phone's tether by what names it: the Mac's hardware port ("iPhone USB")
// or Linux's driver of the link's device (rndis_host, cdc_ether, ipheth).
bool isPhoneTether(std::string_view hardwarePort, std::string_view driver);

// The driver of a Linux link's device (/sys/class/net/IF/device/driver's
// name), or empty where there is none (a virtual link, the Mac).
std::string linkDriverOf(const std::string& interface);

// The devices of the scan's hardware ports that are a phone's tether.
std::vector<std::string> phoneTethersOf(const NetworkFacts& facts);

// What the event at the start says of an uplink's role.
std::string uplinkRoleText(UplinkRole role, bool phoneTether);

// An uplink's role at the start: the one chosen, else backup for a
// phone's tether, else primary.
UplinkRole startingRole(std::optional<UplinkRole> chosen, bool phoneTether);

} // namespace corridex
