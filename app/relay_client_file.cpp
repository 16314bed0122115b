#include "app/relay_client_file.h"

#include "tunnel/relay/tls_client.h"

#include <nlohmann/json.hpp>

namespace corridex {
namespace {

// The longest value each key may have: a name and port, a user, a chain of
// a few certificates.
struct Key {
    const char* name;
    std::size_t longest;
    std::string RelayClientFile::*into;
};
constexpr Key keys[] = {{"relay", 300, &RelayClientFile::relay},
                        {"user", 255, &RelayClientFile::user},
                        {"ca", std::size_t{48} * 1024, &RelayClientFile::ca}};

} // namespace

ValueOrReason<RelayClientFile> readRelayClientFile(std::string_view text) {
    if (text.size() > maxRelayClientFile) {
        return Reason{"the client file is longer than " +
                      std::to_string(maxRelayClientFile / 1024) + " KiB"};
    }
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        return Reason{"the client file is not a JSON object"};
    }
    const auto kind = json.find("kind");
    if (kind == json.end() || *kind != "corridex relay client") {
        return Reason{"the file is not a Corridex relay client file"};
    }
    const auto version = json.find("version");
    if (version == json.end() || *version != 1) {
        return Reason{"the client file's version is not 1, the one this program reads"};
    }
    RelayClientFile file;
    for (const Key& key : keys) {
        const auto value = json.find(key.name);
        if (value == json.end() || !value->is_string() ||
            value->get_ref<const std::string&>().empty()) {
            return Reason{std::string("the client file has no \"") + key.name + "\""};
        }
        const auto& given = value->get_ref<const std::string&>();
        if (given.size() > key.longest) {
            return Reason{std::string("the client file's \"") + key.name + "\" is too long"};
        }
        file.*key.into = given;
    }
    if (file.ca != systemTrustStore &&
        file.ca.find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
        return Reason{R"(the client file's "ca" is neither a PEM certificate nor "system")"};
    }
    return file;
}

} // namespace corridex
