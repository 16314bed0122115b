// A secret's bytes overwritten by a write the compiler keeps: glibc's
// explicit_bzero(3).
#include "tunnel/relay/relay_login.h"

#include <cstring>

namespace corridex {

void wipeSecretBytes(char* bytes, std::size_t count) {
    ::explicit_bzero(bytes, count);
}

} // namespace corridex
