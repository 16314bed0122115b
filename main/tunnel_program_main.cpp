// The tunnel's program, `corridex-tunnel`: what `corridex --tunnel` becomes,
// with no window toolkit (OpenSSL comes with the tunnel's TLS library, loaded
// when the tunnel starts). It reads the command line itself, so it
// runs the same when started directly.
#include "main/sibling_starts.h"

int main(int argc, char** argv) {
    return corridex::runProgram(argc, argv,
                                {corridex::windowProgramStart, corridex::runTunnelHere});
}
