// The local HTTP endpoint: the peer rule, the bodies built from a snapshot
// (escaping, numbers, families), and the server itself on loopback: answers,
// refusals of other peers and of writing methods, and the snapshot hand-over.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "net/http_peers.h"
#include "net/http_responses.h"
#include "net/http_server.h"

namespace {

using vel::PeerRule;

// Tests the endpoint from its parts up to the running server. Tables of addresses try PeerRule
// first, then the body builders turn the fixed data of sampleSnapshot into JSON and metrics text,
// and last a real HttpEndpoint answers on loopback. The server tests largely compare a reply with
// what the same builder returns for the published snapshot, so the content itself is checked in
// the builder tests. A server needs start before its port can be used, and publish before its
// built-in paths answer with data.
TEST(HttpPeerRule, MatchesNetworksOfBothFamilies) {
    struct Case {
        const char* rule;
        const char* peer;
        bool allowed;
    };
    const Case cases[] = {
        {"127.0.0.0/8 ::1", "127.0.0.1", true},
        {"127.0.0.0/8 ::1", "127.255.0.9", true},
        {"127.0.0.0/8 ::1", "::1", true},
        {"127.0.0.0/8 ::1", "::ffff:127.0.0.1", true}, // a dual-stack socket's form
        {"127.0.0.0/8 ::1", "128.0.0.1", false},
        {"127.0.0.0/8 ::1", "192.168.1.20", false},
        {"127.0.0.0/8 ::1", "::2", false},
        {"127.0.0.0/8 ::1", "::ffff:10.0.0.1", false},
        {"127.0.0.1", "127.0.0.2", false}, // a bare address is that host only
        {"127.0.0.1,192.168.1.0/24", "192.168.1.200", true},
        {"192.168.1.0/25", "192.168.1.200", false},
        {"192.168.1.0/25", "192.168.1.127", true},
        {"fd00::/8", "fd12::1", true},
        {"fd00::/8", "fe80::1", false},
        {"0.0.0.0/0", "8.8.8.8", true},
        {"0.0.0.0/0", "::1", false}, // every IPv4 address is not every address
        {"", "127.0.0.1", false},    // an empty rule lets no one in
        {"127.0.0.0/8", "", false},
        {"127.0.0.0/8", "not-an-address", false},
    };
    for (const Case& c : cases) {
        const auto rule = PeerRule::parse(c.rule);
        ASSERT_TRUE(rule) << c.rule;
        EXPECT_EQ(rule->allows(c.peer), c.allowed) << c.rule << " / " << c.peer;
    }
}

TEST(HttpPeerRule, RefusesWordsThatAreNotNetworks) {
    // In the last entry the first word is a valid network; one bad word is enough to refuse the
    // whole rule.
    for (const char* bad : {"127.0.0.0/33", "::1/129", "localhost", "127.0.0.0/", "1.2.3.4/x",
                            "127.0.0.0/8 300.1.1.1"}) {
        // Receives the word that was refused, so that a message can name it.
        std::string word;
        EXPECT_FALSE(PeerRule::parse(bad, &word)) << bad;
        EXPECT_FALSE(word.empty()) << bad;
    }
}

// Fixed data for the body tests and the server tests. The numbers are chosen so that each check
// can tell its figure apart, and the name holds the characters that need escaping.
vel::HttpSnapshot sampleSnapshot() {
    vel::HttpSnapshot s;
    s.site.takenUnix = 1700000000;
    s.site.inverterCount = 2;
    // The site's power is set by hand to the sum of both inverters, 249 + 280.
    s.site.siteAcPowerW = 529;
    s.site.siteDayEnergyKwh = 1.5;
    vel::InverterSnapshot a;
    a.serial = 110076862;
    a.name = "Roof \"east\"\\\n\xe9t\xc3\xa9"; // quote, backslash, LF, Latin-1 é, UTF-8 é
    a.acPowerW = 249;
    a.acVoltageV = 241;
    a.frequencyHz = 60;
    a.temperatureC = 31;
    a.dayEnergyWh = 1000.25;
    a.lifetimeKwh = 1234.567;
    a.statusText = "ON_GRID";
    // Ten seconds before the snapshot was taken, which the JSON body must show as 22:13:10 UTC.
    a.lastReportUnix = 1699999990;
    a.packetCount = 17;
    // A copy, so the second inverter differs only in serial, name and power. Its empty name covers
    // an inverter that has none.
    vel::InverterSnapshot b = a;
    b.serial = 110076863;
    b.name = "";
    b.acPowerW = 280;
    s.site.inverters = {a, b};
    s.status.program = "VEL";
    s.status.version = "9.9.9";
    s.status.startedUnix = 1699990000;
    s.status.linesReceived = 40;
    s.status.crcErrors = 3;
    s.status.linesDropped = {{"crc", 3}, {"size", 1}};
    s.status.links = {{"listen", "[Idle]", true, false, "", 5041, 0}};
    return s;
}

// A plain substring search: it does not say where in the text the part stands or what follows it.
bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(HttpBodies, JsonEscapesEveryTextAndStaysUtf8) {
    EXPECT_EQ(vel::jsonText("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\u000a\\u0001\"");
    // A Latin-1 byte becomes its character; valid UTF-8 passes unchanged.
    EXPECT_EQ(vel::jsonText("\xe9\xc3\xa9"), "\"\xc3\xa9\xc3\xa9\"");
    // Cut or overlong sequences are not passed on as they are.
    EXPECT_EQ(vel::jsonText("\xc3"), "\"\xc3\x83\"");
    // These two bytes are an overlong form of the slash. Each is taken as a Latin-1 character
    // instead, so c0 becomes c3 80 and af becomes c2 af.
    EXPECT_EQ(vel::jsonText("\xc0\xaf"), "\"\xc3\x80\xc2\xaf\"");

    const std::string body = vel::invertersJson(sampleSnapshot());
    EXPECT_TRUE(has(
        body, "\"serial\":110076862,\"name\":\"Roof \\\"east\\\"\\\\\\u000a\xc3\xa9t\xc3\xa9\""))
        << body;
    EXPECT_TRUE(has(body, "\"day_energy_wh\":1000.2")) << body; // no exponent, no comma
    EXPECT_TRUE(has(body, "\"lifetime_kwh\":1234.567")) << body;
    EXPECT_TRUE(has(body, "\"last_report\":\"2023-11-14T22:13:10Z\"")) << body;
    EXPECT_TRUE(has(body, "\"count\":2")) << body;
}

TEST(HttpBodies, NumbersIgnoreTheLocaleAndNonFiniteValues) {
    EXPECT_EQ(vel::plainNumber(1.5, 2), "1.50");
    // The sign stays even though the value rounds to zero at two decimals.
    EXPECT_EQ(vel::plainNumber(-0.004, 2), "-0.00");
    // Large values are written out in full and not with an exponent.
    EXPECT_EQ(vel::plainNumber(1e20, 1), "100000000000000000000.0");
    // JSON has no way to write NaN or infinity, so both become zero with the decimals asked for.
    EXPECT_EQ(vel::plainNumber(std::numeric_limits<double>::quiet_NaN(), 2), "0.00");
    EXPECT_EQ(vel::plainNumber(std::numeric_limits<double>::infinity(), 2), "0.00");
}

TEST(HttpBodies, MetricsCarryOneFamilyPerFigureWithSerialLabels) {
    // The second argument is the present time. Uptime is counted up to it and not up to the
    // snapshot: 1700000100 - 1699990000 = 10100, where the snapshot's time would give 10000.
    const std::string m = vel::metricsText(sampleSnapshot(), 1700000100);
    // The samples of both inverters follow one TYPE line directly, since the metrics format wants
    // the lines of a family kept together.
    EXPECT_TRUE(has(m, "# TYPE vel_inverter_ac_power_watts gauge\n"
                       "vel_inverter_ac_power_watts{serial=\"110076862\"} 249\n"
                       "vel_inverter_ac_power_watts{serial=\"110076863\"} 280\n"))
        << m;
    EXPECT_TRUE(has(m, "vel_site_ac_power_watts 529\n"));
    EXPECT_TRUE(has(m, "vel_site_inverters 2\n"));
    EXPECT_TRUE(has(m, "vel_site_day_energy_kwh 1.50\n"));
    EXPECT_TRUE(has(m, "# TYPE vel_inverter_lifetime_energy_kwh_total counter\n"
                       "vel_inverter_lifetime_energy_kwh_total{serial=\"110076862\"} 1234.567\n"));
    EXPECT_TRUE(has(m, "vel_lines_dropped_total{cause=\"crc\"} 3\n"));
    // The CRC count appears twice in the text, as a family of its own and as a cause among the
    // dropped lines; the two come from separate fields.
    EXPECT_TRUE(has(m, "vel_crc_errors_total 3\n"));
    EXPECT_TRUE(has(m, "vel_uptime_seconds 10100\n"));
    EXPECT_TRUE(has(m, "vel_tcp_connections{link=\"listen\"} 0\n"));
    // A label value keeps quotes, backslashes and line feeds inside it.
    EXPECT_TRUE(has(m, "name=\"Roof \\\"east\\\"\\\\\\n\xc3\xa9t\xc3\xa9\"")) << m;
    // Every sample line ends the text; no family is announced twice.
    EXPECT_EQ(m.back(), '\n');
    std::size_t at = 0;
    int types = 0;
    while ((at = m.find("# TYPE vel_inverter_ac_power_watts ", at)) != std::string::npos) {
        ++types;
        // Steps past the hit; otherwise find would return the same position for ever.
        ++at;
    }
    EXPECT_EQ(types, 1);
}

// A raw request from a chosen loopback source address: the server sees that
// address as its peer.
std::string requestFrom(const char* source, int port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return "socket failed";
    sockaddr_in src{};
    src.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &src.sin_addr);
    sockaddr_in dst{};
    dst.sin_family = AF_INET;
    dst.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &dst.sin_addr);
    std::string reply;
    // If the server neither answers nor closes, a receive ends after ten seconds and the loop
    // below stops instead of hanging the test run.
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // The bind must come before the connect, or the system would choose the source address.
    // MSG_NOSIGNAL turns a connection closed early by the server into an error instead of a signal
    // that ends the test program.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) == 0 &&
        ::connect(fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
        char buf[4096];
        ssize_t n;
        // Reads until the server closes the connection, so the request has to ask for that.
        while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0)
            reply.append(buf, size_t(n));
    } else {
        reply = "connect failed";
    }
    ::close(fd);
    return reply;
}

