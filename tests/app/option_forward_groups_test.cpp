/*
 * Checks that the lines of a forward group survive being written to and read from tcpfwdN.txt in
 * the log root, one file per destination, whichever line ends the file has.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/forward_groups.h"
#include "base/logfiles.h"
#include "base/options.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using vel::test::readFile;
using Lines = std::vector<std::string>;

struct GroupFixture : ::testing::Test {
    vel::ScopedOptions opts;
    std::string dir;
    void SetUp() override {
        char tmpl[] = "/tmp/vel-fwd-XXXXXX";
        dir = ::mkdtemp(tmpl);
        // The "root" folder is named but not made, so writing a group has to create it; the test
        // that writes its files directly makes it first.
        std::strcpy(opts.get().logRootFolder, (dir + "/root").c_str());
    }
    void TearDown() override { fs::remove_all(dir); }
};

TEST_F(GroupFixture, WritesCrLfLinesInLogRootAndReadsThemBack) {
    EXPECT_EQ(vel::forwardGroupPath(3), dir + "/root/tcpfwd3.txt");
    // A missing file gives no value at all, which differs from the empty list that an existing
    // empty file gives further down. Callers can tell the two apart.
    EXPECT_FALSE(vel::readForwardGroup(3)) << "no file yet";
    ASSERT_TRUE(vel::writeForwardGroup(3, {"12345678", "999", ""}));
    EXPECT_EQ(readFile(dir + "/root/tcpfwd3.txt"), "12345678\r\n999\r\n\r\n");
    EXPECT_EQ(vel::readForwardGroup(3), (Lines{"12345678", "999", ""}));
    EXPECT_FALSE(vel::readForwardGroup(4)) << "each destination has its own file";

    ASSERT_TRUE(vel::writeForwardGroup(3, {}));
    EXPECT_EQ(vel::readForwardGroup(3), Lines{});
}

TEST_F(GroupFixture, ReadsFilesWrittenElsewhere) {
    fs::create_directories(dir + "/root");
    const struct {
        const char* text;
        Lines lines;
    } cases[] = {{"1\n2", {"1", "2"}}, {"1\r\n2\r\n", {"1", "2"}}, {"1234-5678\n", {"1234-5678"}}};
    for (const auto& c : cases) {
        std::ofstream(dir + "/root/tcpfwd1.txt", std::ios::binary) << c.text;
        EXPECT_EQ(vel::readForwardGroup(1), c.lines) << c.text;
    }
}

} // namespace
