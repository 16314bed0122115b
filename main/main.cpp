#include "headless_report.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (const auto handled = corridex::runHeadless(argc, argv)) {
        return *handled;
    }
    std::fputs("Usage: corridex [--report | --json | --help]\n", stderr);
    return 2;
}
