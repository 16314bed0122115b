// Reads the small files the system describes itself with (sysfs attributes,
// resolv.conf): bounded, and with the system's reason when they cannot be
// read.
#pragma once

#include "system/value_or_reason.h"

#include <cstddef>
#include <string>
#include <vector>

namespace corridex {

// At most cap bytes of the file; a longer file is cut there.
ValueOrReason<std::string> readSmallFile(const std::string& path, std::size_t cap = 1 << 20);

// The names in a folder, sorted, without "." and ".."; at most cap of them.
ValueOrReason<std::vector<std::string>> folderNames(const std::string& path,
                                                    std::size_t cap = 1 << 18);

// Whether the path names anything (a file, a folder or a link).
bool pathExists(const std::string& path);

// The last part of where a symbolic link points ("usb" for
// ".../bus/usb"), or empty when it is no link.
std::string linkTargetName(const std::string& path);

} // namespace corridex
