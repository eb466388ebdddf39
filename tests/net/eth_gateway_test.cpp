// The Ethernet gateway client against a real HTTP server on loopback: what
// reaches the PAN server and the window for good pages and for every kind
// of bad answer, the search over a loopback host list, and the controls.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/options.h"
#include "base/text.h"
#include "net/eth_gateway.h"
#include "net/ipv4_address.h"
#include "support/http_page_server.h"

namespace vel {
namespace {

using namespace std::chrono_literals;
using test::HttpPageServer;
using test::waitFor;

// Stores what the gateway shows so that tests can compare it. Nothing here is locked, so it relies
// on the gateway calling its view on the test's own thread.
class RecordingView : public EthGatewayView {
  public:
    std::string caption;
    std::vector<std::string> zigbee, server, find;
    std::string connection;
    int settingsShown = 0;
    int searches = 0; // each search starts by clearing its memo

    void setCaption(std::string_view c) override { caption = c; }
    void zigbeeLine(std::string_view l) override { zigbee.emplace_back(l); }
    void serverLine(std::string_view l) override { server.emplace_back(l); }
    void findLine(std::string_view l) override { find.emplace_back(l); }
    // Because the list is emptied here, find holds only the lines of the latest search, while
    // searches keeps counting.
    void clearFind() override {
        find.clear();
        ++searches;
    }
    void connectionText(std::string_view t) override { connection = t; }
    void showSettings() override { ++settingsShown; }
};

// Radio lines as a gateway lists them: the line and its two check characters.
const std::string kLine1 = "WS=vqOPBgCaxjQAAEFCIQEAAAACFDADiIAANwAxA3o7APAYApoADgAAFF";
const std::string kLine2 = "WZ=AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJ1A";

// Puts the radio lines into zigbeeData and extra beside it as further elements. Nothing is
// escaped, so neither text may hold characters that are special in XML, except for the markup
// meant in extra.
std::string page(const std::string& zigbee, const std::string& extra = "") {
    return "<?xml version=\"1.0\"?><response><zigbeeData>" + zigbee + "</zigbeeData>" + extra +
           "</response>";
}

class GatewayClient : public ::testing::Test {
  protected:
    // Points the options at the loopback server and its actual port, with automatic search off.
    // Tests change single options afterwards, before they create the gateway.
    void SetUp() override {
        ASSERT_TRUE(web.bound());
        Options& o = opts.get();
        o.xmlEnable = 1;
        o.xmlAuto = 0;
        copyText(o.xmlIp4, "127.0.0.1");
        o.xmlPort = static_cast<Number>(web.port());
    }

    // Builds a client wired to the recorders of this fixture. The host lister reads hosts at each
    // call, so a test can change the list after the gateway exists. A second call replaces the
    // earlier client.
    TEthTcpGateway& gateway(TEthTcpGateway::Config c = fastConfig()) {
        gw = std::make_unique<TEthTcpGateway>(
            [this](std::string_view l) { handed.emplace_back(l); }, c);
        gw->setView(&view);
        gw->setHostLister([this] { return hosts; });
        return *gw;
    }

    // Polls every 20 ms and gives up on an answer after 700 ms, so that the time-out case ends in
    // under a second.
    static TEthTcpGateway::Config fastConfig() {
        TEthTcpGateway::Config c;
        c.poll.interval = 20ms;
        c.poll.limits.total = 700ms;
        return c;
    }

    // Poll steps (10 ms of simulated time each, a second pass every 100)
    // until pred holds.
    template <class Pred> bool run(Pred pred) {
        return waitFor([&] {
            // now must stay a multiple of 10, or the test for a full second below would never
            // succeed and secProc() would not run.
            now += 10;
            if (now % 1000 == 0)
                gw->secProc(now, serialOpen, false);
            gw->poll(now);
            return pred();
        });
    }

