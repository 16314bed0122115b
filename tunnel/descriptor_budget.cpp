#include "tunnel/descriptor_budget.h"

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>
#include <climits>

#if defined(__APPLE__)
#include <sys/sysctl.h>
#include <sys/syslimits.h>
#endif

namespace corridex {
namespace {

// Room for the relay's check, ip(8)'s pipes and a file read now and then.
constexpr long reserve = 8;

#if defined(__APPLE__)
// The Mac's setrlimit refuses RLIM_INFINITY for the soft limit (Apple's
// man page asks for min(OPEN_MAX, rlim_max)); the kernel's own ceiling per
// process is kern.maxfilesperproc, where it can be read.
rlim_t ceilingOf(rlim_t hard) {
    int perProcess = 0;
    std::size_t size = sizeof perProcess;
    const rlim_t ceiling =
        ::sysctlbyname("kern.maxfilesperproc", &perProcess, &size, nullptr, 0) == 0 &&
                perProcess > 0
            ? static_cast<rlim_t>(perProcess)
            : static_cast<rlim_t>(OPEN_MAX);
    return std::min(hard, ceiling);
}
#else
rlim_t ceilingOf(rlim_t hard) {
    return hard;
}
#endif

} // namespace

void raiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return;
    }
    const rlim_t wanted = ceilingOf(limit.rlim_max);
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted) {
        return;
    }
#if defined(__APPLE__)
    const bool belowOpenMax = limit.rlim_cur < OPEN_MAX;
#endif
    limit.rlim_cur = wanted;
    if (::setrlimit(RLIMIT_NOFILE, &limit) == 0) {
        return;
    }
#if defined(__APPLE__)
    // Where the sysctl's figure is refused, the man page's own.
    if (belowOpenMax && wanted > OPEN_MAX) {
        limit.rlim_cur = OPEN_MAX;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
#endif
}

long descriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return LONG_MAX;
    }
    return static_cast<long>(std::min<rlim_t>(limit.rlim_cur, LONG_MAX));
}

// /dev/fd lists the process's own on Linux and the Mac alike.
long descriptorsInUse() {
    DIR* listing = ::opendir("/dev/fd");
    if (listing == nullptr) {
        return 0;
    }
    long count = 0;
    while (const dirent* entry = ::readdir(listing)) {
        if (entry->d_name[0] != '.') {
            ++count;
        }
    }
    ::closedir(listing);
    return count - 1; // the listing's own
}

int connectionsThatFit(long room, std::size_t uplinks, int warmPerUplink) {
    const long perUplink = 1 + std::max(0, warmPerUplink);
    const long fixed = reserve + static_cast<long>(uplinks) * perUplink;
    const long fit = (room - fixed) / 2;
    return static_cast<int>(std::clamp<long>(fit, 0, INT_MAX));
}

std::string connectionsCutText(int asked, int fit, long limit) {
    return "--max-connections " + std::to_string(asked) + " cut to " + std::to_string(fit) +
           ": this process may open " + std::to_string(limit) +
           " descriptors (its RLIMIT_NOFILE), two for each connection beside the "
           "tunnel's own";
}

} // namespace corridex
