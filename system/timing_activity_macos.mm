// NSProcessInfo.h: -beginActivityWithOptions:reason: returns the activity,
// -endActivity: ends it. NSActivityUserInitiatedAllowingIdleSystemSleep
// keeps App Nap (and its timer coalescing) off without keeping the Mac
// awake; NSActivityLatencyCritical asks for the most precise timers and
// I/O, for round trips measured in milliseconds. NSProcessInfo is safe to
// use from any thread (Apple's Threading Programming Guide, thread-safe
// classes), and a probe runs on a worker.
#include "system/timing_activity.h"

#import <Foundation/Foundation.h>

namespace corridex {

TimingActivity::TimingActivity(const char* reason) {
    @autoreleasepool {
        id<NSObject> activity = [[NSProcessInfo processInfo]
            beginActivityWithOptions:NSActivityUserInitiatedAllowingIdleSystemSleep |
                                     NSActivityLatencyCritical
                              reason:[NSString stringWithUTF8String:reason]];
#if __has_feature(objc_arc)
        token_ = (__bridge_retained void*)activity;
#else
        token_ = (void*)[activity retain];
#endif
    }
}

TimingActivity::~TimingActivity() {
    if (token_ == nullptr) {
        return;
    }
    @autoreleasepool {
#if __has_feature(objc_arc)
        id<NSObject> activity = (__bridge_transfer id<NSObject>)token_;
        [[NSProcessInfo processInfo] endActivity:activity];
#else
        id<NSObject> activity = (id<NSObject>)token_;
        [[NSProcessInfo processInfo] endActivity:activity];
        [activity release];
#endif
    }
}

} // namespace corridex
