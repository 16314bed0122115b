// The tunnel's program, `corridex-tunnel`: what `corridex --tunnel` becomes,
// with OpenSSL and no window toolkit. It reads the command line itself, so it
// runs the same when started directly.
#include "main/sibling_starts.h"

int main(int argc, char** argv) {
    return corridex::runProgram(argc, argv,
                                {corridex::windowProgramStart, corridex::runTunnelHere});
}
