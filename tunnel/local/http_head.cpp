#include "tunnel/local/http_head.h"

#include <charconv>

namespace corridex {
namespace {

std::string_view firstLine(std::string_view head) {
    return head.substr(0, head.find("\r\n"));
}

} // namespace

HttpHeadParse findHttpHead(std::string_view bytes) {
    const std::string_view window = bytes.substr(0, maxHttpHead);
    const auto end = window.find("\r\n\r\n");
    // The head alone is judged: what follows it is the data, any bytes at all.
    const std::string_view head =
        end == std::string_view::npos ? window : window.substr(0, end + 4);
    for (std::size_t i = 0; i < head.size(); ++i) {
        if (head[i] == '\0' || (head[i] == '\r' && i + 1 < head.size() && head[i + 1] != '\n')) {
            return {HttpHeadParse::State::failed, 0};
        }
    }
    if (end != std::string_view::npos) {
        return {HttpHeadParse::State::done, end + 4};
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
