// The window program, `corridex-window`: what `corridex` becomes for the
// window and the menu bar. It reads the command line itself, so it runs the
// same when started directly (the desktop entry does).
#include "main/program_entry.h"
#include "main/window_main.h"

namespace {

int openWindow(int argc, char** argv, const corridex::CommandLine& command,
               const corridex::WindowRequest& request) {
    return corridex::runWindow(argc, argv, command.collector, request);
}

} // namespace

int main(int argc, char** argv) {
    return corridex::runProgram(argc, argv, {openWindow, corridex::runTunnelHere});
}
