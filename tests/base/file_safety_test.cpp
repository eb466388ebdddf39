// What the program finds under a log or settings name is not always the file
// it expects: links, FIFOs, devices, folders, read-only folders. None of them
// may hang it, be written through, or go unsaid; and a settings save must
// leave the old or the new file, keeping the user's link, mode and owner.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "base/inifile.h"
#include "base/log_batch.h"
#include "base/logfiles.h"
#include "base/options.h"
#include "platform/safe_open.h"
#include "support/files.h"
#include "support/problem_capture.h"
#include "support/scratch_logs.h"

namespace {

namespace fs = std::filesystem;
using vel::test::readFile;
using vel::test::writeFile;

// Permission bits of the file, with the file type masked off. stat follows links, so a link gives
// the mode of its target. The struct starts zeroed, so a path that cannot be examined gives 0,
// which matches none of the expected modes.
mode_t modeOf(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

// The members build on each other in declaration order: scratch needs the options, dir comes from
// scratch, and elsewhere lies below dir. Keep that order. It also makes the options outlive
// scratch, since members are destroyed in reverse.
struct FileSafetyTest : ::testing::Test {
    vel::ScopedOptions opts;
    vel::test::ScratchLogs scratch{opts.get(), "safety_"};
    vel::test::ProblemCapture said;
    fs::path dir = scratch.folder();
    fs::path elsewhere = dir / "elsewhere.txt";
};

TEST_F(FileSafetyTest, LogNamesThatAreNoPlainFile) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& log)> arrange;
        const char* reason;
    };
    const Case cases[] = {
        {"link to a file",
         [&](const fs::path& log) {
             writeFile(elsewhere, "keep\n");
             fs::create_symlink(elsewhere, log);
         },
         "symbolic link"},
        {"dangling link",
         [&](const fs::path& log) { fs::create_symlink(dir / "created-by-nobody", log); },
         "symbolic link"},
        {"link to dev-zero", [&](const fs::path& log) { fs::create_symlink("/dev/zero", log); },
         "symbolic link"},
        {"FIFO with no reader", [&](const fs::path& log) { ::mkfifo(log.c_str(), 0644); },
         "No such device"},
        {"folder", [&](const fs::path& log) { fs::create_directory(log); }, "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own file name. A failure is reported once per file, so with a shared
        // name the report of one case would silence the next, and the link or folder left by an
        // earlier case would be in the way.
        const fs::path log = dir / (std::string(c.name) + ".log");
        c.arrange(log);
        // The two failing calls below may add one line between them, so the count is taken before
        // both.
        const size_t before = said.lines.size();
        // Twice: the second failure of the same file is not said again.
        EXPECT_FALSE(vel::logAppend(log.string(), "radio text\r\n"));
        EXPECT_FALSE(vel::logAppend(log.string(), "radio text\r\n"));
        ASSERT_EQ(said.lines.size(), before + 1) << said.all();
        EXPECT_NE(said.lines.back().find(log.string()), std::string::npos);
        EXPECT_NE(said.lines.back().find(c.reason), std::string::npos) << said.lines.back();
    }
    // Appending through the first link would have added text here, and appending through the
    // dangling link would have created its target.
    EXPECT_EQ(readFile(elsewhere), "keep\n");
    EXPECT_FALSE(fs::exists(dir / "created-by-nobody"));

    // A FIFO that has a reader is still no log file: refused, not written.
    const fs::path fifo = dir / "read.log";
    ::mkfifo(fifo.c_str(), 0644);
    // O_NONBLOCK lets the reading end open although nobody writes yet. With a reader present,
    // opening the FIFO for writing no longer fails by itself, so the refusal has to come from the
    // type of the file.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_FALSE(vel::logAppend(fifo.string(), "x"));
    char b;
    // 0 means that no writer is connected and -1 that nothing is there to read. A result of 1
    // would mean that the log text went into the FIFO.
    EXPECT_LE(::read(reader, &b, 1), 0);
    ::close(reader);
    EXPECT_EQ(said.count("is a FIFO"), 1u);
}