    ScopedOptions opts;
    HttpPageServer web;
    RecordingView view;
    std::vector<std::string> handed;
    std::vector<uint32_t> hosts;
    bool serialOpen = false;
    // Declared after the server, view and lists, so it is destroyed first; its callbacks refer to
    // them and must not outlive them.
    std::unique_ptr<TEthTcpGateway> gw;
    int64_t now = 0;
};

TEST_F(GatewayClient, GoodPageHandsLinesOfSixteenOrMoreCutTo127) {
    const std::string long200(200, 'L');
    // Sixteen characters is the lower limit: the 12 and 15 character lines are dropped and the one
    // of 16 passes. The line of 200 is cut to 127, and the carriage return after the first line
    // must not be handed on. Later polls get an empty page, so the count stays at four.
    web.setPageOnce(page(kLine1 + "\r\nWS=short12ch\n" + std::string(15, 'F') + "\n" +
                             std::string(16, 'S') + "\n" + long200 + "\n" + kLine2,
                         "<serverData>Hello from the server</serverData>"
                         "<connectionUptime>12:00</connectionUptime>"
                         "<connectionStatus>CONNECTED</connectionStatus>"),
                    page(""));
    auto& g = gateway();
    g.secProc(now, false, false);
    ASSERT_TRUE(run([&] { return handed.size() >= 4; }));
    EXPECT_EQ(handed, (std::vector<std::string>{kLine1, std::string(16, 'S'),
                                                long200.substr(0, 127), kLine2}));

    const std::string url = "http://127.0.0.1:" + std::to_string(web.port()) + "/ajax.xml";
    ASSERT_TRUE(run([&] { return view.connection.find(url) != std::string::npos; }));
    const std::size_t firstEnd = view.connection.find('\n');
    EXPECT_EQ(view.connection.substr(0, 1), "[");
    // The first line ends with two blanks, the address and a line break. Counting back from its
    // end leaves the varying text in front, of which only the opening bracket is checked, out of
    // the comparison.
    EXPECT_EQ(view.connection.substr(firstEnd - url.size() - 2, url.size() + 3), "  " + url + "\n");
    EXPECT_EQ(view.connection.substr(firstEnd + 1),
              "TCP connection Status.............................  CONNECTED\n"
              "TCP connection Up time............................  12:00\n");

    ASSERT_EQ(view.server.size(), 1u);
    // The first nine characters are the time and a blank, so the comparison starts after them.
    EXPECT_EQ(view.server[0].substr(9), "Hello from the server");
    EXPECT_EQ(view.caption, "Ethernet Gateway 127.0.0.1");
    // The caption text opens the ZigBee memo, then each line with its time.
    ASSERT_GE(view.zigbee.size(), 5u);
    EXPECT_EQ(view.zigbee[0], "Ethernet Gateway 127.0.0.1");
    EXPECT_EQ(view.zigbee[1].substr(9), kLine1);
    EXPECT_TRUE(g.isFresh(now));
}

TEST_F(GatewayClient, BadAnswersHandNothingAndSayWhy) {
    struct Case {
        const char* name;
        std::string body;
        int status;
        bool slow;
        const char* failure;
    };
    // Most bodies contain a valid radio line, which proves that nothing is salvaged from a broken,
    // oversized, late or refused answer. The 404 case has a perfectly good page, so there the
    // status alone decides.
    const Case cases[] = {
        {"no response element", "<?xml version=\"1.0\"?><html><b>login</b></html>", 200, false,
         "no gateway page"},
        {"broken XML", "<response><zigbeeData>" + kLine1 + "</zigbee", 200, false,
         "no gateway page"},
        {"larger than the cap", page(kLine1 + "\n" + std::string(70 * 1024, 'x')), 200, false,
         "answer too large"},
        {"slower than the time-out", page(kLine1), 200, true, "timed out"},
        {"HTTP error", page(kLine1), 404, false, "HTTP error"},
        {"empty answer", "", 200, false, "empty answer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        handed.clear();
        // Assigning to the view keeps its address, so the pointer given to the next gateway
        // through setView() stays right.
        view = RecordingView{};
        web.setPage(c.body, c.status);
        if (c.slow)
            web.hold();
        auto& g = gateway();
        g.secProc(now, false, false);
        EXPECT_TRUE(run([&] { return view.connection.find(c.failure) != std::string::npos; }))
            << view.connection;
        EXPECT_TRUE(handed.empty());
        EXPECT_FALSE(g.isFresh(now));
        EXPECT_EQ(view.caption, "");
        // A held server would stall the next case as well. The client is then dropped before the
        // lists are cleared, so that it cannot add to them later.
        web.release();
        gw.reset();
    }
}

TEST_F(GatewayClient, EnableOffStopsPollingAndFreshnessAtOnce) {
    web.setPage(page(kLine1));
    auto& g = gateway();
    g.secProc(now, false, false);
    ASSERT_TRUE(run([&] { return !handed.empty(); }));
    ASSERT_TRUE(g.isFresh(now));
    g.setEnable(false);
    // Freshness must end with the call itself, even though the poll thread may take a moment
    // longer to stop; the next line waits for that.
    EXPECT_FALSE(g.isFresh(now));
    ASSERT_TRUE(waitFor([&] { return !g.pollThreadRunning(); }));
    const int requests = web.requests();
    // Moves on two seconds and runs a full pass, which would start the thread again if the switch
    // were ignored.
    now += 2000;
    g.secProc(now, false, false);
    g.poll(now);
    EXPECT_FALSE(g.pollThreadRunning());
    // One extra request is allowed, since one may have been under way when the count was taken.
    // The check after switching on again therefore asks for more than that one.
    EXPECT_LE(web.requests(), requests + 1);
    // Switched on again, it polls again within a second pass.
    g.setEnable(true);
    g.secProc(now, false, false);
    EXPECT_TRUE(waitFor([&] { return web.requests() > requests + 1; }));
}

TEST_F(GatewayClient, RefusedAddressIsNeverAskedAndSaysWhy) {
    copyText(opts.get().xmlIp4, "224.0.0.1");
    auto& g = gateway();
    g.secProc(now, false, false);
    // No poll() is needed: secProc() itself reports the refusal, as the address is judged before
    // anything is sent.
    EXPECT_NE(view.connection.find("refused: multicast address"), std::string::npos)
        << view.connection;
    // An empty result means the address is refused. This covers the 0.x range, the broadcast
    // address and host names, as only numeric addresses are taken; blanks around a good address
    // are trimmed.
    EXPECT_TRUE(TEthTcpGateway::pollHost("0.1.2.3").empty());
    EXPECT_TRUE(TEthTcpGateway::pollHost("255.255.255.255").empty());
    EXPECT_TRUE(TEthTcpGateway::pollHost("gateway.lan").empty());
    EXPECT_EQ(TEthTcpGateway::pollHost(" 127.0.0.1 "), "127.0.0.1");
}

TEST_F(GatewayClient, ReadShowsTheWholeAnswerWithoutBlocking) {
    web.setPage(page(kLine1));
    // A single read works with polling switched off. It shows the raw answer, markup included, and
    // hands no line to the PAN server.
    opts.get().xmlEnable = 0;
    auto& g = gateway();
    web.hold();
    ASSERT_TRUE(g.read());
    // The answer is held back, yet the call has returned; a second click
    // while the first runs does nothing.
    EXPECT_FALSE(g.read());
    web.release();
    ASSERT_TRUE(run([&] { return !view.zigbee.empty(); }));
    EXPECT_EQ(view.zigbee[0], page(kLine1));
    EXPECT_TRUE(handed.empty());
}

// ---- Searching ---------------------------------------------------------

class GatewaySearch : public GatewayClient {
  protected:
    void SetUp() override {
        GatewayClient::SetUp();
        Options& o = opts.get();
        o.xmlAuto = 1;
        // A single blank counts as no address, which is one of the conditions for an automatic
        // search.
        copyText(o.xmlIp4, " ");
        // Only loopback addresses are ever asked.
        for (uint32_t h = 1; h <= 12; ++h)
            hosts.push_back(0x7F000000u | h);
    }
};

TEST_F(GatewaySearch, AutomaticSearchFindsTheGatewayAndPollsIt) {
    HttpPageServer found("127.0.0.9");
    ASSERT_TRUE(found.bound());
    found.setPage(page(kLine1));
    opts.get().xmlPort = static_cast<Number>(found.port());
    auto& g = gateway();
    // The first pass at time 0 starts the wait: nothing happens at 9 s, and the search begins at
    // 10 s.
    g.secProc(0, false, false);
    g.secProc(9000, false, false);
    EXPECT_EQ(view.searches, 0) << "not before 10 s";
    now = 10000;
    g.secProc(now, false, false);
    EXPECT_EQ(view.searches, 1);
    ASSERT_TRUE(run([&] { return std::string(opts.get().xmlIp4) == "127.0.0.9"; }));
    // The summary line that begins with "Time " comes after the find, so the address is looked up
    // anywhere in the list and not at its end.
    EXPECT_NE(std::find(view.find.begin(), view.find.end(), "Gateway found at 127.0.0.9"),
              view.find.end());
    EXPECT_EQ(view.find.back().substr(0, 5), "Time ");
    EXPECT_GE(view.settingsShown, 1);
    ASSERT_TRUE(run([&] { return !handed.empty(); }));
    EXPECT_EQ(handed[0], kLine1);
}

TEST_F(GatewaySearch, NoAutomaticSearchUnlessEveryConditionHolds) {
    struct Case {
        const char* name;
        bool serial, ip, enable, autoOn;
        const char* address;
    };
    // Each row breaks exactly one condition and keeps the other four, so a search that starts
    // anyway names the check that failed.
    const Case cases[] = {
        {"radio open", true, false, true, true, " "},
        {"IP gateway active", false, true, true, true, " "},
        {"client disabled", false, false, false, true, " "},
        {"auto off", false, false, true, false, " "},
        {"address set", false, false, true, true, "127.0.0.3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view = RecordingView{};
        opts.get().xmlEnable = c.enable;
        opts.get().xmlAuto = c.autoOn;
        copyText(opts.get().xmlIp4, c.address);
        auto& g = gateway();
        // Sixty seconds is well past the 10 s at which a search would start if it were allowed.
        for (int64_t t = 0; t <= 60000; t += 1000)
            g.secProc(t, c.serial, c.ip);
        EXPECT_EQ(view.searches, 0);
        gw.reset();
    }
}

TEST_F(GatewaySearch, SearchesBackOffAndOneRunsAtATime) {
    // Nobody answers on these hosts: connections are refused at once.
    hosts = {0x7F000001u, 0x7F000002u, 0x7F000003u};
    opts.get().xmlPort = static_cast<Number>(web.port());
    TEthTcpGateway::Config c = fastConfig();
    c.find.limits.connect = 5s;
    c.find.limits.total = 5s;
    auto& g = gateway(c);
    g.secProc(0, false, false);
    g.secProc(10000, false, false);
    ASSERT_EQ(view.searches, 1);
    // Brings the simulated time in line with the passes made by hand, so run() goes on from 10 s
    // rather than from 0.
    now = 10000;
    ASSERT_TRUE(run([&] { return !g.searching(); }));
    EXPECT_EQ(view.find.back(), "No gateway found (3 addresses asked)");
    // The next automatic search waits 20 s, then 40 s.
    for (int64_t t = 11000; t < 30000; t += 1000)
        g.secProc(t, false, false);
    EXPECT_EQ(view.searches, 1);
    // The first search started at 10 s, so with a wait of 20 s the pass at 29 s must stay quiet
    // and the one at 30 s must search. After this second failure the wait is 40 s.
    g.secProc(30000, false, false);
    EXPECT_EQ(view.searches, 2);
    now = 30000;
    ASSERT_TRUE(run([&] { return !g.searching(); }));
    EXPECT_EQ(g.searchBackoffMs(), 40000);

    // "Search" while a search waits on a slow host does nothing.
    web.hold();
    // Leaves only the fixture's own server, which is holding its answer back, so the search is
    // sure to be still running when the second start is tried.
    hosts = {0x7F000001u};
    ASSERT_TRUE(g.startSearch(now));
    EXPECT_TRUE(g.searching());
    EXPECT_FALSE(g.startSearch(now));
    // Lets the held answer go, so the search need not wait for its 5 s limit while the fixture is
    // torn down.
    web.release();
}

} // namespace
} // namespace vel
