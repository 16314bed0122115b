// The tunnel's mode in a file of its own: only a program that runs the
// tunnel links it, and with it OpenSSL, so the one-shot runs load neither.
#include "cli/headless_run.h"
#include "cli/tunnel_run.h"
#include "cli/tunnel_test_run.h"

namespace corridex {

int runHeadless(const TunnelOptions& request, const HeadlessContext& context) {
    return request.test ? runTunnelTest(request, context) : runTunnel(request, context);
}

} // namespace corridex
