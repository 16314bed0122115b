#include "tunnel/test_target.h"

namespace corridex {

ValueOrReason<TestTarget> parseTestUrl(std::string_view url) {
    constexpr std::string_view scheme = "http://";
    if (!url.starts_with(scheme)) {
        return Reason{"--test-url takes http://HOST[:PORT]/PATH, not " + std::string(url)};
    }
    std::string_view rest = url.substr(scheme.size());
    const std::size_t slash = rest.find('/');
    const std::string_view authority = rest.substr(0, slash);
    std::string path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
    const bool bracketed = authority.starts_with('[');
    const std::size_t close = bracketed ? authority.find(']') : 0;
    const bool hasPort = bracketed ? (close != std::string_view::npos &&
                                      authority.find(':', close) != std::string_view::npos)
                                   : authority.find(':') != std::string_view::npos;
    auto where = parseHostPort(hasPort ? std::string(authority) : std::string(authority) + ":80");
    if (auto* reason = std::get_if<Reason>(&where)) {
        return Reason{"--test-url " + std::string(url) + ": " + reason->message};
    }
    // The path goes into a request line: no space, control byte or fragment.
    for (const char c : path) {
        if (static_cast<unsigned char>(c) <= ' ' || c == '\x7f' || c == '#') {
            return Reason{"--test-url " + std::string(url) +
                          ": its path holds a space, a control "
                          "character or a fragment"};
        }
    }
    if (path.size() > 2048) {
        return Reason{"--test-url's path is longer than 2048 characters"};
    }
    return TestTarget{std::get<HostPort>(where), std::move(path)};
}

} // namespace corridex
