#include "system/login_entry.h"

#include "system/small_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

namespace corridex {
namespace {

std::string xmlEscaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// An argument of a desktop entry's Exec key: quoted, with the characters
// desktop entries reserve inside quotes escaped, "%" doubled as a field
// code would be, and then escaped again as a string value.
std::string execArgument(const std::string& argument) {
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
        }
        quoted += c == '%' ? std::string("%%") : std::string(1, c);
    }
    quoted += '"';
    std::string value;
    for (const char c : quoted) {
        value += c == '\\' ? std::string("\\\\") : std::string(1, c);
    }
    return value;
}

Reason failed(const std::string& what, const std::string& path, int error) {
    return Reason{"cannot " + what + " " + path + ": " + std::strerror(error)};
}

} // namespace

LoginEntry launchAgentEntry(const std::string& home, const std::string& program) {
    return {home + "/Library/LaunchAgents/com.ambervast.corridex.plist",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
            "<plist version=\"1.0\">\n"
            "<dict>\n"
            "\t<key>Label</key>\n"
            "\t<string>com.ambervast.corridex</string>\n"
            "\t<key>ProgramArguments</key>\n"
            "\t<array>\n"
            "\t\t<string>" +
                xmlEscaped(program) +
                "</string>\n"
                "\t\t<string>--menu-bar</string>\n"
                "\t</array>\n"
                "\t<key>RunAtLoad</key>\n"
                "\t<true/>\n"
                "\t<key>ProcessType</key>\n"
                "\t<string>Interactive</string>\n"
                "</dict>\n"
                "</plist>\n"};
}

LoginEntry autostartEntry(const std::string& configHome, const std::string& program) {
    // Names and comments are plain: a newline in the program's path would
    // end the key, so it cannot appear (paths from the system have none).
    std::string safe = program;
    std::erase(safe, '\n');
    std::erase(safe, '\r');
    return {configHome + "/autostart/corridex.desktop", "[Desktop Entry]\n"
                                                        "Type=Application\n"
                                                        "Name=Corridex\n"
                                                        "Comment=Network paths in the tray\n"
                                                        "Exec=" +
                                                            execArgument(safe) +
                                                            " --menu-bar\n"
                                                            "Icon=corridex\n"
                                                            "Terminal=false\n"
                                                            "X-GNOME-Autostart-enabled=true\n"};
}

bool loginEntryWritten(const LoginEntry& entry) {
    const auto text = readSmallFile(entry.path);
    const auto* read = std::get_if<std::string>(&text);
    return read != nullptr && *read == entry.text;
}

std::optional<Reason> writeLoginEntry(const LoginEntry& entry) {
    const std::filesystem::path path(entry.path);
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) {
        return failed("create", path.parent_path().string(), error.value());
    }
    const std::string temporary = entry.path + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << entry.text;
        out.close();
        if (!out) {
            const int written = errno;
            std::remove(temporary.c_str());
            return failed("write", temporary, written);
        }
    }
    if (std::rename(temporary.c_str(), entry.path.c_str()) != 0) {
        const int renamed = errno;
        std::remove(temporary.c_str());
        return failed("write", entry.path, renamed);
    }
    return std::nullopt;
}

namespace {

class FileLoginItem : public LoginItem {
  public:
    explicit FileLoginItem(LoginEntry entry) : entry_(std::move(entry)) {}
    [[nodiscard]] bool isOn() const override { return loginEntryWritten(entry_); }
    std::optional<Reason> turnOn() override { return writeLoginEntry(entry_); }
    std::optional<Reason> turnOff() override { return removeLoginEntry(entry_); }

  private:
    LoginEntry entry_;
};

} // namespace

std::shared_ptr<LoginItem> fileLoginItem(LoginEntry entry) {
    return std::make_shared<FileLoginItem>(std::move(entry));
}

std::optional<Reason> removeLoginEntry(const LoginEntry& entry) {
    if (!pathExists(entry.path)) {
        return std::nullopt;
    }
    if (!loginEntryWritten(entry)) {
        return Reason{"left " + entry.path + " as it is: it was changed since Corridex wrote it"};
    }
    if (std::remove(entry.path.c_str()) != 0) {
        return failed("remove", entry.path, errno);
    }
    return std::nullopt;
}

} // namespace corridex
