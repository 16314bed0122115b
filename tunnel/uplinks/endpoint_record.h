// The MPTCP endpoints a run added, written down while it runs, so that a run
// that ended without removing them (killed, crashed) has them removed by the
// next one. One file per run, named by the network namespace (endpoints are
// the namespace's) and the run's process id, in a folder of the user's own:
// $XDG_RUNTIME_DIR/corridex, or /tmp/corridex-UID (mode 700) without one.
#pragma once

#include <string>

namespace corridex {

class EndpointRecord {
  public:
    // folder empty: nothing is written or read.
    explicit EndpointRecord(std::string folder);

    // The user's folder, made when missing; empty when it cannot be had or
    // is not the user's alone (a link, another owner, open to others).
    static std::string userFolder();

    // What runs in this namespace whose process is gone recorded (ip's
    // lines of their endpoints); their files are removed.
    [[nodiscard]] std::string takeLeftOver() const;
    // This run's endpoints, as ip shows them; empty removes its file.
    void write(const std::string& lines) const;

  private:
    [[nodiscard]] std::string prefix() const;

    std::string folder_;
};

} // namespace corridex