// Asks the server to close after the reply, which is how requestFrom learns that the reply is
// complete.
std::string get(const char* path) {
    return std::string("GET ") + path + " HTTP/1.1\r\nHost: vel\r\nConnection: close\r\n\r\n";
}

TEST(HttpServer, ServesTheSnapshotToAllowedPeersOnly) {
    vel::HttpEndpoint endpoint;
    vel::HttpSettings settings;
    // Port 0 lets the system pick a free port, so test runs side by side do not collide; port()
    // tells which one it became.
    settings.port = 0;
    settings.allow = "127.0.0.1";
    // An empty text means that the server is running; otherwise the text gives the reason.
    ASSERT_EQ(endpoint.start(settings), "");
    ASSERT_GT(endpoint.port(), 0);

    httplib::Client client("127.0.0.1", endpoint.port());
    client.set_read_timeout(10, 0);
    // Nothing published yet: not an empty site, a server still starting.
    auto r = client.Get("/api/inverters");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 503);

    auto snap = std::make_shared<vel::HttpSnapshot>(sampleSnapshot());
    // Changed before publishing. Afterwards the endpoint shares the object, so the test only reads
    // it.
    snap->status.problems = {{"usb", "USB: no radio device set: set DEVICE \"x\""}};
    endpoint.publish(snap);
    r = client.Get("/metrics");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Type"), vel::kMetricsType);
    // The served text uses the snapshot's own time as the present, so the same snapshot gives the
    // same text however late it is asked for.
    EXPECT_EQ(r->body, vel::metricsText(*snap, snap->site.takenUnix));
    r = client.Get("/api/inverters");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, vel::invertersJson(*snap));
    r = client.Get("/api/status");
    ASSERT_TRUE(r);
    EXPECT_TRUE(has(r->body, "\"version\":\"9.9.9\"")) << r->body;
    EXPECT_TRUE(has(r->body, "\"problems\":[{\"cause\":\"usb\",\"text\":\"USB: no radio device "
                             "set: set DEVICE \\\"x\\\"\"}]"))
        << r->body;
    r = client.Get("/nothing");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404);

    // Read-only: writing methods are refused on every path.
    for (const char* path : {"/api/status", "/api/inverters", "/metrics"}) {
        r = client.Post(path, "x", "text/plain");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 405) << path;
        r = client.Delete(path);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 405) << path;
    }

    // A new snapshot replaces the bodies served.
    auto next = std::make_shared<vel::HttpSnapshot>(sampleSnapshot());
    next->site.inverters[0].acPowerW = 7;
    // The new snapshot is a separate object; the one already handed over is replaced and not
    // edited.
    endpoint.publish(next);
    r = client.Get("/metrics");
    ASSERT_TRUE(r);
    EXPECT_TRUE(has(r->body, "vel_inverter_ac_power_watts{serial=\"110076862\"} 7\n"));

    // Another address of the loopback network is another peer to the rule.
    const uint64_t refusedBefore = endpoint.refused();
    const std::string refused = requestFrom("127.0.0.2", endpoint.port(), get("/metrics"));
    // Searching backwards from position 0 can match only at the start, so this tests the status
    // line.
    EXPECT_EQ(refused.rfind("HTTP/1.1 403", 0), 0u) << refused;
    EXPECT_FALSE(has(refused, "vel_site_ac_power_watts"));
    EXPECT_EQ(endpoint.refused(), refusedBefore + 1);
    const std::string allowed = requestFrom("127.0.0.1", endpoint.port(), get("/metrics"));
    EXPECT_EQ(allowed.rfind("HTTP/1.1 200", 0), 0u) << allowed;

    endpoint.stop();
    EXPECT_FALSE(endpoint.running());
    // With the server stopped there is no reply at all, so the result is false and holds no
    // status.
    EXPECT_FALSE(client.Get("/metrics"));
}

