// The window program, `corridex-window`: what `corridex` becomes for the
// window and the menu bar. It reads the command line itself, so it runs the
// same when started directly.
#include "main/program_entry.h"
#include "main/window_main.h"

int main(int argc, char** argv) {
    return corridex::runProgram(argc, argv,
                                [](int count, char** arguments, const corridex::CommandLine& command,
                                   const corridex::WindowRequest& request) {
                                    return corridex::runWindow(count, arguments, command.collector,
                                                               request);
                                });
}
