// When an uplink is out without waiting for a probe: what the kernel says
// of its link. It is out once it is gone, down (not up, or without a
// carrier: IFF_RUNNING), without an address of the relay's family, or
// without the default route by it that it had; and it is usable again once
// all of that is back (its probe then says whether the relay answers).
#pragma once

#include <string>

namespace corridex {

// One look at an uplink's link.
struct LinkLook {
    bool present = false;
    bool up = false;           // IFF_UP and IFF_RUNNING
    bool addressed = false;    // an address of the relay's family
    bool defaultRoute = false; // a default route of that family by it
    friend bool operator==(const LinkLook&, const LinkLook&) = default;
};

class LinkState {
  public:
    enum class Change { none, lost, back };

    explicit LinkState(const LinkLook& first);
    // The next look, and whether it changed the uplink's use.
    Change see(const LinkLook& look);
    // Why it is not usable ("the link is down"); empty when it is.
    [[nodiscard]] std::string why() const;

  private:
    [[nodiscard]] bool usable() const;

    LinkLook look_;
    // Only an uplink that has had a default route loses one: many are
    // reached by a route to the relay alone. Its probes, not this, bring
    // back one whose default route stays away.
    bool hadRoute_ = false;
};

} // namespace corridex