TEST(HttpServer, RegisteredRoutesServeTheirPrefixes) {
    vel::HttpEndpoint endpoint;
    // Before start: kept across the start.
    endpoint.addRoute("/api/history/", [](const vel::HttpRequest& req) {
        vel::HttpReply reply;
        reply.body = "history " + req.path + " date=" + req.param("date") +
                     " serial=" + req.param("serial") + " peer=" + req.peer;
        return reply;
    });
    vel::HttpSettings settings;
    settings.port = 0;
    ASSERT_EQ(endpoint.start(settings), "");
    // While running: the longer prefix wins over the shorter one.
    endpoint.addRoute("/api/history/site", [](const vel::HttpRequest& req) {
        vel::HttpReply reply;
        reply.contentType = "text/csv";
        reply.body = "site," + req.param("date");
        reply.headers = {{"Content-Disposition", "attachment; filename=\"site.csv\""}};
        return reply;
    });
    // The return type must be written out: the body only throws, so the compiler would otherwise
    // deduce void.
    endpoint.addRoute("/api/boom/", [](const vel::HttpRequest&) -> vel::HttpReply {
        throw std::runtime_error("bad day");
    });

    httplib::Client client("127.0.0.1", endpoint.port());
    client.set_read_timeout(10, 0);
    // Parameters arrive decoded; of a name given twice, the first counts.
    auto r = client.Get("/api/history/inverters/110076862?date=2026%2D03%2D05&serial=1&serial=2");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
    // The path arrives without its query string, and %2D has become a dash in the date.
    EXPECT_EQ(r->body,
              "history /api/history/inverters/110076862 date=2026-03-05 serial=1 peer=127.0.0.1");
    r = client.Get("/api/history/site?date=2026-03-05");
    ASSERT_TRUE(r);
    // This path begins with both registered prefixes, so the answer shows which of the two was
    // chosen.
    EXPECT_EQ(r->body, "site,2026-03-05");
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/csv");
    EXPECT_EQ(r->get_header_value("Content-Disposition"), "attachment; filename=\"site.csv\"");
    // A handler that throws answers 500 and the server goes on.
    r = client.Get("/api/boom/x");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 500);
    // Unregistered paths stay 404; writing methods on a route are refused.
    r = client.Get("/api/histor");
    ASSERT_TRUE(r);
    // A path that is merely the beginning of a prefix does not match it.
    EXPECT_EQ(r->status, 404);
    r = client.Post("/api/history/site", "x", "text/plain");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 405);
    r = client.Post("/elsewhere", "x", "text/plain");
    ASSERT_TRUE(r);
    // Off the routes a writing method gets 404; 405 is for paths that exist but are read-only.
    EXPECT_EQ(r->status, 404);
    // The built-in paths are not taken over by a route on "/".
    endpoint.addRoute("/", [](const vel::HttpRequest&) { return vel::HttpReply{}; });
    r = client.Get("/api/status");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 503); // no snapshot yet: the built-in handler answered
    // With the longer prefix gone, the shorter one still matches and takes the path over.
    endpoint.removeRoute("/api/history/site");
    r = client.Get("/api/history/site?date=2026-03-05");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body.rfind("history /api/history/site", 0), 0u) << r->body;
}

TEST(HttpServer, StartSaysWhyItCannotServe) {
    vel::HttpEndpoint first;
    vel::HttpSettings settings;
    settings.port = 0;
    ASSERT_EQ(first.start(settings), "");

    vel::HttpEndpoint second;
    // The first endpoint is still listening on this port, so the second cannot have it.
    settings.port = static_cast<uint32_t>(first.port());
    EXPECT_TRUE(has(second.start(settings), "cannot listen on 127.0.0.1 port"));
    EXPECT_FALSE(second.running());

    // A free port again, so that the failure that follows can come only from the allow rule.
    settings.port = 0;
    settings.allow = "127.0.0.0/8 everyone";
    EXPECT_EQ(second.start(settings), "Allow: \"everyone\" is not an address or network");
    // A valid rule is put back, so that the next refusal is due to the address alone.
    settings.allow = vel::kLoopbackPeers;
    settings.address = "no.such.address.invalid"; // never looked up
    EXPECT_EQ(second.start(settings),
              "Address: \"no.such.address.invalid\" is not a numeric IPv4 or IPv6 address");
    // After three failed starts the endpoint is still not running.
    EXPECT_FALSE(second.running());
}

} // namespace
