#include "bench/bench_inputs.h"

#include <algorithm>
#include <sstream>

namespace corridex::bench {

std::string repeatedTo(const std::string& text, std::size_t size) {
    std::string out;
    out.reserve(size + text.size());
    while (out.size() < size) {
        out += text;
    }
    return out;
}

std::string markersLast(const std::string& fixture, const std::vector<std::string>& markers,
                        std::size_t size) {
    std::string plain;
    std::istringstream lines(fixture);
    for (std::string line; std::getline(lines, line);) {
        const bool marked = std::any_of(markers.begin(), markers.end(), [&](const std::string& m) {
            return line.find(m) != std::string::npos;
        });
        if (!marked) {
            plain += line + "\n";
        }
    }
    return repeatedTo(plain, size > fixture.size() ? size - fixture.size() : 0) + fixture;
}

} // namespace corridex::bench
