#pragma once
// A scratch folder for one test, used as the work folder and (its "logs"
// subfolder) as the log root, with debug output on and captured. Everything
// is put back and the folder removed when the object goes.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "base/debug.h"
#include "base/logfiles.h"
#include "base/options.h"
#include "base/text.h"
#include "support/capture_sink.h"
#include "support/files.h"

namespace vel::test {

class ScratchLogs {
  public:
    ScratchLogs(Options& opts, const std::string& prefix) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder_ = std::filesystem::path(::testing::TempDir()) /
                  (prefix + info->test_suite_name() + "_" + info->name());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        oldWork_ = workFolder();
        setWorkFolder(folder_.string());
        copyText(opts.logRootFolder, (folder_ / "logs").string().c_str());
        oldSink_ = setDebugSink(&debug);
        setDebugOutput(true);
    }
    ~ScratchLogs() {
        setDebugOutput(false);
        setDebugSink(oldSink_);
        setWorkFolder(oldWork_);
        std::filesystem::remove_all(folder_);
    }
    ScratchLogs(const ScratchLogs&) = delete;
    ScratchLogs& operator=(const ScratchLogs&) = delete;

    const std::filesystem::path& folder() const { return folder_; }

    static std::string readFile(const std::filesystem::path& p) { return vel::test::readFile(p); }

    CaptureSink debug;

  private:
    std::filesystem::path folder_;
    std::string oldWork_;
    LineSink* oldSink_ = nullptr;
};

} // namespace vel::test
