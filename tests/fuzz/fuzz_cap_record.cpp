// The data caps' record, as any file in its place may hold it: read without
// crashing, bounded, every entry one the writer could have written, and
// what is read written and read again unchanged.
#include "fuzz_checks.h"
#include "tunnel/uplinks/cap_record.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corridex;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto entries = parseCapRecord(bytes);
    fuzz::require(entries.size() <= maxCapRecordEntries, "a bounded record");
    for (const CapRecordEntry& entry : entries) {
        fuzz::require(!entry.interface.empty() && entry.interface.size() <= 64, "a short name");
        fuzz::require(validDate(entry.periodStart), "a real day");
    }
    fuzz::require(parseCapRecord(capRecordText(entries)) == entries, "written as it was read");
    return 0;
}
