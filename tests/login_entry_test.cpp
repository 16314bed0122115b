// Open at login: the LaunchAgent and the autostart entry as the session
// reads them, and turning it off removing only what turning it on wrote.
#include "system/login_entry.h"
#include "system/small_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace corridex {
namespace {

TEST(LoginEntry, TheSessionsFilesRunTheProgramInTheMenuBar) {
    const LoginEntry agent = launchAgentEntry("/Users/ana", "/Applications/R&D <1>.app/Contents/"
                                                            "MacOS/Corridex");
    EXPECT_EQ(agent.path, "/Users/ana/Library/LaunchAgents/com.ambervast.corridex.plist");
    EXPECT_NE(agent.text.find("<string>/Applications/R&amp;D &lt;1&gt;.app/Contents/MacOS/"
                              "Corridex</string>\n\t\t<string>--menu-bar</string>"),
              std::string::npos);
    EXPECT_NE(agent.text.find("<key>RunAtLoad</key>\n\t<true/>"), std::string::npos);

    // Quoted as desktop entries require, then escaped as a
    // string value; "%" is not a field code.
    struct Case {
        const char* program;
        const char* exec;
    };
    const Case cases[] = {
        {"/usr/bin/corridex", R"(Exec="/usr/bin/corridex" --menu-bar)"},
        {"/opt/My Tools/corridex", R"(Exec="/opt/My Tools/corridex" --menu-bar)"},
        {"/opt/a\"b$c`d\\e/corridex", R"(Exec="/opt/a\\"b\\$c\\`d\\\\e/corridex" --menu-bar)"},
        {"/opt/100%/corridex", R"(Exec="/opt/100%%/corridex" --menu-bar)"},
        {"/opt/new\nline/corridex", R"(Exec="/opt/newline/corridex" --menu-bar)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        const LoginEntry entry = autostartEntry("/home/ana/.config", c.program);
        EXPECT_EQ(entry.path, "/home/ana/.config/autostart/corridex.desktop");
        EXPECT_NE(entry.text.find(std::string("\n") + c.exec + "\n"), std::string::npos)
            << entry.text;
        EXPECT_TRUE(entry.text.starts_with("[Desktop Entry]\nType=Application\n"));
    }
}

class LoginFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/cdx-login-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        root_ = name;
    }
    void TearDown() override { std::filesystem::remove_all(root_); }
    std::string root_;
};

TEST_F(LoginFiles, OffRemovesWhatOnWroteAndNothingElse) {
    const LoginEntry entry = autostartEntry(root_ + "/config", "/usr/bin/corridex");
    EXPECT_FALSE(loginEntryWritten(entry));
    EXPECT_EQ(removeLoginEntry(entry), std::nullopt); // nothing there: nothing to do
    ASSERT_EQ(writeLoginEntry(entry), std::nullopt);  // the folder made on the way
    EXPECT_TRUE(loginEntryWritten(entry));
    EXPECT_FALSE(pathExists(entry.path + ".new"));
    const std::string neighbour = root_ + "/config/autostart/other.desktop";
    std::ofstream(neighbour) << "[Desktop Entry]\n";
    ASSERT_EQ(removeLoginEntry(entry), std::nullopt);
    EXPECT_FALSE(pathExists(entry.path));
    EXPECT_TRUE(pathExists(neighbour));

    // Changed since it was written: it stays, and the reason says so.
    ASSERT_EQ(writeLoginEntry(entry), std::nullopt);
    std::ofstream(entry.path, std::ios::app) << "Hidden=true\n";
    const std::optional<Reason> kept = removeLoginEntry(entry);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->message, "left " + entry.path +
                                 " as it is: it was changed since Corridex "
                                 "wrote it");
    EXPECT_TRUE(pathExists(entry.path));
}

// The item reads the file back: removed by hand, or never written because
// the folder could not be made, it is off whatever was chosen last.
TEST_F(LoginFiles, TheFilesItemShowsWhatIsThere) {
    const LoginEntry entry = launchAgentEntry(root_, "/Applications/Corridex.app/Contents/MacOS/"
                                                     "Corridex");
    const std::shared_ptr<LoginItem> item = fileLoginItem(entry);
    EXPECT_FALSE(item->isOn());
    EXPECT_FALSE(item->startsWithoutArguments()); // the file names --menu-bar
    ASSERT_EQ(item->turnOn(), std::nullopt);
    EXPECT_TRUE(item->isOn());
    std::filesystem::remove(entry.path);
    EXPECT_FALSE(item->isOn());
    ASSERT_EQ(item->turnOn(), std::nullopt);
    ASSERT_EQ(item->turnOff(), std::nullopt);
    EXPECT_FALSE(item->isOn());

    std::ofstream(root_ + "/file") << "not a folder";
    const std::shared_ptr<LoginItem> blocked =
        fileLoginItem(autostartEntry(root_ + "/file", "/usr/bin/corridex"));
    EXPECT_TRUE(blocked->turnOn().has_value());
    EXPECT_FALSE(blocked->isOn());
}

TEST_F(LoginFiles, AFolderThatCannotBeMadeIsAReason) {
    std::ofstream(root_ + "/file") << "not a folder";
    const std::optional<Reason> failed =
        writeLoginEntry(autostartEntry(root_ + "/file", "/usr/bin/corridex"));
    ASSERT_TRUE(failed.has_value());
    EXPECT_TRUE(failed->message.starts_with("cannot create " + root_ + "/file/autostart: "))
        << failed->message;
}

#if defined(__linux__)
TEST_F(LoginFiles, TheAutostartFolderFollowsTheBaseDirectories) {
    const char* home = std::getenv("HOME");
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::string savedHome = home != nullptr ? home : "";
    const std::string savedConfig = config != nullptr ? config : "";
    ::setenv("HOME", root_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    auto entry = systemLoginEntry("/usr/bin/corridex");
    ASSERT_TRUE(std::holds_alternative<LoginEntry>(entry));
    EXPECT_EQ(std::get<LoginEntry>(entry).path, root_ + "/.config/autostart/corridex.desktop");
    ::setenv("XDG_CONFIG_HOME", (root_ + "/xdg").c_str(), 1);
    entry = systemLoginEntry("/usr/bin/corridex");
    EXPECT_EQ(std::get<LoginEntry>(entry).path, root_ + "/xdg/autostart/corridex.desktop");
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("HOME");
    EXPECT_TRUE(std::holds_alternative<Reason>(systemLoginEntry("/usr/bin/corridex")));
    savedHome.empty() ? ::unsetenv("HOME") : ::setenv("HOME", savedHome.c_str(), 1);
    if (!savedConfig.empty()) {
        ::setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
    }
}
#endif

} // namespace
} // namespace corridex
