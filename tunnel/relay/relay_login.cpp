#include "tunnel/relay/relay_login.h"

#include "system/descriptor.h"
#include "tunnel/relay/tls_client.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace corridex {
namespace {

constexpr std::size_t maxPassword = 1024;

std::string withoutTrailingNewline(std::string text) {
    if (text.ends_with('\n')) {
        text.pop_back();
    }
    if (text.ends_with('\r')) {
        text.pop_back();
    }
    return text;
}

ValueOrReason<std::string> passwordFromFile(const std::string& path, const std::string& what) {
    // Not blocking, so that a FIFO is opened at once and then refused; not
    // following a link, which would let its target be anyone's.
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    const std::string named = "the " + what + " file " + path;
    if (file.get() < 0) {
        struct stat link {};
        if (errno == ELOOP && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            return Reason{named + " is a symbolic link; name the file itself"};
        }
        return Reason{"cannot read " + named + ": " + std::strerror(errno)};
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return Reason{named + " is not a regular file"};
    }
    if (info.st_uid != ::geteuid()) {
        return Reason{named + " is owned by another user (uid " + std::to_string(info.st_uid) +
                      "); it must be yours and yours alone (chmod 600)"};
    }
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        return Reason{named +
                      " can be read by others than its owner; make it yours alone (chmod 600)"};
    }
    std::string text(maxPassword + 2, '\0');
    const ssize_t got = ::read(file.get(), text.data(), text.size());
    if (got < 0) {
        return Reason{"cannot read the " + what + " file " + path + ": " + std::strerror(errno)};
    }
    text.resize(static_cast<std::size_t>(got));
    return withoutTrailingNewline(std::move(text));
}

} // namespace

ValueOrReason<std::string> relayPassword(const std::optional<std::string>& passwordFile,
                                         const char* environmentValue, const std::string& what) {
    ValueOrReason<std::string> password =
        passwordFile ? passwordFromFile(*passwordFile, what)
        : environmentValue != nullptr
            ? ValueOrReason<std::string>(withoutTrailingNewline(environmentValue))
            : Reason{"no relay password: set CORRIDEX_RELAY_PASSWORD or give "
                     "--relay-password-file FILE"};
    if (const auto* text = std::get_if<std::string>(&password)) {
        if (text->empty()) {
            return Reason{"the " + what + " is empty"};
        }
        if (text->size() > maxPassword) {
            return Reason{"the " + what + " is longer than 1024 bytes"};
        }
        if (text->find_first_of("\r\n") != std::string::npos) {
            return Reason{"the " + what + " holds a line break"};
        }
    }
    return password;
}

namespace {

bool sameBytes(std::string_view a, std::string_view b) {
    return tls().sameBytes(a, b);
}

} // namespace

LocalLoginCheck localLoginCheck(const RelayLogin& login) {
    std::string header = proxyAuthorization(login);
    // "Basic …", the header's value.
    std::string value = header.substr(header.find(": ") + 2);
    value.resize(value.size() - 2);
    wipeSecret(header);
    return {[login](std::string_view user, std::string_view password) {
                // Both compared, whichever differs.
                const bool sameUser = sameBytes(user, login.user);
                const bool samePassword = sameBytes(password, login.password);
                return sameUser && samePassword;
            },
            [value](std::string_view given) { return sameBytes(given, value); }};
}

std::string proxyAuthorization(const RelayLogin& login) {
    std::string plain = login.user + ":" + login.password;
    std::vector<char> encoded(4 * ((plain.size() + 2) / 3) + 1);
    const std::size_t length = tls().base64(reinterpret_cast<const unsigned char*>(plain.data()),
                                            plain.size(), encoded.data());
    std::string header = "Proxy-Authorization: Basic ";
    header.append(encoded.data(), length);
    // The plain text held the password: wiped before it is freed.
    wipeSecretBytes(encoded.data(), encoded.size());
    wipeSecret(plain);
    header += "\r\n";
    return header;
}

void wipeSecret(std::string& text) {
    // Up to the capacity, so that bytes of an earlier, longer value go too.
    text.resize(text.capacity());
    wipeSecretBytes(text.data(), text.size());
    text.clear();
}

} // namespace corridex
