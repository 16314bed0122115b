#include "tunnel/local/socks_request.h"

#include "system/socket_address.h"

#include <sys/socket.h>

#include <algorithm>

namespace corridex {
namespace {

constexpr std::uint8_t version5 = 0x05;
constexpr std::uint8_t noAuthenticationMethod = 0x00;
constexpr std::uint8_t usernamePasswordMethod = 0x02;
constexpr std::uint8_t loginVersion = 0x01;
constexpr std::uint8_t connectCommand = 0x01;
constexpr std::uint8_t ipv4Address = 0x01;
constexpr std::uint8_t domainName = 0x03;
constexpr std::uint8_t ipv6Address = 0x04;

SocksParse failed(SocksReply code) {
    SocksParse parse;
    parse.state = SocksParse::State::failed;
    parse.failure = code;
    return parse;
}

} // namespace

SocksParse parseSocksGreeting(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) {
        return {};
    }
    if (bytes[0] != version5) {
        return failed(SocksReply::generalFailure);
    }
    if (bytes.size() < 2 || bytes.size() < 2u + bytes[1]) {
        return {};
    }
    SocksParse parse;
    parse.state = SocksParse::State::done;
    parse.consumed = 2u + bytes[1];
    const auto methods = bytes.subspan(2, bytes[1]);
    parse.noAuthentication =
        std::find(methods.begin(), methods.end(), noAuthenticationMethod) != methods.end();
    parse.usernamePassword =
        std::find(methods.begin(), methods.end(), usernamePasswordMethod) != methods.end();
    return parse;
}

SocksLogin parseSocksLogin(std::span<const std::uint8_t> bytes) {
    SocksLogin login;
    if (!bytes.empty() && bytes[0] != loginVersion) {
        login.state = SocksParse::State::failed;
        return login;
    }
    if (bytes.size() < 2 || bytes.size() < 3u + bytes[1]) {
        return login;
    }
    const std::size_t userLength = bytes[1];
    const std::size_t passwordLength = bytes[2 + userLength];
    if (bytes.size() < 3 + userLength + passwordLength) {
        return login;
    }
    const auto* text = reinterpret_cast<const char*>(bytes.data());
    login.user = {text + 2, userLength};
    login.password = {text + 3 + userLength, passwordLength};
    login.consumed = 3 + userLength + passwordLength;
    login.state = SocksParse::State::done;
    return login;
}

std::vector<std::uint8_t> socksLoginReply(bool accepted) {
    return {loginVersion, accepted ? std::uint8_t{0x00} : std::uint8_t{0x01}};
}

SocksParse parseSocksRequest(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) {
        return {};
    }
    if (bytes[0] != version5) {
        return failed(SocksReply::generalFailure);
    }
    if (bytes.size() < 5) {
        return {};
    }
    if (bytes[1] != connectCommand) {
        SocksParse parse = failed(SocksReply::commandNotSupported);
        parse.command = bytes[1];
        return parse;
    }
    std::size_t addressLength = 0;
    std::size_t addressStart = 4;
    switch (bytes[3]) {
    case ipv4Address:
        addressLength = 4;
        break;
    case ipv6Address:
        addressLength = 16;
        break;
    case domainName:
        addressLength = bytes[4];
        addressStart = 5;
        break;
    default:
        return failed(SocksReply::addressTypeNotSupported);
    }
    const std::size_t total = addressStart + addressLength + 2;
    if (bytes.size() < total) {
        return {};
    }
    const auto address = bytes.subspan(addressStart, addressLength);
    SocksParse parse;
    if (bytes[3] == domainName) {
        parse.destination.host.assign(address.begin(), address.end());
        // An empty name, a NUL or any byte a host name cannot hold: an
        // address of no type it serves.
        if (!isSafeHost(parse.destination.host) ||
            parse.destination.host.find(':') != std::string::npos) {
            return failed(SocksReply::addressTypeNotSupported);
        }
    } else {
        parse.destination.host =
            addressText(bytes[3] == ipv4Address ? AF_INET : AF_INET6, address.data());
    }
    parse.destination.port = static_cast<std::uint16_t>((bytes[total - 2] << 8) | bytes[total - 1]);
    if (parse.destination.port == 0) {
        return failed(SocksReply::addressTypeNotSupported);
    }
    parse.state = SocksParse::State::done;
    parse.consumed = total;
    return parse;
}

std::vector<std::uint8_t> socksMethodReply(bool accepted, bool login) {
    if (!accepted) {
        return {version5, 0xFF};
    }
    return {version5, login ? usernamePasswordMethod : noAuthenticationMethod};
}

std::vector<std::uint8_t> socks4Refusal() {
    return {0x00, 0x5B, 0, 0, 0, 0, 0, 0};
}

std::vector<std::uint8_t> socksReply(SocksReply code) {
    return {version5, static_cast<std::uint8_t>(code), 0x00, ipv4Address, 0, 0, 0, 0, 0, 0};
}

} // namespace corridex
