/*
 * Checks how TIniFile1 reads, writes and reports settings files. A table of items ties each
 * section and key to a variable; load fills the variables from the file, and write turns them back
 * into text. Most tests write a small file into a scratch folder, load it and compare the
 * variables with their starting values, which stay where the file set nothing. The others cover
 * the hooks, the trace lines, the error log and saves that fail. The work folder is switched for
 * the length of each test, so the error log lands in the scratch folder too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/debug.h"
#include "base/inifile.h"
#include "base/logfiles.h"
#include "base/options.h"
#include "support/capture_sink.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using vel::test::readFile;
using vel::test::writeFile;

using CaptureSink = vel::test::CaptureSink;

// A scratch folder that also holds the error log (LogRoot below it).
struct IniFixture : ::testing::Test {
    vel::ScopedOptions opts;
    std::string dir;
    std::string oldWork;
    // mkdtemp replaces the X characters in place, so the template has to be a writable array. The
    // old work folder is remembered because the setting is global and would leak into later tests.
    void SetUp() override {
        char tmpl[] = "/tmp/vel-ini-XXXXXX";
        dir = ::mkdtemp(tmpl);
        oldWork = vel::workFolder();
        vel::setWorkFolder(dir);
    }
    // The work folder is set back before the scratch folder disappears. Full access is restored
    // first because a test may have made the folder read-only, and then its files could not be
    // deleted.
    void TearDown() override {
        vel::setWorkFolder(oldWork);
        ::chmod(dir.c_str(), 0700);
        fs::remove_all(dir);
    }
    std::string path(const char* name) const { return dir + "/" + name; }
    std::string errorLogText() const { return readFile(dir + "/VEL/Log/VEL-Debug.log"); }
};

// Variables of a small table; the starting values show which ones a file set.
struct Vars {
    // Room for seven characters and the closing null, small enough to show how a long text is cut.
    char name[8] = "init";
    char path[32] = "init";
    vel::Flag flag = 5;
    vel::Number num = 7;
    vel::Number narrow = 9; // declared one byte wide: never read
    vel::Flag blanks = 0;
};

// The items hold pointers into v, so v must outlive the table. The last number is the size in
// bytes of the variable; Narrow deliberately says 1 although its variable is larger.
std::vector<vel::IniItem> tableFor(Vars& v) {
    using namespace vel;
    return {{"S", "Name", "n", kIniText, v.name, sizeof v.name},
            {"S", "Path", "p", kIniText, v.path, sizeof v.path},
            {"S", "Flag", "f", kIniFlag, &v.flag, 4},
            {"S", "Num", "u", kIniNumber, &v.num, 4},
            {"S", "Narrow", "u", kIniNumber, &v.narrow, 1},
            {"S", "Log Serial Number", "b", kIniFlag, &v.blanks, 4},
            kIniEnd};
}

// One file text and the values expected after loading it. "init", 5 and 7 are the starting values,
// so they mean that the file did not set that variable.
struct ReadCase {
    const char* what;
    std::string text;
    std::string name, path;
    int flag;
    unsigned num;
};

TEST_F(IniFixture, ReadingRules) {
    // Exactly as long as one piece the reader takes. The rest of that line, "Num = 9", then
    // arrives as a line of its own and sets the number.
    const std::string overlong(1023, 'x');
    // Some results follow from the order of the rules. In "A;bc" the comment is cut off first,
    // which leaves an opening quote without a closing one, so the value is A. In a[T] the bracket
    // makes the whole line a header, so the section is now T and the following Num = 3 no longer
    // belongs to S. -1 wraps to 4294967295, the largest 32-bit value.
    const ReadCase cases[] = {
        {"semicolon cuts inside quotes", "[S]\r\nName = \"A;bc\"\r\n", "A", "init", 5, 7},
        {"unquoted value ends at blank", "[S]\r\nPath = C:\\My Logs\r\n", "init", "C:\\My", 5, 7},
        {"quoted value keeps blanks", "[S]\r\nPath = \"C:\\My Logs\" ; c\r\n", "init",
         "C:\\My Logs", 5, 7},
        {"missing closing quote runs to line end", "[S]\r\nPath = \"ab c\r\n", "init", "ab c", 5,
         7},
        {"bracket in a key line is a section header", "[S]\r\nName = a[T]\r\nNum = 3\r\n", "init",
         "init", 5, 7},
        {"LF-only line ends read like CR LF",
         "[S]\nPath = abc\nNum = 42\nName = \"q\"\nFlag = On\n", "q", "abc", 1, 42},
        {"text cut to size - 1", "[S]\r\nName = \"abcdefghijk\"\r\n", "abcdefg", "init", 5, 7},
        {"numbers stop at first non-digit", "[S]\r\nNum = 12abc\r\n", "init", "init", 5, 12},
        {"non-numeric number gives 0", "[S]\r\nNum = abc\r\n", "init", "init", 5, 0},
        {"signed number wraps", "[S]\r\nNum = -1\r\n", "init", "init", 5, 4294967295u},
        {"case-insensitive section and key", "[s]\r\n  nAmE\t=  \"x\"\r\n", "x", "init", 5, 7},
        {"comment lines ignored", "[S]\r\n  ; Num = 9\r\n;Name = \"z\"\r\n", "init", "init", 5, 7},
        {"other section", "[T]\r\nNum = 9\r\n", "init", "init", 5, 7},
        {"line longer than 1023 read in pieces", "[S]\r\n" + overlong + "Num = 9\r\n", "init",
         "init", 5, 9},
        {"empty file", "", "init", "init", 5, 7},
    };
    for (const ReadCase& c : cases) {
        // Fresh variables for each case, otherwise a value set by the previous file would pass for
        // one set by this one.
        Vars v;
        auto table = tableFor(v);
        writeFile(path("a.ini"), c.text);
        vel::TIniFile1 ini;
        EXPECT_EQ(ini.load(path("a.ini"), table.data()), 0) << c.what;
        EXPECT_STREQ(v.name, c.name.c_str()) << c.what;
        EXPECT_STREQ(v.path, c.path.c_str()) << c.what;
        EXPECT_EQ(v.flag, c.flag) << c.what;
        EXPECT_EQ(v.num, c.num) << c.what;
    }
}

TEST_F(IniFixture, BooleanWordsAndNarrowNumbers) {
    // The flag starts at 5, so an expected 5 means that the word was not understood and the
    // variable was left alone. That holds for 1, enabled and an empty value. Upper and lower case
    // do not matter, and quotes around the word are accepted.
    const struct {
        const char* word;
        int expect;
    } words[] = {{"On", 1},    {"yes", 1}, {"TRUE", 1},    {"off", 0},    {"No", 0},
                 {"false", 0}, {"1", 5},   {"enabled", 5}, {"\"On\"", 1}, {"", 5}};
    for (const auto& w : words) {
        Vars v;
        auto table = tableFor(v);
        writeFile(path("b.ini"), std::string("[S]\r\nFlag = ") + w.word +
                                     "\r\nNarrow = 3\r\nLog Serial Number = yes\r\n");
        vel::TIniFile1 ini;
        ASSERT_EQ(ini.load(path("b.ini"), table.data()), 0);
        EXPECT_EQ(v.flag, w.expect) << w.word;
        EXPECT_EQ(v.narrow, 9u) << "an item one byte wide is never read";
        EXPECT_EQ(v.blanks, 1) << "key with blanks";
    }
}

// The search does not stop at the first item that fits: one line in the file sets both variables,
// although the second item spells section and key in lower case.
TEST_F(IniFixture, DuplicateKeySetsEveryItem) {
    vel::Number a = 0, b = 0;
    const vel::IniItem table[] = {{"S", "K", "", vel::kIniNumber, &a, 4},
                                  {"s", "k", "", vel::kIniNumber, &b, 4},
                                  vel::kIniEnd};
    writeFile(path("d.ini"), "[S]\r\nK = 17\r\n");
    vel::TIniFile1 ini;
    ASSERT_EQ(ini.load(path("d.ini"), table), 0);
    EXPECT_EQ(a, 17u);
    EXPECT_EQ(b, 17u);
}

// Writes down each hook call in order, as kind, section and text, so that a whole load can be
// compared at once.
struct Recorder : vel::TIniFile1 {
    std::vector<std::string> calls;
    void onKeyValue(const char* s, const char* k, const char* v) override {
        calls.push_back(std::string("kv ") + s + "|" + k + "|" + v);
    }
    void onOtherLine(const char* s, const char* l) override {
        calls.push_back(std::string("other ") + s + "|" + l);
    }
};

TEST_F(IniFixture, HooksSeeEveryKeyValueAndOtherLine) {
    Vars v;
    auto table = tableFor(v);
    writeFile(path("h.ini"), "[S]\r\n\r\njunk line\r\nNum = 4\r\nNobody = x\r\n; note\r\n");
    Recorder r;
    ASSERT_EQ(r.load(path("h.ini"), table.data()), 0);
    // The empty line and the junk line go to onOtherLine. Nobody is reported as a key although no
    // item in the table has that name. The section header and the comment line cause no call.
    const std::vector<std::string> expect = {"other S|", "other S|junk line", "kv S|Num|4",
                                             "kv S|Nobody|x"};
    EXPECT_EQ(r.calls, expect);
    EXPECT_EQ(v.num, 4u);
}

TEST_F(IniFixture, WritesExactFormatAndReadsNonContiguousSections) {
    vel::Flag f = 1;
    char text[16] = "a b";
    vel::Number n = 4000000000u;
    uint8_t byte = 0xFF;
    float fl = 1.5f;
    double db = 2.5;
    char longer[64] = "abcdefghijklmnopqrstuv";
    // The sections change back and forth on purpose. A new header is written when an item's
    // section differs from that of the item before it, ignoring case: B to a starts [a], but a to
    // A does not, so Float stands below [a]. B therefore appears twice.
    const vel::IniItem table[] = {{"A", "Flag", "a flag", vel::kIniFlag, &f, 4},
                                  {"A", "Text", "text", vel::kIniText, text, sizeof text},
                                  {"B", "Num", "num", vel::kIniNumber, &n, 4},
                                  {"a", "Byte", "byte", vel::kIniByte, &byte, 1},
                                  {"A", "Float", "fl", vel::kIniFloat, &fl, 4},
                                  {"B", "Double", "db", vel::kIniDouble, &db, 8},
                                  {"B", "Long", "", vel::kIniText, longer, sizeof longer},
                                  vel::kIniEnd};
    vel::TIniFile1 ini;
    ASSERT_EQ(ini.write(path("w.ini"), table), 0);
    // Key and value are padded to 26 characters before the semicolon; a longer text, as in Long,
    // gets a single blank instead. The byte 0xFF is written as a signed number, hence -1. For
    // float and double, a fixed text stands in place of the value.
    EXPECT_EQ(readFile(path("w.ini")), "[A]\r\n"
                                       "Flag = On                 ; a flag\r\n"
                                       "Text = \"a b\"              ; text\r\n"
                                       "\r\n[B]\r\n"
                                       "Num = 4000000000          ; num\r\n"
                                       "\r\n[a]\r\n"
                                       "Byte = -1                 ; byte\r\n"
                                       "Float = Float ???         ; fl\r\n"
                                       "\r\n[B]\r\n"
                                       "Double = Double ???       ; db\r\n"
                                       "Long = \"abcdefghijklmnopqrstuv\" ; \r\n");

    // Cleared so that the values checked below can only come from the file. Num and Long stand
    // under different [B] headers, so both parts of that section have to be read.
    f = 0;
    text[0] = '\0';
    n = 0;
    longer[0] = '\0';
    ASSERT_EQ(ini.load(path("w.ini"), table), 0);
    EXPECT_EQ(f, 1);
    EXPECT_STREQ(text, "a b");
    EXPECT_EQ(n, 4000000000u);
    EXPECT_STREQ(longer, "abcdefghijklmnopqrstuv");
    EXPECT_EQ(byte, 0xFF) << "a one-byte number is read back through its own size";
}

// A file that does not exist yet is a first start: defaults, and no error
// in the log. One that is there but cannot be read is logged with why.
TEST_F(IniFixture, MissingFileLeavesDefaultsUnreadableFileLogsError) {
    Vars v;
    auto table = tableFor(v);
    vel::TIniFile1 ini;
    EXPECT_EQ(ini.load(path("none.ini"), table.data()), 1);
    // The return value is 1 for a missing file as well as for an unreadable one; the error number
    // tells them apart, and only the second kind is logged.
    EXPECT_EQ(ini.loadError(), ENOENT);
    EXPECT_EQ(v.num, 7u);
    EXPECT_EQ(errorLogText().find("load error"), std::string::npos) << errorLogText();

    std::filesystem::create_directory(path("dir.ini"));
    EXPECT_EQ(ini.load(path("dir.ini"), table.data()), 1);
    EXPECT_EQ(ini.loadError(), EISDIR);
    const std::string log = errorLogText();
    EXPECT_NE(log.find("TIniFile1::load error [" + path("dir.ini") + "] Is a directory\r\n\r\n"),
              std::string::npos)
        << log;

    writeFile(path("t.ini"), "[S]\r\n");
    // The same object still holds EISDIR from the folder above, so this shows that a successful
    // load resets the error.
    EXPECT_EQ(ini.load(path("t.ini"), table.data()), 0);
    EXPECT_EQ(ini.loadError(), 0);
}

TEST_F(IniFixture, TraceLinesWhenDebugOn) {
    CaptureSink sink;
    // The sink is a local object behind a global pointer, so the old one must be put back before
    // this test ends.
    vel::LineSink* old = vel::setDebugSink(&sink);
    vel::setDebugOutput(true);
    Vars v;
    auto table = tableFor(v);
    writeFile(path("t.ini"), "[S]\r\nName = \"abc\"\r\nPath = \"secret\"\r\n");
    vel::TIniFile1 ini;
    ini.debug = 1;
    // The value is hidden by the address of its variable, not by its key, so this must be the same
    // pointer as in the table.
    ini.hideValueOf(v.path);
    ini.load(path("t.ini"), table.data());
    vel::setDebugOutput(false);
    vel::setDebugSink(old);
    const auto has = [&](const std::string& l) {
        return std::find(sink.lines.begin(), sink.lines.end(), l) != sink.lines.end();
    };
    EXPECT_TRUE(has("Loading " + path("t.ini")));
    EXPECT_TRUE(has("str = [abc]"));
    // Searches every line, since the hidden value could also show up where the raw text of the
    // file is traced.
    for (const std::string& l : sink.lines)
        EXPECT_EQ(l.find("secret"), std::string::npos) << l;
}

// A write that fails half-way (disk full, file-size limit, no write access)
// must leave the previous settings file as it was.
TEST_F(IniFixture, FailedWriteKeepsOldFile) {
    // A text of 7999 characters, well above the 4096 bytes allowed below, so the write is certain
    // to break off part of the way.
    std::vector<char> big(8000, 'x');
    big.back() = '\0';
    const vel::IniItem table[] = {{"S", "Big", "", vel::kIniText, big.data(), 8000}, vel::kIniEnd};
    const std::string old = "[S]\r\nBig = \"old\"\r\n";
    const std::string file = path("keep.ini");
    vel::TIniFile1 ini;

    // Hitting the file-size limit mid-write works even for root.
    writeFile(file, old);
    std::string log = errorLogText(); // creates the log folder before the limit
    // Passing the file-size limit raises SIGXFSZ, which by default ends the process. When it is
    // ignored, the write fails with EFBIG instead, and its text "File too large" is expected in
    // the log.
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // Only the soft limit is lowered. The hard limit stays as it was, so a process without special
    // rights can raise the soft one again afterwards.
    rlimit small = saved;
    small.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &small);
    const int result = ini.write(file, table);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(readFile(file), old);
    log = errorLogText();
    EXPECT_NE(log.find("TIniFile1::write open error  [" + file + "] File too large"),
              std::string::npos)
        << log;
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos)
            << "temporary file left behind";

    if (::geteuid() == 0)
        return; // root writes through folder permissions
    ::chmod(dir.c_str(), 0500);
    // keep.ini itself is still writable, so writing it in place would succeed. The failure shows
    // that a save first needs a new file in the folder, which is what protects the old content.
    EXPECT_EQ(ini.write(file, table), 1);
    ::chmod(dir.c_str(), 0700);
    EXPECT_EQ(readFile(file), old);
}

} // namespace
