#include "menubar/dock_presence.h"

#import <AppKit/AppKit.h>

#include <utility>

namespace corridex {

// NSApplication.h: -setActivationPolicy: (any policy since 10.9);
// NSApplicationActivationPolicyAccessory is LSUIElement's behaviour, Regular
// an ordinary application. Activating brings it forward, since the menu's
// click activated the menu bar, not us: -activate from macOS 14, whose
// cooperative activation ignores -activateIgnoringOtherApps:'s flag (that
// method is deprecated there); the older method before it.
void showInDock(bool shown) {
    [NSApp setActivationPolicy:shown ? NSApplicationActivationPolicyRegular
                                     : NSApplicationActivationPolicyAccessory];
    if (shown) {
#if defined(__MAC_OS_X_VERSION_MAX_ALLOWED) && __MAC_OS_X_VERSION_MAX_ALLOWED >= 140000
        if (@available(macOS 14, *)) {
            [NSApp activate];
            return;
        }
#endif
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wdeprecated-declarations"
        [NSApp activateIgnoringOtherApps:YES];
#pragma clang diagnostic pop
    }
}

// Qt's Cocoa plugin leaves a bundle whose Info.plist sets LSUIElement as the
// agent it launched as (qt_mac_transformProccessToForegroundApplication,
// qcocoahelpers.mm); -setActivationPolicy: makes the window's mode regular.
void startAsRegularApplication() {
    [NSApp setActivationPolicy:NSApplicationActivationPolicyRegular];
}

} // namespace corridex

// The reopen Apple event ('rapp', kAEReopenApplication), sent to a running
// application when it is opened again. AppKit's own handler would ask the
// delegate's -applicationShouldHandleReopen:hasVisibleWindows:, which Qt's
// delegate turns into an application-state change indistinguishable from
// any activation (qcocoaapplicationdelegate.mm); a handler of our own,
// installed once launching has finished so that it replaces AppKit's
// (NSAppleEventManager -setEventHandler:andSelector:forEventClass:andEventID:),
// hears the reopen alone.
@interface CorridexReopenHandler : NSObject
- (instancetype)initWithAction:(std::function<void()>)action;
- (void)handleReopen:(NSAppleEventDescriptor*)event withReplyEvent:(NSAppleEventDescriptor*)reply;
@end

@implementation CorridexReopenHandler {
    std::function<void()> action_;
}

- (instancetype)initWithAction:(std::function<void()>)action {
    if ((self = [super init])) {
        action_ = std::move(action);
    }
    return self;
}

- (void)handleReopen:(NSAppleEventDescriptor*)__unused event
      withReplyEvent:(NSAppleEventDescriptor*)__unused reply {
    if (action_) {
        action_();
    }
}
@end

namespace corridex {

void whenReopened(const std::function<void()>& opened) {
    // The event manager does not retain its handler: this one lives for the
    // run.
    static CorridexReopenHandler* handler = nil;
    handler = [[CorridexReopenHandler alloc] initWithAction:opened];
    [[NSAppleEventManager sharedAppleEventManager] setEventHandler:handler
                                                       andSelector:@selector(handleReopen:
                                                                           withReplyEvent:)
                                                     forEventClass:kCoreEventClass
                                                        andEventID:kAEReopenApplication];
}

} // namespace corridex
