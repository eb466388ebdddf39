// A log folder that cannot be written is said once, where the user looks,
// and the problem ends with the first write that goes through again. Other
// folders' writes neither repeat nor end it.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/logfiles.h"
#include "base/options.h"
#include "base/text.h"
#include "support/files.h"
#include "support/problem_capture.h"

namespace {

namespace fs = std::filesystem;

TEST(LogProblems, SaidOncePerFolderAndEndedByAWriteThatWorks) {
    vel::ScopedOptions opts;
    vel::test::ProblemCapture problems;
    const fs::path dir = fs::path(::testing::TempDir()) / "vel_log_problems";
    fs::remove_all(dir);
    fs::create_directories(dir / "good");
    vel::test::writeFile(dir / "file", "x");

    // The log root lies below a plain file: no folder can be made there.
    vel::copyText(opts.get().logRootFolder, (dir / "file" / "logs").c_str());
    const std::string folder = (dir / "file" / "logs" / "Log").string();
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(vel::appendLog({"Log"}, "a.log", "line\r\n"));
    const std::string said = "Log folder " + folder + ": " + (dir / "file").string() +
                             " is not a folder; its logs are not written";
    EXPECT_EQ(problems.lines, std::vector<std::string>{"vel: " + said});
    EXPECT_EQ(problems.reporter.text("logs:" + folder), said);

    // A log file that is a folder: the file is named, with why.
    vel::copyText(opts.get().logRootFolder, (dir / "good").c_str());
    fs::create_directories(dir / "good" / "TCP" / "b.log");
    EXPECT_FALSE(vel::appendLog({"TCP"}, "b.log", "line\r\n"));
    EXPECT_EQ(problems.reporter.text("logs:" + (dir / "good" / "TCP").string()),
              "Log file " + (dir / "good" / "TCP" / "b.log").string() +
                  ": Is a directory; its logs are not written");
    // Another folder that works ends neither problem.
    EXPECT_TRUE(vel::appendLog({"USB"}, "c.log", "line\r\n"));
    EXPECT_EQ(problems.reporter.current().size(), 2u);

    // The first folder mended (the root now a real folder): its problem ends.
    vel::copyText(opts.get().logRootFolder, (dir / "file" / "logs").c_str());
    fs::remove(dir / "file");
    EXPECT_TRUE(vel::appendLog({"Log"}, "a.log", "line\r\n"));
    EXPECT_EQ(problems.reporter.text("logs:" + folder), std::nullopt);
    EXPECT_EQ(problems.reporter.current().size(), 1u);
    fs::remove_all(dir);
}

} // namespace
