#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "inverter/log_retention.h"
#include "support/files.h"

namespace fs = std::filesystem;
using vel::LogRetention;
using vel::pruneLogs;

namespace {

constexpr std::time_t kDay = 24 * 60 * 60;

// A log tree of several ages below root, with links out of it into a folder
// "outside" whose old files must survive whatever the setting.
class RetentionFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        base_ = fs::path(::testing::TempDir()) / (std::string("vel-retention-") + info->name());
        fs::remove_all(base_);
        root_ = base_ / "root";
        outside_ = base_ / "outside";
        now_ = std::time(nullptr);

        for (const Item& item : items())
            file(root_ / item.path, item.ageDays);
        file(outside_ / "old-month/VEL 2020-01-Jan-01 Day-Time.log", 400);
        file(outside_ / "VEL Serial 100000009.log", 400);
        file(outside_ / "Serial/VEL Serial 100000010.log", 400);
        file(outside_ / "keep.txt", 400);
        fs::create_directory_symlink(outside_ / "old-month", root_ / "Log/Month/2020-01-Jan");
        fs::create_symlink(outside_ / "VEL Serial 100000009.log",
                           root_ / "Log/Serial/VEL Serial 100000009.log");
        fs::create_directory_symlink(outside_, root_ / "Log/Elsewhere");
        // An old month folder with a link inside: the link goes with the
        // folder, the file it points to stays.
        fs::create_symlink(outside_ / "keep.txt", root_ / "Log/Month/2026-08-Aug/link.log");
    }
    void TearDown() override { fs::remove_all(base_); }

    struct Item {
        const char* path;
        int ageDays;
        bool keptAt30; // still there with LogKeepDays = 30
    };
    static std::vector<Item> items() {
        return {
            {"Log/Serial/VEL Serial 100000001.log", 40, false},
            {"Log/Serial/VEL Serial 100000002.log", 5, true},
            {"Log/Serial/VEL Serial 100000005.log", 29, true},
            {"Log/Telem/Telemetry 100000001.log", 31, false},
            {"Log/Telem/Telemetry 100000002.log", 0, true},
            {"Log/Month/2026-10-Oct/VEL 2026-10-Oct-01 Day-Time.log", 60, false},
            {"Log/Month/2026-10-Oct/VEL 2026-10-Oct-01 Interval.log", 45, false},
            // An old first line does not condemn a month with a newer one.
            {"Log/Month/2026-11-Nov/VEL 2026-11-Nov-01 Day-Time.log", 50, true},
            {"Log/Month/2026-11-Nov/VEL 2026-11-Nov-20 Day-Time.log", 10, true},
            {"Log/Month/2026-12-Dec/VEL 2026-12-Dec-16 Day-Time.log", 0, true},
            {"Log/Month/2026-08-Aug/VEL 2026-08-Aug-01 Day-Time.log", 120, false},
            {"Log/TCP/IP 127.0.0.1/Serial/VEL Serial 100000003.log", 90, false},
            {"Log/TCP/IP 127.0.0.1/Month/2026-09-Sep/VEL 2026-09-Sep-01 Day-Time.log", 90, false},
            {"TCP/IP 127.0.0.1/Log/Telem/Telemetry 100000004.log", 90, false},
            // Not per-inverter logs, not month folders: never touched.
            {"Log/VEL-Debug.log", 400, true},
            {"Log/VEL-Report1.log", 400, true},
            {"Log/USB/VEL-Packet-WS.LOG", 400, true},
            {"Log/Serial/notes.txt", 400, true},
            {"Log/Month/notes/VEL Serial 100000007.log", 400, true},
            {"Log/Month/Archive-2019/VEL 2019-01-Jan-01 Day-Time.log", 400, true},
            {"tcpfwd1.txt", 400, true},
        };
    }

    void file(const fs::path& p, int ageDays) {
        fs::create_directories(p.parent_path());
        vel::test::writeFile(p, "line\r\n");
        age(p, ageDays);
    }
    void age(const fs::path& p, int ageDays) {
        const auto when = std::chrono::system_clock::from_time_t(now_ - ageDays * kDay);
        fs::last_write_time(p, fs::file_time_type::clock::from_sys(when));
    }
    void expectOutsideUntouched() {
        for (const char* p :
             {"old-month/VEL 2020-01-Jan-01 Day-Time.log", "VEL Serial 100000009.log",
              "Serial/VEL Serial 100000010.log", "keep.txt"})
            EXPECT_TRUE(fs::exists(outside_ / p)) << p;
        for (const char* link :
             {"Log/Month/2020-01-Jan", "Log/Serial/VEL Serial 100000009.log", "Log/Elsewhere"})
            EXPECT_TRUE(fs::is_symlink(root_ / link)) << link;
    }

    fs::path base_, root_, outside_;
    std::time_t now_ = 0;
};

} // namespace

TEST_F(RetentionFixture, KeepDaysZeroKeepsEverythingAndThirtyDeletesWhatIsOlder) {
    struct Case {
        uint32_t keepDays;
        bool ran;
    };
    for (const Case c : {Case{0, false}, Case{30, true}}) {
        SCOPED_TRACE(c.keepDays);
        LogRetention retention;
        EXPECT_EQ(retention.secondPass(2461000, c.keepDays, root_.string(), now_), c.ran);
        for (const Item& item : items()) {
            const bool kept = c.keepDays == 0 || item.keptAt30;
            EXPECT_EQ(fs::exists(root_ / item.path), kept) << item.path;
        }
        expectOutsideUntouched();
    }
    // Month folders go whole; those with a recent line stay.
    EXPECT_FALSE(fs::exists(root_ / "Log/Month/2026-10-Oct"));
    EXPECT_FALSE(fs::exists(root_ / "Log/Month/2026-08-Aug"));
    EXPECT_FALSE(fs::exists(root_ / "Log/TCP/IP 127.0.0.1/Month/2026-09-Sep"));
    EXPECT_TRUE(fs::exists(root_ / "Log/Month/2026-11-Nov"));
}

TEST_F(RetentionFixture, CountsWhatWentAndAMissingRootIsNothingToDo) {
    const vel::PruneResult r = pruneLogs(root_.string(), now_ - 30 * kDay);
    EXPECT_EQ(r.monthFolders, 3);
    // 4 per-inverter logs and 4 files of month folders (the link inside one
    // goes too, but is no file).
    EXPECT_EQ(r.files, 8);
    EXPECT_EQ(r.failures, 0);

    const vel::PruneResult none = pruneLogs((base_ / "missing").string(), now_);
    EXPECT_EQ(none.monthFolders + none.files + none.failures, 0);
}

// Once at the first pass, then once on each new day, and not at all when
// the setting is 0 or out of range.
TEST_F(RetentionFixture, RunsOncePerDay) {
    LogRetention retention;
    const std::string root = root_.string();
    EXPECT_FALSE(retention.secondPass(100, 0, root, now_));
    EXPECT_FALSE(retention.secondPass(100, vel::kMaxLogKeepDays + 1, root, now_));
    EXPECT_TRUE(retention.secondPass(100, 30, root, now_));
    EXPECT_FALSE(retention.secondPass(100, 30, root, now_));
    EXPECT_TRUE(retention.secondPass(101, 30, root, now_));
    EXPECT_FALSE(retention.secondPass(101, 30, root, now_));
}
