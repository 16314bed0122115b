// The JSON reports' document type: keys keep the order they were added in.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace corridex {

using JsonDocument = nlohmann::ordered_json;

// The document as text and a line feed, indented by indent spaces or on one
// line when indent is -1.
inline std::string dumped(const JsonDocument& document, int indent) {
    // Command output is decoded leniently before it gets here, but replace
    // rather than throw should anything ill-formed slip through.
    return document.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

} // namespace corridex
