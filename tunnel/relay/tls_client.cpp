#include "tunnel/relay/tls_client.h"

#include "system/own_executable.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace corridex {

ValueOrReason<const TlsModule*> loadTlsModule(const char* file) {
    // Never unloaded, since OpenSSL keeps state of its own to the process's
    // end.
    void* library = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = ::dlerror();
        return Reason{std::string("cannot load the tunnel's TLS library: ") +
                      (why != nullptr ? why : file)};
    }
    auto* entry = reinterpret_cast<const TlsModule* (*)()>(::dlsym(library, tlsModuleEntry));
    const TlsModule* module = entry != nullptr ? entry() : nullptr;
    if (module == nullptr || module->version != tlsModuleVersion ||
        module->size != sizeof(TlsModule)) {
        return Reason{std::string("the tunnel's TLS library ") + file +
                      " is of another build; build and install the programs again"};
    }
    return module;
}

namespace {

// Where it is installed relative to the program (the build tree has it
// there too), by its full path; otherwise by its name through the run path
// (a test's, on the Mac). By the full path first, since a sanitizer's
// dlopen, called from its run-time library, searches that library's run
// path rather than the program's.
ValueOrReason<const TlsModule*> loadFromWhereInstalled() {
    const ValueOrReason<std::string> beside =
        besideOwnExecutable(CORRIDEX_TLS_FOLDER_FROM_PROGRAMS "/" CORRIDEX_TLS_FILE);
    if (const auto* path = std::get_if<std::string>(&beside);
        path != nullptr && ::access(path->c_str(), F_OK) == 0) {
        return loadTlsModule(path->c_str());
    }
    return loadTlsModule(CORRIDEX_TLS_RUN_PATH_NAME);
}

} // namespace

const ValueOrReason<const TlsModule*>& loadedTls() {
    // Never destroyed, as the library is never unloaded: a session freed
    // while the process's statics go still finds the table.
    static const auto* const loaded = new ValueOrReason<const TlsModule*>(loadFromWhereInstalled());
    return *loaded;
}

const TlsModule& tls() {
    const ValueOrReason<const TlsModule*>& loaded = loadedTls();
    if (const auto* reason = std::get_if<Reason>(&loaded)) {
        std::fprintf(stderr, "corridex: %s\n", reason->message.c_str());
        std::abort();
    }
    return *std::get<const TlsModule*>(loaded);
}

void TlsContextFree::operator()(ssl_ctx_st* context) const {
    tls().freeContext(context);
}

void TlsFree::operator()(ssl_st* ssl) const {
    tls().freeSession(ssl);
}

ValueOrReason<TlsContext> tlsClientContext(const std::string& caFile) {
    const ValueOrReason<const TlsModule*>& loaded = loadedTls();
    if (const auto* reason = std::get_if<Reason>(&loaded)) {
        return *reason;
    }
    auto made =
        std::get<const TlsModule*>(loaded)->clientContext(caFile, caFile == systemTrustStore);
    if (auto* reason = std::get_if<Reason>(&made)) {
        return std::move(*reason);
    }
    return TlsContext(std::get<ssl_ctx_st*>(made));
}

ValueOrReason<Tls> tlsSession(ssl_ctx_st* context, int fd, const std::string& relayHost) {
    auto made = tls().session(context, fd, relayHost);
    if (auto* reason = std::get_if<Reason>(&made)) {
        return std::move(*reason);
    }
    return Tls(std::get<ssl_st*>(made));
}

} // namespace corridex
