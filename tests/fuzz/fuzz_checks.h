// The promises the fuzz targets hold the scan core to. A broken promise
// aborts, which libFuzzer reports as a finding with the input that caused it.
#pragma once

#include "scanner/unicode_text.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace corridex::fuzz {

inline void require(bool holds, const char* promise) {
    if (!holds) {
        std::fprintf(stderr, "broken promise: %s\n", promise);
        std::abort();
    }
}

// Command output as the readers receive it: the runner decodes every child's
// bytes leniently, so the readers only ever see valid UTF-8.
inline std::string commandOutput(const uint8_t* data, size_t size) {
    return text::decodeUtf8Lossy(std::string_view(reinterpret_cast<const char*>(data), size));
}

inline void requireTrimmedText(std::string_view result, const char* what) {
    require(!result.empty(), what);
    require(text::trim(result, text::TrimSet::whitespaceAndNewlines) == result, what);
    require(text::isValidUtf8(result), what);
}

} // namespace corridex::fuzz
