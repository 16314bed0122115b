// The terminal forms of one scan, for running without a window.
#pragma once

#include "report/json_document.h"
#include "scanner/scan_pipeline.h"

#include <string>

namespace corridex {

// The stamp, then each card as its upper-cased title, its value and its
// detail lines, the cards separated by a blank line; control characters of
// the tools' output shown as U+FFFD (withoutControlCharacters).
std::string reportText(const ScanReport& report);

// {"stamp", "cards": [{"title", "value", "detail", "fill"}, ...], "facts"},
// with titles as written and fill the palette member's name; the shape is
// docs/corridex.schema.json. Indented by indent spaces, or on one line when
// indent is -1.
std::string reportJson(const ScanReport& report, int indent = 2);

// The same before it becomes text, for reports that add to it.
JsonDocument scanDocument(const ScanReport& report);
// The text report before its control characters are replaced.
std::string scanText(const ScanReport& report);

} // namespace corridex
