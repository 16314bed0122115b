#include "tunnel/uplinks/endpoint_record.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace corridex {
namespace {

// A folder that exists now (made 700 if it did not), is no link, is the
// user's and is open to no one else.
bool ownFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid() && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

// The network namespace's inode number, which names it while it exists.
std::string namespaceName() {
    struct stat info {};
    return ::stat("/proc/self/ns/net", &info) == 0 ? std::to_string(info.st_ino) : "host";
}

bool processAlive(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

} // namespace

EndpointRecord::EndpointRecord(std::string folder) : folder_(std::move(folder)) {}

std::string EndpointRecord::userFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string path = runtime != nullptr && runtime[0] == '/'
                           ? std::string(runtime) + "/corridex"
                           : "/tmp/corridex-" + std::to_string(::geteuid());
    return ownFolder(path) ? path : std::string();
}

std::string EndpointRecord::prefix() const {
    return "mptcp-endpoints-" + namespaceName() + "-";
}

std::string EndpointRecord::takeLeftOver() const {
    std::string left;
    DIR* folder = folder_.empty() ? nullptr : ::opendir(folder_.c_str());
    if (folder == nullptr) {
        return left;
    }
    const std::string start = prefix();
    std::vector<std::string> gone;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (!name.starts_with(start)) {
            continue;
        }
        pid_t pid = 0;
        const auto [end, error] =
            std::from_chars(name.data() + start.size(), name.data() + name.size(), pid);
        if (error == std::errc() && end == name.data() + name.size() && pid > 0 &&
            pid != ::getpid() && !processAlive(pid)) {
            gone.push_back(folder_ + "/" + name);
        }
    }
    ::closedir(folder);
    for (const std::string& path : gone) {
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        left += text.str();
        ::unlink(path.c_str());
    }
    return left;
}

void EndpointRecord::write(const std::string& lines) const {
    if (folder_.empty()) {
        return;
    }
    const std::string path = folder_ + "/" + prefix() + std::to_string(::getpid());
    if (lines.empty()) {
        ::unlink(path.c_str());
        return;
    }
    std::ofstream(path, std::ios::trunc) << lines;
}

} // namespace corridex