TEST_F(FileSafetyTest, LogFolderMayBeALinkAndNewFilesIgnoreTheUmask) {
    fs::create_directory(dir / "disk2");
    fs::create_symlink(dir / "disk2", dir / "root");
    // The configured root is itself a link, unlike the log names above, where a link is refused.
    vel::copyText(opts.get().logRootFolder, (dir / "root").c_str());
    // With a umask of 0 the system takes no bits away, so the modes checked below are exactly
    // those the program asked for. The umask belongs to the whole process and is put back before
    // the checks.
    const mode_t old = ::umask(0);
    EXPECT_TRUE(vel::appendLog({"Log", "USB"}, "a.log", "line\r\n"));
    ::umask(old);
    // Read through the real folder, which shows that the root link was followed and that both
    // subfolders were made on the way.
    EXPECT_EQ(readFile(dir / "disk2/Log/USB/a.log"), "line\r\n");
    EXPECT_EQ(modeOf(dir / "disk2/Log/USB/a.log"), 0644u);
    EXPECT_EQ(modeOf(dir / "disk2/Log/USB"), 0755u);
    EXPECT_TRUE(said.lines.empty()) << said.all();
}

TEST_F(FileSafetyTest, ReadOnlyFolderIsSaidOnceAndSaidAgainAfterRecovery) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    fs::create_directory(dir / "ro");
    // Read and execute still allow names in the folder to be looked up, but no file can be created
    // there.
    fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    const std::string log = (dir / "ro/a.log").string();
    EXPECT_FALSE(vel::logAppend(log, "x"));
    EXPECT_FALSE(vel::logAppend(log, "x"));
    EXPECT_EQ(said.count("Permission denied"), 1u) << said.all();
    fs::permissions(dir / "ro", fs::perms::owner_all);
    EXPECT_TRUE(vel::logAppend(log, "x"));
    fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(vel::logAppend(log, "x"));
    EXPECT_EQ(said.count("Permission denied"), 2u) << said.all();
    fs::permissions(dir / "ro", fs::perms::owner_all);
}

// Adds a table with a single number to the fixture. The 7 is a marker: a load that took nothing
// from a file leaves it unchanged. kIniEnd closes the table.
struct SettingsFixture : FileSafetyTest {
    vel::Number number = 7;
    const vel::IniItem items[2] = {{"S", "N", "c", vel::kIniNumber, &number, 4}, vel::kIniEnd};
    fs::path ini = dir / "VEL.INI";
};

TEST_F(SettingsFixture, SettingsNamesThatAreNoSettingsFile) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        int err;
        const char* reason;
        bool replaceable; // a save the user asks for may write over it
    };
    const Case cases[] = {
        {"/dev/zero", [&] { fs::create_symlink("/dev/zero", ini); }, ENODEV, "is a device", false},
        {"FIFO", [&] { ::mkfifo(ini.c_str(), 0644); }, ENODEV, "is a FIFO", false},
        {"folder", [&] { fs::create_directory(ini); }, EISDIR, "Is a directory", false},
        {"too large",
         [&] {
             // The content is valid and would set number to 5. Growing the file to one byte over
             // the limit must be enough to have it refused, so number stays 7.
             writeFile(ini, "[S]\r\nN = 5\r\n");
             fs::resize_file(ini, vel::platform::kMaxSettingsBytes + 1);
         },
         EFBIG, "is larger than 4 MB", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left under the same name, as neither a link nor a FIFO can
        // be created over an existing one. A link is removed itself, not the device it points to.
        fs::remove_all(ini);
        c.arrange();
        vel::TIniFile1 engine;
        // Refused at once, without reading (a FIFO or /dev/zero would hang
        // or never end).
        EXPECT_EQ(engine.load(ini.string(), items), 1);
        EXPECT_EQ(number, 7u);
        EXPECT_EQ(engine.loadError(), c.err);
        EXPECT_EQ(engine.loadErrorText(), c.reason);
        // Only a regular file is ever replaced by a save.
        EXPECT_EQ(engine.write(ini.string(), items), c.replaceable ? 0 : 1);
    }
    // The failed save must not have put a regular file in place of the device behind the link.
    EXPECT_TRUE(fs::exists("/dev/zero") && !fs::is_regular_file("/dev/zero"));
    // Neither the refused saves nor the one that succeeded may leave a temporary file in the
    // folder.
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();

    // A missing file is a first start: written fresh, 0644.
    fs::remove_all(ini);
    vel::TIniFile1 engine;
    // load returns 1 here just as for a refused file. Only loadError tells a first start (ENOENT)
    // from a name that cannot be used.
    EXPECT_EQ(engine.load(ini.string(), items), 1);
    EXPECT_EQ(engine.loadError(), ENOENT);
    EXPECT_EQ(engine.write(ini.string(), items), 0);
    EXPECT_EQ(modeOf(ini), 0644u);
}

