#include "tunnel/uplinks/link_state.h"

namespace corridex {

LinkState::LinkState(const LinkLook& first) : look_(first), hadRoute_(first.defaultRoute) {}

bool LinkState::usable() const {
    return look_.present && look_.up && look_.addressed && (!hadRoute_ || look_.defaultRoute);
}

LinkState::Change LinkState::see(const LinkLook& look) {
    const bool was = usable();
    look_ = look;
    // A route seen now counts from now: its loss is one.
    hadRoute_ = hadRoute_ || look.defaultRoute;
    const bool is = usable();
    if (was == is) {
        return Change::none;
    }
    return is ? Change::back : Change::lost;
}

std::string LinkState::why() const {
    if (!look_.present) {
        return "the interface is gone";
    }
    if (!look_.up) {
        return "its link is down";
    }
    if (!look_.addressed) {
        return "it has no address of the relay's family";
    }
    if (hadRoute_ && !look_.defaultRoute) {
        return "it lost its default route";
    }
    return {};
}

} // namespace corridex
