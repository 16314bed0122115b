#include "app/system_proxy.h"

#include <algorithm>

namespace corridex {

bool recordableText(std::string_view text) {
    return text.size() <= 4096 && std::none_of(text.begin(), text.end(), [](char c) {
               return static_cast<unsigned char>(c) < 0x20 || c == '\x7f';
           });
}

std::vector<std::string> proxyBypassList(const std::string& relayHost) {
    std::vector<std::string> list{"localhost",      "127.0.0.0/8",   "::1",
                                  "10.0.0.0/8",     "172.16.0.0/12", "192.168.0.0/16",
                                  "169.254.0.0/16", "fe80::/10",     "*.local"};
    if (!relayHost.empty()) {
        list.push_back(relayHost);
    }
    return list;
}

const std::vector<std::pair<std::string, std::string>>& gnomeProxyKeys() {
    // mode first: put back first, set last, so that no client sees "manual"
    // with half of the hosts. The other protocols' hosts are emptied while
    // on, since in manual mode GNOME's clients would take them before SOCKS.
    static const std::vector<std::pair<std::string, std::string>> keys{
        {"org.gnome.system.proxy", "mode"},       {"org.gnome.system.proxy", "ignore-hosts"},
        {"org.gnome.system.proxy.socks", "host"}, {"org.gnome.system.proxy.socks", "port"},
        {"org.gnome.system.proxy.http", "host"},  {"org.gnome.system.proxy.https", "host"},
        {"org.gnome.system.proxy.ftp", "host"},
    };
    return keys;
}

} // namespace corridex