TEST_F(SettingsFixture, SaveWritesThroughALinkKeepingModeAndLink) {
    const fs::path target = dir / "etc-vel.ini";
    writeFile(target, "[S]\r\nN = 5\r\n");
    // 0600 differs from the 0644 of a freshly written file, so a save that lost the old mode would
    // show.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(target, ini);
    vel::TIniFile1 engine;
    ASSERT_EQ(engine.load(ini.string(), items), 0);
    EXPECT_EQ(number, 5u);
    number = 9;
    ASSERT_EQ(engine.write(ini.string(), items), 0);
    // Renaming a new file over the link's own name would have turned the link into a plain file
    // and left the target with N = 5.
    EXPECT_TRUE(fs::is_symlink(ini));
    EXPECT_EQ(fs::read_symlink(ini), target);
    EXPECT_EQ(modeOf(target), 0600u);
    EXPECT_NE(readFile(target).find("N = 9"), std::string::npos);

    // A plain file keeps its own mode too.
    const fs::path plain = dir / "Inverters.ini";
    writeFile(plain, "");
    fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_EQ(engine.write(plain.string(), items), 0);
    EXPECT_EQ(modeOf(plain), 0640u);

    // A file holding a secret is made 0600 and loses group and other bits.
    engine.secretFile = true;
    ASSERT_EQ(engine.write(plain.string(), items), 0);
    EXPECT_EQ(modeOf(plain), 0600u);
    // With the file gone there is no old mode to keep, so this save shows the mode a new secret
    // file gets: 0600 instead of 0644.
    fs::remove(plain);
    ASSERT_EQ(engine.write(plain.string(), items), 0);
    EXPECT_EQ(modeOf(plain), 0600u);
}

TEST_F(SettingsFixture, WriteIfChangedTouchesTheDiskOnlyForNews) {
    vel::TIniFile1 engine;
    bool written = false;
    ASSERT_EQ(engine.writeIfChanged(ini.string(), items, written), 0);
    EXPECT_TRUE(written);
    // The file is removed so that another write would be visible. The values are unchanged since
    // the last write, so nothing is written: the comparison is with what the engine wrote before,
    // not with what is on the disk.
    fs::remove(ini);
    ASSERT_EQ(engine.writeIfChanged(ini.string(), items, written), 0);
    EXPECT_FALSE(written);
    EXPECT_FALSE(fs::exists(ini));
    // One changed value is enough to write the file again, although it was missing before as well.
    number = 8;
    ASSERT_EQ(engine.writeIfChanged(ini.string(), items, written), 0);
    EXPECT_TRUE(written);
    EXPECT_NE(readFile(ini).find("N = 8"), std::string::npos);
}

// A name goes only if it is a given file name, then .tmp, then exactly six letters or digits, and
// it is a regular file directly in the folder.
TEST(StaleTemporaries, OnlyTheProgramsOwnPatternInTheFolderGoes) {
    const fs::path dir = fs::path(::testing::TempDir()) / "stale_tmp_test";
    fs::remove_all(dir);
    fs::create_directories(dir / "sub");
    const char* gone[] = {"VEL.INI.tmpAb12Cd", "Inverters.ini.tmpzzzzzz"};
    // Each name misses the pattern in one way: no suffix, nothing after .tmp, five characters,
    // seven characters, a hyphen among the six, a file name not in the list, and a match that lies
    // in a subfolder.
    const char* kept[] = {
        "VEL.INI",           "VEL.INI.tmp",     "VEL.INI.tmpAb12C",     "VEL.INI.tmp1234567",
        "VEL.INI.tmp12-456", "notes.tmpAb12Cd", "sub/VEL.INI.tmpAb12Cd"};
    for (const char* n : gone)
        vel::test::writeFile(dir / n, "x");
    for (const char* n : kept)
        vel::test::writeFile(dir / n, "x");
    // The name fits the pattern, with six letters after .tmp, but a folder must stay.
    fs::create_directory(dir / "VEL.INI.tmpFOLDER");
    const auto removed =
        vel::platform::removeStaleTemporaries(dir.string(), {"VEL.INI", "Inverters.ini"});
    EXPECT_EQ(removed.size(), 2u);
    for (const char* n : gone)
        EXPECT_FALSE(fs::exists(dir / n)) << n;
    for (const char* n : kept)
        EXPECT_TRUE(fs::exists(dir / n)) << n;
    EXPECT_TRUE(fs::is_directory(dir / "VEL.INI.tmpFOLDER"));
    fs::remove_all(dir);
}

} // namespace
