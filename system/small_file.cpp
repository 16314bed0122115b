#include "system/small_file.h"

#include "system/descriptor.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace corridex {

ValueOrReason<std::string> readSmallFile(const std::string& path, std::size_t cap) {
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        return Reason{std::strerror(errno)};
    }
    std::string text;
    char buffer[8192];
    while (text.size() < cap) {
        const ssize_t got = ::read(file.get(), buffer, std::min(sizeof buffer, cap - text.size()));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Reason{std::strerror(errno)};
        }
        if (got == 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

ValueOrReason<std::vector<std::string>> folderNames(const std::string& path, std::size_t cap) {
    DIR* folder = ::opendir(path.c_str());
    if (folder == nullptr) {
        return Reason{std::strerror(errno)};
    }
    std::vector<std::string> names;
    while (names.size() < cap) {
        errno = 0;
        const dirent* entry = ::readdir(folder);
        if (entry == nullptr) {
            break;
        }
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(folder);
    std::sort(names.begin(), names.end());
    return names;
}

bool pathExists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

std::string linkTargetName(const std::string& path) {
    char target[4096];
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
    if (length <= 0) {
        return {};
    }
    const std::string text(target, static_cast<std::size_t>(length));
    const std::size_t slash = text.find_last_of('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

} // namespace corridex
