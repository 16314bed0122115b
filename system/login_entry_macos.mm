#include "system/login_entry.h"

#import <Foundation/Foundation.h>
#import <ServiceManagement/ServiceManagement.h>

#include <cstdlib>

namespace corridex {

// A LaunchAgent in the user's own folder (launchd.plist(5)). It is no longer
// the Mac's login item: from macOS 13, the build's minimum, a LaunchAgent
// raises "Background Items Added" and is listed under "Allow in the
// Background", and the application itself is the login item (below).
ValueOrReason<LoginEntry> systemLoginEntry(const std::string& program) {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        return Reason{"no home folder ($HOME) for the LaunchAgent"};
    }
    return launchAgentEntry(home, program);
}

namespace {

std::string textOf(NSError* error) {
    const char* text = error != nil ? error.localizedDescription.UTF8String : nullptr;
    return text != nullptr ? text : "the system gave no reason";
}

// ServiceManagement's SMAppService (macOS 13): mainAppService is the
// application's own bundle as a login item, shown under System Settings >
// General > Login Items; -registerAndReturnError: and
// -unregisterAndReturnError: turn it on and off, status reads it back
// (SMAppServiceStatusEnabled, or RequiresApproval when the user must allow
// it there first). The system starts it with no arguments.
class MainAppLoginItem : public LoginItem {
  public:
    [[nodiscard]] bool isOn() const override {
        return SMAppService.mainAppService.status == SMAppServiceStatusEnabled;
    }

    std::optional<Reason> turnOn() override {
        NSError* error = nil;
        if (![SMAppService.mainAppService registerAndReturnError:&error]) {
            return Reason{"cannot open Corridex at login: " + textOf(error)};
        }
        if (SMAppService.mainAppService.status == SMAppServiceStatusRequiresApproval) {
            [SMAppService openSystemSettingsLoginItems];
            return Reason{"allow Corridex in System Settings > General > Login Items"};
        }
        return std::nullopt;
    }

    std::optional<Reason> turnOff() override {
        NSError* error = nil;
        if (![SMAppService.mainAppService unregisterAndReturnError:&error]) {
            return Reason{"cannot stop opening Corridex at login: " + textOf(error)};
        }
        return std::nullopt;
    }

    [[nodiscard]] bool startsWithoutArguments() const override { return true; }
};

} // namespace

// The build's minimum is macOS 13 (CMAKE_OSX_DEPLOYMENT_TARGET), where
// SMAppService is there on every Mac the bundle runs on.
ValueOrReason<std::shared_ptr<LoginItem>> systemLoginItem(const std::string& /*program*/) {
    return std::shared_ptr<LoginItem>(std::make_shared<MainAppLoginItem>());
}

} // namespace corridex
