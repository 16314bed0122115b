#include "menubar/dock_presence.h"

#import <AppKit/AppKit.h>

namespace corridex {

// NSApplication.h: -setActivationPolicy: (any policy since 10.9);
// NSApplicationActivationPolicyAccessory is LSUIElement's behaviour, Regular
// an ordinary application. -activateIgnoringOtherApps: brings it forward,
// since the menu's click activated the menu bar, not us.
void showInDock(bool shown) {
    [NSApp setActivationPolicy:shown ? NSApplicationActivationPolicyRegular
                                     : NSApplicationActivationPolicyAccessory];
    if (shown) {
        [NSApp activateIgnoringOtherApps:YES];
    }
}

// Qt's Cocoa plugin leaves a bundle whose Info.plist sets LSUIElement as the
// agent it launched as (qt_mac_transformProccessToForegroundApplication,
// qcocoahelpers.mm); -setActivationPolicy: makes the window's mode regular.
void startAsRegularApplication() {
    [NSApp setActivationPolicy:NSApplicationActivationPolicyRegular];
}

} // namespace corridex
