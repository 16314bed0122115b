#include "tunnel/local/http_head.h"

#include <cctype>
#include <charconv>

namespace corridex {
namespace {

// A line ends at LF, a CR before it dropped: RFC 9112 (section 2.2) lets a
// recipient take a bare LF as a line's end.
std::string_view firstLine(std::string_view head) {
    std::string_view line = head.substr(0, head.find('\n'));
    if (line.ends_with('\r')) {
        line.remove_suffix(1);
    }
    return line;
}

} // namespace

HttpHeadParse findHttpHead(std::string_view bytes) {
    const std::string_view window = bytes.substr(0, maxHttpHead);
    // The head alone is judged: what follows it is the data, any bytes at
    // all. It ends at the first empty line.
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < window.size(); ++i) {
        const char c = window[i];
        if (c == '\0' || (c == '\r' && i + 1 < window.size() && window[i + 1] != '\n')) {
            return {HttpHeadParse::State::failed, 0};
        }
        if (c != '\n') {
            continue;
        }
        const std::size_t length = i - lineStart;
        if (length == 0 || (length == 1 && window[lineStart] == '\r')) {
            return {HttpHeadParse::State::done, i + 1};
        }
        lineStart = i + 1;
    }
    if (bytes.size() >= maxHttpHead) {
        return {HttpHeadParse::State::failed, 0};
    }
    return {};
}

ConnectRequest parseConnectRequest(std::string_view head) {
    const std::string_view line = firstLine(head);
    const auto space = line.find(' ');
    const auto second = line.find(' ', space == std::string_view::npos ? space : space + 1);
    if (space == std::string_view::npos || second == std::string_view::npos) {
        return {ConnectRequest::Fault::malformed, {}};
    }
    const std::string_view method = line.substr(0, space);
    const std::string_view target = line.substr(space + 1, second - space - 1);
    const std::string_view version = line.substr(second + 1);
    if (version != "HTTP/1.1" && version != "HTTP/1.0") {
        return {ConnectRequest::Fault::malformed, {}};
    }
    if (method != "CONNECT") {
        return {ConnectRequest::Fault::notConnect, {}};
    }
    const auto destination = parseAuthority(target);
    if (!destination) {
        return {ConnectRequest::Fault::malformed, {}};
    }
    return {ConnectRequest::Fault::none, *destination};
}

std::optional<std::string_view> headerValue(std::string_view head, std::string_view name) {
    std::size_t at = head.find('\n');
    while (at != std::string_view::npos && at + 1 < head.size()) {
        const std::size_t start = at + 1;
        at = head.find('\n', start);
        const std::string_view line = firstLine(head.substr(start));
        const std::size_t colon = line.find(':');
        if (colon != name.size()) {
            continue;
        }
        bool same = true;
        for (std::size_t i = 0; i < colon && same; ++i) {
            same = std::tolower(static_cast<unsigned char>(line[i])) ==
                   std::tolower(static_cast<unsigned char>(name[i]));
        }
        if (!same) {
            continue;
        }
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
            value.remove_prefix(1);
        }
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) {
            value.remove_suffix(1);
        }
        return value;
    }
    return std::nullopt;
}

std::string connectResponse(int status, std::string_view reason, std::string_view detail) {
    std::string response =
        "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
    if (status == 200) {
        return response + "\r\n";
    }
    const std::string body = detail.empty() ? std::string() : std::string(detail) + "\n";
    if (status == 405) {
        response += "Allow: CONNECT\r\n";
    }
    if (status == 407) {
        response += "Proxy-Authenticate: Basic realm=\"corridex\"\r\n";
    }
    return response + "Content-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

std::optional<RelayAnswer> parseRelayAnswer(std::string_view head) {
    const std::string_view line = firstLine(head);
    if (!line.starts_with("HTTP/1.") || line.size() < 12 || line[8] != ' ') {
        return std::nullopt;
    }
    RelayAnswer answer;
    const std::string_view code = line.substr(9, 3);
    const auto [end, error] =
        std::from_chars(code.data(), code.data() + code.size(), answer.status);
    if (error != std::errc() || end != code.data() + 3 || answer.status < 100) {
        return std::nullopt;
    }
    for (const char c : line.substr(12, 81)) {
        if (c >= ' ' && c <= '~') {
            answer.reason += c;
        }
    }
    while (!answer.reason.empty() && answer.reason.front() == ' ') {
        answer.reason.erase(0, 1);
    }
    if (answer.reason.size() > 80) {
        answer.reason.resize(80);
    }
    return answer;
}

} // namespace corridex
