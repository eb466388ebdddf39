/*
 * Checks how automatic log-in is switched on and off for three display managers, inside a scratch
 * folder that stands for the file system root. The manager is detected from files below that root;
 * then a user name is written to a drop-in file or merged into GDM's daemon.conf, and an empty
 * name undoes it. Each write returns an open code, a write code and a path, which are turned into
 * notes for the user. Tests lay out the folders first, since detection depends on what exists at
 * the time of the call.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/autologin.h"

namespace fs = std::filesystem;
using vel::platform::AutoLogin;
using vel::platform::DisplayManager;

namespace {

// A file that can't be opened reads as an empty string, so a missing file shows up as a failed
// comparison.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const fs::path& p, const std::string& text) {
    // An output stream doesn't create folders, so they have to exist first. The temporary stream
    // closes at the end of its statement, which puts the text on disk before the next call reads
    // it.
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

struct AutoLoginFixture : ::testing::Test {
    fs::path root;
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/vel-autologin-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root = tmpl;
    }
    void TearDown() override { fs::remove_all(root); }
};

TEST(AutoLoginName, OnlySafePosixNames) {
    // The name is written into configuration lines, so a line break, a bracket or an equals sign
    // could add settings. Accepted names start with a lower-case letter or an underscore and have
    // at most 32 characters.
    struct Case {
        const char* name;
        bool ok;
    } cases[] = {
        {"solar", true},
        {"site_op-2", true},
        {"_svc", true},
        {"", true}, // turns automatic log-in off
        {"Solar", false},
        {"2user", false},
        {"-user", false},
        {"a b", false},
        {"user\n[Seat:*]", false},
        {"../etc", false},
        {"user$", false},
        {"user=x", false},
        {"abcdefghijklmnopqrstuvwxyz012345", true},   // 32 characters
        {"abcdefghijklmnopqrstuvwxyz0123456", false}, // 33
    };
    for (const Case& c : cases)
        EXPECT_EQ(AutoLogin::validUserName(c.name), c.ok) << '"' << c.name << '"';
}

TEST_F(AutoLoginFixture, DetectsTheDisplayManager) {
    // One object serves all the steps: detect looks at the disk on each call and remembers no
    // earlier answer.
    AutoLogin a(root.string());
    EXPECT_EQ(a.detect(), DisplayManager::None);
    fs::create_directories(root / "etc/gdm3");
    EXPECT_EQ(a.detect(), DisplayManager::GDM);
    // Both folders exist now, and LightDM is preferred over GDM.
    fs::create_directories(root / "etc/lightdm");
    EXPECT_EQ(a.detect(), DisplayManager::LightDM);
    // Debian's record of the chosen one wins over folders left by others.
    writeFile(root / "etc/X11/default-display-manager", "/usr/sbin/gdm3\n");
    EXPECT_EQ(a.detect(), DisplayManager::GDM);
    // No sddm folder exists here, so the record alone is enough to choose it.
    writeFile(root / "etc/X11/default-display-manager", "/usr/bin/sddm\n");
    EXPECT_EQ(a.detect(), DisplayManager::SDDM);
}

TEST_F(AutoLoginFixture, WritesDropInFilesAndRemovesThemForAnEmptyName) {
    struct Case {
        const char* manager;
        const char* file;
        const char* expected;
    } cases[] = {
        {"/usr/sbin/lightdm", "etc/lightdm/lightdm.conf.d/50-vel-autologin.conf",
         "[Seat:*]\nautologin-user=solar\n"},
        {"/usr/bin/sddm", "etc/sddm.conf.d/50-vel-autologin.conf", "[Autologin]\nUser=solar\n"},
    };
    for (const Case& c : cases) {
        // Clears the previous manager's record and drop-in files, so that each case starts from
        // its own record alone.
        fs::remove_all(root / "etc");
        writeFile(root / "etc/X11/default-display-manager", c.manager);
        AutoLogin a(root.string());
        AutoLogin::Result r = a.writeUser("solar");
        EXPECT_EQ(r.open, 0) << c.manager;
        EXPECT_EQ(r.write, 0) << c.manager;
        // The reported path is the one seen from the real root, without the scratch prefix.
        EXPECT_EQ(r.path, std::string("/") + c.file);
        EXPECT_EQ(readFile(root / c.file), c.expected);
        struct stat st {};
        ASSERT_EQ(::stat((root / c.file).c_str(), &st), 0);
        // The mask removes the file type bits and leaves the permissions.
        EXPECT_EQ(st.st_mode & 0777, 0644u) << "display managers read it as another user";

        // Switching off deletes the drop-in file instead of writing an empty user, and doing it
        // again with no file there still reports success.
        r = a.writeUser("");
        EXPECT_EQ(r.write, 0);
        EXPECT_FALSE(fs::exists(root / c.file));
        EXPECT_EQ(a.writeUser("").write, 0) << "already off is fine";
    }
}

TEST_F(AutoLoginFixture, GdmKeepsTheRestOfDaemonConf) {
    // Holds the key in three forms: live in [daemon] with spaces around the equals sign, in a
    // comment, and in another section. Just the first may change.
    const std::string before = "# GDM configuration storage\n"
                               "[daemon]\n"
                               "# Enabling automatic login\n"
                               "#  AutomaticLoginEnable = true\n"
                               "AutomaticLogin = olduser\n"
                               "WaylandEnable=false\n"
                               "\n"
                               "[security]\n"
                               "AutomaticLogin=notours\n";
    writeFile(root / "etc/gdm3/daemon.conf", before);
    AutoLogin a(root.string());
    AutoLogin::Result r = a.writeUser("solar");
    EXPECT_EQ(r.open, 0);
    EXPECT_EQ(r.write, 0);
    // Both settings go directly below the [daemon] header and the old user line is gone; the
    // comments, the other daemon setting and the [security] section stay as they were.
    EXPECT_EQ(readFile(root / "etc/gdm3/daemon.conf"), "# GDM configuration storage\n"
                                                       "[daemon]\n"
                                                       "AutomaticLoginEnable=true\n"
                                                       "AutomaticLogin=solar\n"
                                                       "# Enabling automatic login\n"
                                                       "#  AutomaticLoginEnable = true\n"
                                                       "WaylandEnable=false\n"
                                                       "\n"
                                                       "[security]\n"
                                                       "AutomaticLogin=notours\n");
    a.writeUser("");
    const std::string off = readFile(root / "etc/gdm3/daemon.conf");
    // The searched text runs from the header across the new line into the old comment, so it also
    // proves that no user line was left between them.
    EXPECT_NE(off.find("[daemon]\nAutomaticLoginEnable=false\n# Enabling"), std::string::npos)
        << off;
    EXPECT_EQ(off.find("AutomaticLogin=solar"), std::string::npos);

    // Without a [daemon] section one is added at the end, and the unfinished last line first gets
    // its line break.
    EXPECT_EQ(vel::platform::gdmDaemonConf("[chooser]\nMulticast=false", "ops"),
              "[chooser]\nMulticast=false\n[daemon]\nAutomaticLoginEnable=true\n"
              "AutomaticLogin=ops\n");
}

TEST_F(AutoLoginFixture, RefusalsAreReportedWithCodesAndNotes) {
    AutoLogin a(root.string());
    // Nothing exists below the root yet, so no manager is found and ENOENT comes back.
    AutoLogin::Result r = a.writeUser("solar");
    EXPECT_EQ(r.open, ENOENT);
    EXPECT_EQ(AutoLogin::notes(r).back(), "no display manager found (LightDM, GDM or SDDM)");

    fs::create_directories(root / "etc/lightdm");
    // Written as it stands, this name would add a second autologin-user line. It is refused before
    // anything touches the disk, which is why the drop-in folder must not exist afterwards.
    r = a.writeUser("evil\nautologin-user=root");
    EXPECT_EQ(r.open, EINVAL);
    EXPECT_EQ(r.write, EINVAL);
    EXPECT_FALSE(fs::exists(root / "etc/lightdm/lightdm.conf.d"));
    EXPECT_NE(AutoLogin::notes(r).back().find("invalid user name"), std::string::npos);

    // Root may write anywhere, so only an ordinary user sees the refusal
    // itself; the note for it is checked either way.
    if (::geteuid() != 0) {
        // Without write permission on this folder the drop-in folder inside it can't be created.
        fs::permissions(root / "etc/lightdm", fs::perms::owner_read | fs::perms::owner_exec);
        r = a.writeUser("solar");
        EXPECT_EQ(r.open, EACCES);
        EXPECT_NE(AutoLogin::notes(r).back().find("needs root"), std::string::npos);
        // Permission has to come back, because the last part of the test writes into this folder
        // and TearDown deletes it.
        fs::permissions(root / "etc/lightdm", fs::perms::owner_all);
    }
    for (int refused : {EACCES, EPERM}) {
        // A result built by hand: opening worked and writing was refused. Both refusal codes must
        // lead to the same advice, after the note that names the file.
        AutoLogin::Result denied{0, refused, DisplayManager::GDM, "/etc/gdm3/daemon.conf"};
        EXPECT_EQ(
            AutoLogin::notes(denied),
            (std::vector<std::string>{"file=/etc/gdm3/daemon.conf",
                                      "needs root: run VEL as root to change automatic log-in"}));
    }
    // A file where the folder should be: the system's code comes back as it is.
    writeFile(root / "etc/lightdm/lightdm.conf.d", "not a folder");
    r = a.writeUser("solar");
    EXPECT_NE(r.open, 0);
    // When opening fails, the write code repeats the open code, so a caller that looks at either
    // one sees the failure.
    EXPECT_EQ(r.write, r.open);
    EXPECT_EQ(AutoLogin::notes(r).front(),
              "file=/etc/lightdm/lightdm.conf.d/50-vel-autologin.conf");
}

} // namespace
