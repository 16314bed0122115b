// A secret's bytes overwritten by a write the compiler keeps: the Mac's
// memset_s(3) (C11 Annex K, which its libc has had since OS X 10.9), asked
// for before any header brings <string.h> (here through <cstring>) in.
#define __STDC_WANT_LIB_EXT1__ 1 // NOLINT(bugprone-reserved-identifier)
#include <cstring>

#include "tunnel/relay/relay_login.h"

namespace corridex {

void wipeSecretBytes(char* bytes, std::size_t count) {
    if (count > 0) {
        ::memset_s(bytes, count, 0, count);
    }
}

} // namespace corridex
