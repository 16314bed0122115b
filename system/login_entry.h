// Starting the program when the user logs in: one file that the session
// reads, a LaunchAgent property list on the Mac and an XDG autostart entry
// on Linux. Turning it on writes the file; turning it off removes it, and
// only when it still holds what was written.
#pragma once

#include "system/value_or_reason.h"

#include <memory>
#include <optional>
#include <string>

namespace corridex {

struct LoginEntry {
    std::string path; // the file
    std::string text; // what it holds when written by us
};

// ~/Library/LaunchAgents/com.ambervast.corridex.plist, running program
// with --menu-bar at load.
LoginEntry launchAgentEntry(const std::string& home, const std::string& program);

// CONFIG/autostart/corridex.desktop, whose Exec runs program with
// --menu-bar.
LoginEntry autostartEntry(const std::string& configHome, const std::string& program);

// This system's entry for program, from $HOME (and $XDG_CONFIG_HOME on
// Linux); the reason when there is no home folder to put it in.
ValueOrReason<LoginEntry> systemLoginEntry(const std::string& program);

// Whether the file is there and holds what we would write.
bool loginEntryWritten(const LoginEntry& entry);

// Writes the file (its folder made when missing) through a temporary one,
// so that the session never reads half of it.
std::optional<Reason> writeLoginEntry(const LoginEntry& entry);

// Removes the file when it holds what we wrote; a file changed since, or
// anything else in the folder, stays (the reason says so).
std::optional<Reason> removeLoginEntry(const LoginEntry& entry);

// "Open at login" as the system keeps it: turned on and off, and read back
// from the system (the check mark shows what is, not what was chosen last).
class LoginItem {
  public:
    LoginItem() = default;
    LoginItem(const LoginItem&) = delete;
    LoginItem& operator=(const LoginItem&) = delete;
    virtual ~LoginItem() = default;

    [[nodiscard]] virtual bool isOn() const = 0;
    virtual std::optional<Reason> turnOn() = 0;
    virtual std::optional<Reason> turnOff() = 0;
    // Whether the system starts the program with no arguments, so that the
    // program itself takes the menu-bar mode from this item being on (the
    // Mac's SMAppService.mainAppService); a file names --menu-bar.
    [[nodiscard]] virtual bool startsWithoutArguments() const { return false; }
};

// The file as the login item: on while it holds what was written.
std::shared_ptr<LoginItem> fileLoginItem(LoginEntry entry);

// This system's: on the Mac (macOS 13 and later, the build's minimum) the
// application itself (ServiceManagement's SMAppService.mainAppService), on
// Linux the autostart entry; or why there is none.
ValueOrReason<std::shared_ptr<LoginItem>> systemLoginItem(const std::string& program);

} // namespace corridex
