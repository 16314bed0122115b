// The command-line program, `corridex`: no window toolkit is linked, so a
// one-shot run, --watch or --tunnel starts without loading one. A window or
// menu-bar request becomes the window program (main/window_program_main.cpp)
// in this same process.
#include "main/program_entry.h"

#if CORRIDEX_WITH_WINDOW
#include "main/window_launch.h"
#endif

int main(int argc, char** argv) {
#if CORRIDEX_WITH_WINDOW
    return corridex::runProgram(argc, argv,
                                [](int /*argc*/, char** arguments, const corridex::CommandLine&,
                                   const corridex::WindowRequest&) {
                                    return corridex::execWindowProgram(arguments);
                                });
#else
    return corridex::runProgram(argc, argv, nullptr);
#endif
}
