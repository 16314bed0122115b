// The record of the proxy settings a change replaced: written whole
// (through a temporary file renamed over it) before anything is changed,
// read back to restore them when the tunnel stops, the program quits or the
// next start finds it left by a crash, and removed once they are back.
#pragma once

#include "app/system_proxy.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corridex {

// Far above a real record (a few services, a handful of keys).
inline constexpr std::size_t systemProxyRecordCap = std::size_t{64} * 1024;

std::string systemProxyRecordText(const SavedProxy& saved);
// The record in text, checked: the system named, every GSettings key one of
// those set (a changed file cannot set any other), each value, service and
// domain bounded and without control characters.
ValueOrReason<SavedProxy> systemProxyRecordOf(std::string_view text);

// Whether a record is there.
bool systemProxyRecordExists(const std::string& path);
ValueOrReason<SavedProxy> readSystemProxyRecord(const std::string& path);
std::optional<Reason> writeSystemProxyRecord(const std::string& path, const SavedProxy& saved);
std::optional<Reason> removeSystemProxyRecord(const std::string& path);

} // namespace corridex
