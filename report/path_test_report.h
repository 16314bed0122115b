// The forms of the test through the relay: the plain answer (which mode
// gives what, which uplink holds the others back), the text table and the
// one JSON object (docs/tunnel-test.schema.json).
#pragma once

#include "tunnel/path_test.h"

#include <string>
#include <vector>

namespace corridex {

// The sentences a person needs, in the figures measured.
std::vector<std::string> pathTestAdvice(const PathTestResult& result);

// {"uplinks": [{"interface", "roundTripMs", "downloadBytesPerSecond",
// "uploadBytesPerSecond", "mptcp"}], "spread": {"connections",
// "downloadBytesPerSecond"}, "mptcp": {…} or null, "advice": [sentences]};
// a figure not measured is null. One line.
std::string pathTestJson(const PathTestResult& result);

// A line per uplink, the spread and MPTCP lines, then the advice.
std::string pathTestText(const PathTestResult& result);

// "tunnel test 3/8: download by en0"
std::string pathTestProgressLine(const PathTestProgress& progress);

} // namespace corridex
