// The command-line program, `corridex`: it links neither the window toolkit
// nor OpenSSL, so a one-shot run or --watch loads neither. The window, the
// menu bar and the tunnel become the programs beside it in this same
// process (main/sibling_program.h).
#include "main/sibling_starts.h"
#include "scanner/icu_reserve.h"

int main(int argc, char** argv) {
    corridex::giveIcuAReserve(); // before anything uses ICU
    return corridex::runProgram(argc, argv,
                                {corridex::windowProgramStart, corridex::execTunnelProgram});
}
