#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "base/log_batch.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;

struct LogBatchTest : ::testing::Test {
    LogBatchTest() {
        char tmpl[] = "/tmp/vel-batch-XXXXXX";
        EXPECT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    ~LogBatchTest() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string path(const char* rel) const { return (dir / rel).string(); }
    fs::path dir;
};

// Inside a scope nothing reaches the disk until the outermost scope ends;
// then every file gets its lines in order, files made on the way count as
// known, and a folder removed meanwhile is made again.
TEST_F(LogBatchTest, GathersUntilTheOutermostScopeEnds) {
    ASSERT_TRUE(vel::ensureLogFolder(path("a")));
    ASSERT_TRUE(vel::ensureLogFolder(path("b/c")));
    {
        vel::LogBatchScope outer;
        EXPECT_FALSE(vel::logFileKnown(path("a/one.log")));
        EXPECT_TRUE(vel::logAppend(path("a/one.log"), "1\n"));
        EXPECT_TRUE(vel::logFileKnown(path("a/one.log"))); // waiting counts as there
        {
            vel::LogBatchScope inner; // a nested step adds to the same batch
            vel::logAppend(path("b/c/two.log"), "x\n");
            vel::logAppend(path("a/one.log"), "2\n");
        }
        vel::logAppend(path("b/c/two.log"), "y\n");
        EXPECT_FALSE(fs::exists(path("a/one.log")));
        EXPECT_FALSE(fs::exists(path("b/c/two.log")));
        fs::remove_all(dir / "b");
    }
    EXPECT_EQ(vel::test::readFile(path("a/one.log")), "1\n2\n");
    EXPECT_EQ(vel::test::readFile(path("b/c/two.log")), "x\ny\n");

    // Without a scope an append is made at once, and says when it failed.
    EXPECT_TRUE(vel::logAppend(path("a/one.log"), "3\n"));
    EXPECT_EQ(vel::test::readFile(path("a/one.log")), "1\n2\n3\n");
    {
        std::FILE* f = std::fopen(path("e").c_str(), "w"); // a file where a folder should be
        std::fclose(f);
    }
    EXPECT_FALSE(vel::logAppend(path("e/four.log"), "w\n"));
}

} // namespace
