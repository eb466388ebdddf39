// The firewall rule against recording stand-ins for the firewall tools:
// which commands run, that a rule present is not added again, that the port
// follows the setting, and that failures and missing rights are said.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "net/firewall_rules.h"
#include "support/capture_sink.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;

// Runs vel::addFirewallRules against small shell scripts in a directory of the test's own, so no
// real firewall is touched. A test points tool paths at scripts written by stub, makes the call,
// and compares the return code, the lines captured in out and the arguments logged in the calls
// file. A second file, state, is the scripts' memory: the arm that adds a rule touches it and the
// arm that looks for a rule tests for it. SetUp leaves the tool paths pointing at nothing, so a
// test decides which tools exist.
class Firewall : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::path(::testing::TempDir()) /
              ("vel_fw_" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Leftovers of a broken-off run must go: the scripts append to calls, and an old state
        // file would make the rule look present before it was added.
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Paths to files that do not exist stand for tools that are not installed, and keep the
        // tools of the machine running the tests out of it.
        tools.firewallCmd = (dir / "absent-firewall-cmd").string();
        tools.ufw = (dir / "absent-ufw").string();
        tools.nft = (dir / "absent-nft").string();
        // Set by hand, so the outcome does not depend on which user runs the tests.
        tools.privileged = true;
    }
    void TearDown() override { fs::remove_all(dir); }

    // A tool that logs its arguments and answers by a case table given as
    // shell `case` arms.
    std::string stub(const std::string& name, const std::string& arms) {
        const fs::path p = dir / name;
        // The stream is a temporary and closes at the end of this statement. Linux refuses to
        // execute a file that is still open for writing. "$*" joins the arguments with single
        // blanks, so the log shows no quoting.
        std::ofstream(p) << "#!/bin/sh\n"
                         << "echo \"$*\" >> '" << (dir / "calls").string() << "'\n"
                         << "state='" << (dir / "state").string() << "'\n"
                         << "case \"$*\" in\n"
                         << arms << "\n*) echo \"unexpected: $*\"; exit 2;;\nesac\n";
        fs::permissions(p, fs::perms::owner_all);
        return p.string();
    }
    std::string calls() const { return vel::test::readFile(dir / "calls"); }

    fs::path dir;
    vel::platform::FirewallTools tools;
    vel::test::CaptureSink out;
};

// The query answers yes with exit 0 once the add arm has touched the state file, and no with exit
// 1 before that.
const char* kFirewalld = R"(--state) echo running; exit 0;;
"--permanent --query-port=6001/tcp") [ -f "$state" ] && { echo yes; exit 0; }; echo no; exit 1;;
"--permanent --add-port=6001/tcp") touch "$state"; echo success;;
--reload) echo success;;)";

TEST_F(Firewall, TheListeningPortIsOpenedOnceAndOnlyInbound) {
    tools.firewallCmd = stub("firewall-cmd", kFirewalld);
    EXPECT_EQ(vel::addFirewallRules(&out, 6001, tools), 0);
    // The order matters: the query comes before the add, and the reload last, because firewalld
    // applies a permanent rule to the running firewall only on reload.
    EXPECT_EQ(calls(), "--state\n"
                       "--permanent --query-port=6001/tcp\n"
                       "--permanent --add-port=6001/tcp\n"
                       "--reload\n");
    EXPECT_EQ(out.lines, std::vector<std::string>{"Firewall inbound rule add OK"});

    // Every later start or click finds it and adds nothing.
    fs::remove(dir / "calls");
    out.lines.clear();
    EXPECT_EQ(vel::addFirewallRules(&out, 6001, tools), 0);
    EXPECT_EQ(calls(), "--state\n--permanent --query-port=6001/tcp\n");
    EXPECT_EQ(out.lines, std::vector<std::string>{"Firewall inbound rule present: TCP port 6001"});
}

TEST_F(Firewall, WithoutTheRightNothingIsChangedAndTheCommandIsShown) {
    tools.firewallCmd = stub("firewall-cmd", kFirewalld);
    tools.privileged = false;
    EXPECT_EQ(vel::addFirewallRules(&out, 6001, tools), 1);
    // Without the right the work stops after the state check: neither the query nor the add is
    // run.
    EXPECT_EQ(calls(), "--state\n");
    ASSERT_EQ(out.lines.size(), 1u);
    EXPECT_EQ(out.lines[0], "Firewall: no right to change it; to open port 6001 run: sudo " +
                                tools.firewallCmd + " --permanent --add-port=6001/tcp && sudo " +
                                tools.firewallCmd + " --reload");
}

TEST_F(Firewall, AFailureIsReportedAsOne) {
    // The state arm prints nothing here, so exit status 0 alone has to count as running.
    tools.firewallCmd = stub("firewall-cmd", R"(--state) exit 0;;
"--permanent --query-port=6001/tcp") exit 1;;
"--permanent --add-port=6001/tcp") echo "Error: ALREADY_ENABLED or worse" >&2; exit 13;;)");
    EXPECT_EQ(vel::addFirewallRules(&out, 6001, tools), 1);
    ASSERT_EQ(out.lines.size(), 1u);
    EXPECT_EQ(out.lines[0],
              "Firewall inbound rule add failed: " + tools.firewallCmd +
                  " --permanent --add-port=6001/tcp: Error: ALREADY_ENABLED or worse");
}

TEST_F(Firewall, OtherToolsAndNone) {
    // firewalld installed but not running: the next tool is used.
    tools.firewallCmd = stub("firewall-cmd", "--state) echo 'not running'; exit 252;;");
    tools.ufw = stub(
        "ufw",
        R"("show added") echo "Added user rules:"; [ -f "$state" ] && echo "ufw allow in 6001/tcp comment 'VEL SOLAR APP'"; exit 0;;
"allow in 6001/tcp comment VEL SOLAR APP") touch "$state"; echo "Rule added";;)");
    // The first call adds the rule and the second finds it in the listing; both return 0, and
    // firewalld is asked first both times.
    EXPECT_EQ(vel::addFirewallRules(&out, 6001, tools), 0);
    EXPECT_EQ(vel::addFirewallRules(&out, 6001, tools), 0);
    EXPECT_EQ(calls(), "--state\nshow added\nallow in 6001/tcp comment VEL SOLAR APP\n"
                       "--state\nshow added\n");

    // nftables with no filter chain to add to.
    fs::remove(tools.firewallCmd);
    fs::remove(tools.ufw);
    tools.nft = stub(
        "nft", R"("list chain inet filter input") echo "No such file or directory" >&2; exit 1;;)");
    out.lines.clear();
    EXPECT_EQ(vel::addFirewallRules(&out, 6001, tools), 1);
    ASSERT_EQ(out.lines.size(), 1u);
    EXPECT_NE(out.lines[0].find("nftables has no inet filter input chain"), std::string::npos);

    // With the last script gone no tool is left, which counts as a failure with advice rather than
    // as success.
    fs::remove(tools.nft);
    out.lines.clear();
    EXPECT_EQ(vel::addFirewallRules(&out, 6001, tools), 1);
    EXPECT_EQ(out.lines, std::vector<std::string>{
                             "Firewall: no firewalld, ufw or nftables found; allow inbound TCP "
                             "port 6001 in your firewall if it has one"});
}

} // namespace
