/*
 * Drives a radio node list through its public calls and checks lookups, text fields, ageing,
 * purging, update selection and the dump. A recording link object takes the place of the list's
 * surroundings: the list asks it whether the radio console is busy and hands it version requests,
 * and tests set or read it directly. Most tests add radios through one helper, change option
 * values or node fields, call the list once or twice and then read back node pointers, which stay
 * owned by the list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/options.h"
#include "pan/zigbee_nodes.h"

namespace {

// A test sets busy before adding a node and reads versionRequests afterwards. A request is kept as
// its serial only, so two radios that share a serial look the same here.
struct RecordingLinks : vel::NodeListLinks {
    bool busy = false;
    std::vector<uint32_t> versionRequests;
    int changes = 0;
    bool radioConsoleBusy() const override { return busy; }
    void requestRadioVersion(const vel::TZigbeeETRX& n) override {
        versionRequests.push_back(n.mac.serial);
    }
    void nodeListChanged() override { ++changes; }
};

struct NodeListTest : ::testing::Test {
    vel::ScopedOptions opts;
    RecordingLinks links;
    // Must stay declared after links: the list is built with its address, and members are
    // destroyed in reverse order, so the links outlive the list.
    vel::ZigbeeNodeList list{&links};
    // Gives each radio the same upper MAC half, so two calls with one serial mean the same radio.
    // The result is whatever addNode returns, which for a known MAC is the node already listed.
    vel::TZigbeeETRX* add(uint32_t serial, int kind = vel::TZigbeeETRX::Inverter) {
        return list.addNode(
            std::make_unique<vel::TZigbeeETRX>(vel::Mac{serial, vel::kInverterUpperMac}, kind));
    }
};

TEST(Mac, TextFormHasNoLeadingZeros) {
    // 110076862 is 0x068FA3BE: the upper half comes first and the lower half is padded to eight
    // digits, giving 34c69a00 then 068fa3be. With an upper half of 0 the lower half loses its
    // padding too, so 0x10 prints as 10.
    EXPECT_EQ(vel::macText({110076862, 0x34C69A00}), "34c69a00068fa3be");
    EXPECT_EQ(vel::macText({0x10, 0}), "10");
    // The bytes run from least to most significant: BE A3 8F 06 is the serial 0x068FA3BE and 00 9A
    // C6 34 is the upper half 0x34C69A00.
    const uint8_t bytes[8] = {0xBE, 0xA3, 0x8F, 0x06, 0x00, 0x9A, 0xC6, 0x34};
    EXPECT_EQ(vel::InverterMac::fromBytes(bytes), (vel::InverterMac{110076862, 0x34C69A00}));
}

TEST_F(NodeListTest, NewNodeTextsAndNoDuplicates) {
    auto* n = add(110076862);
    EXPECT_STREQ(n->kindText, "[Inverter]");
    EXPECT_STREQ(n->serialText, "110076862");
    EXPECT_STREQ(n->macText, "34c69a00068fa3be");
    // Adding a known MAC returns the first node, leaves the list at one entry and sends no second
    // version request.
    EXPECT_EQ(add(110076862), n);
    EXPECT_EQ(list.nodes().size(), 1u);
    EXPECT_EQ(links.versionRequests, std::vector<uint32_t>{110076862});
    EXPECT_EQ(list.findNodeBySerial(110076862), n);
}

TEST_F(NodeListTest, VersionReadRules) {
    // Each of the three nodes is stopped by a different rule, so the conditions are undone or
    // chosen one at a time; otherwise one rule could hide that another no longer works.
    links.busy = true;
    add(110076862);
    links.busy = false;
    add(100000000); // too low a serial to ask
    opts.get().zigbeeAutoReadVersion = 0;
    add(110076863);
    EXPECT_TRUE(links.versionRequests.empty());
}

TEST_F(NodeListTest, BroadcastEntryAndAgeTexts) {
    // A tick on an empty list creates the broadcast entry, whose MAC has every bit set.
    list.nodeTick();
    ASSERT_EQ(list.nodes().size(), 1u);
    const auto& b = *list.nodes()[0];
    EXPECT_STREQ(b.serialText, "[BROADCAST]");
    EXPECT_STREQ(b.macText, "ffffffffffffffff");
    // The text is minutes, a dot and seconds without a leading zero: 125 seconds is 2 minutes 5
    // seconds, so "2.5 ".
    const struct {
        uint32_t secs;
        const char* text;
    } cases[] = {{59, "0.59 "}, {60, "0.0 "}, {61, "1.1 "}, {125, "2.5 "}};
    for (const auto& c : cases) {
        vel::TZigbeeETRX n({1, 2}, vel::TZigbeeETRX::Inverter);
        // Starts one second early because tickAge advances the age before it builds the text.
        n.ageSecs = c.secs - 1;
        n.tickAge();
        EXPECT_STREQ(n.ageText, c.text) << c.secs;
    }
}

TEST_F(NodeListTest, PurgeLimits) {
    // An option of 1 is not taken as one second but gives a limit of 180, while 600 is used as it
    // stands.
    const struct {
        uint32_t option;
        uint32_t survives;
    } cases[] = {{1, 180}, {600, 600}};
    for (const auto& c : cases) {
        list.clearNodes();
        opts.get().zigbeePurge = c.option;
        // The first tick brings the age exactly to the limit, which still survives; the second
        // passes it and removes the node. The list is then really empty: the broadcast entry is
        // not added in the tick that purges the last node.
        add(110076862)->ageSecs = c.survives - 1;
        list.nodeTick();
        EXPECT_EQ(list.nodes().size(), 1u) << c.option;
        list.nodeTick();
        EXPECT_TRUE(list.nodes().empty()) << c.option;
    }
    // 0 switches purging off, so even an age of 100000 seconds stays listed.
    opts.get().zigbeePurge = 0;
    add(110076862)->ageSecs = 100000;
    list.nodeTick();
    EXPECT_EQ(list.nodes().size(), 1u);
}

// Lookups go through an index: it must follow additions, removals and
// purges, and a serial number shared by two radios finds the first listed.
TEST_F(NodeListTest, LookupsFollowTheListThroughChanges) {
    for (uint32_t s = 0; s < 300; ++s)
        add(110000000 + s);
    // Same serial as a listed inverter but another upper half, so it is a separate entry. A full
    // MAC tells the two apart; a serial alone finds the inverter, which was added first.
    auto* boot = list.addNode(std::make_unique<vel::TZigbeeETRX>(vel::Mac{110000005, 0x1234},
                                                                 vel::TZigbeeETRX::Bootload));
    EXPECT_EQ(list.findNode({110000005, 0x1234}), boot);
    EXPECT_EQ(list.findNodeBySerial(110000005)->kind, vel::TZigbeeETRX::Inverter);
    // Removing the first holder of a shared serial must uncover the second one, so the index can't
    // simply drop the serial.
    list.removeNode(list.findNode({110000005, vel::kInverterUpperMac}));
    EXPECT_EQ(list.findNodeBySerial(110000005), boot);
    EXPECT_EQ(list.findNode({110000005, vel::kInverterUpperMac}), nullptr);

    list.setNodeLink(110000007, 42);
    EXPECT_STREQ(list.findNode({110000007, vel::kInverterUpperMac})->linkText, "42");
    list.setNodeLink(110000008, 0); // a first link of 0 is still written
    EXPECT_STREQ(list.findNodeBySerial(110000008)->linkText, " 0");

    // Half the radios fall silent and are purged in one pass.
    opts.get().zigbeePurge = 100;
    // After the tick odd serials are at 101, past the limit of 100, and even ones are at 11.
    for (const auto& n : list.nodes())
        n->ageSecs = n->mac.serial % 2 ? 100 : 10;
    list.nodeTick();
    // Before the purge there are 300 entries: 299 inverters and the bootloader radio. The 149 odd
    // inverters left and the bootloader, also odd, go, which leaves 150.
    EXPECT_EQ(list.nodes().size(), 150u);
    for (uint32_t s = 0; s < 300; ++s) {
        const auto* n = list.findNodeBySerial(110000000 + s);
        if (s % 2) {
            EXPECT_EQ(n, nullptr) << s;
        } else {
            ASSERT_NE(n, nullptr) << s;
        }
    }
    EXPECT_EQ(list.findNodeBySerial(110000005), nullptr); // the bootloader radio went too
    EXPECT_EQ(add(110000001)->ageSecs, 0u);               // a purged radio comes back
    list.clearNodes();
    EXPECT_EQ(list.findNodeBySerial(110000002), nullptr);
}

TEST_F(NodeListTest, UpdateCandidatesByVersionAndSignal) {
    auto* old1 = add(110000001);
    old1->setVersion(1, 10);
    old1->setLink(60);
    auto* old2 = add(110000002);
    old2->setVersion(1, 15);
    old2->setLink(80);
    auto* current = add(110000003);
    current->setVersion(1, 16);
    current->setLink(90);
    auto* weak = add(110000004);
    weak->setVersion(1, 0);
    weak->setLink(49);
    // This radio and the next two never get a version, so they can't be candidates; they are there
    // to be asked for one.
    auto* unknown = add(110000005);
    unknown->setLink(70);
    add(110000006)->setLink(70);
    add(110000007)->setLink(70);
    // Adding the radios already sent requests; clearing them leaves the count to the selection
    // alone.
    links.versionRequests.clear();

    // Version 1.15 counts as 115. Radios at 115 and 110 qualify, the one at 116 is new enough, and
    // the one at 100 is left out for its link of 49. The stronger link comes first, so old2 with
    // 80 leads old1 with 60 and becomes the target.
    EXPECT_EQ(list.selectUpdateCandidates(), 2);
    ASSERT_EQ(list.updateCandidates().size(), 2u);
    EXPECT_EQ(list.updateCandidates()[0], old2);
    EXPECT_EQ(list.updateCandidates()[1], old1);
    EXPECT_EQ(list.updateTarget(), old2);
    EXPECT_EQ(links.versionRequests.size(), 2u); // at most two asks per pass
    EXPECT_EQ(list.candidatesDump(), "Serial: 110000002 Ver:115 RSS:80\n"
                                     "Serial: 110000001 Ver:110 RSS:60\n"
                                     "Update: size=2\nTarget Serial: 110000002\n");
    // The candidates and the target point at nodes the list owns, so removal must drop them there
    // as well. The target becomes null; it does not move on to old1.
    list.removeNode(old2);
    EXPECT_EQ(list.updateCandidates().size(), 1u);
    EXPECT_EQ(list.updateTarget(), nullptr);
}

TEST_F(NodeListTest, EblQueryAck) {
    auto* known = add(110000001);
    known->setVersion(1, 14);
    // The raw signal value is lowered by 154, so 194 gives a link of 40. The known radio keeps its
    // entry, but its version goes back to 0.0.
    vel::TZigbeeETRX::ebl_query_ack(list, {110000001, vel::kInverterUpperMac}, 154 + 40);
    EXPECT_EQ(known->versionNumber, 0);
    EXPECT_STREQ(known->versionText, "0.0");
    EXPECT_EQ(known->linkQuality, 40);
    // A radio not listed yet is added as a bootloader. A raw value of 10, below 154, gives a link
    // of 99.
    vel::TZigbeeETRX::ebl_query_ack(list, {110000009, vel::kInverterUpperMac}, 10);
    auto* boot = list.findNodeBySerial(110000009);
    ASSERT_NE(boot, nullptr);
    EXPECT_EQ(boot->kind, vel::TZigbeeETRX::Bootload);
    EXPECT_EQ(boot->linkQuality, 99);
}

TEST_F(NodeListTest, Dump) {
    // The flag decides whether an empty list yields a line or nothing at all.
    EXPECT_EQ(list.dump(true), "TZigbeeETRX <Empty>\n");
    EXPECT_EQ(list.dump(false), "");
    add(110076862);
    add(110076863, vel::TZigbeeETRX::UsbGateway);
    // Rows are numbered from 1 and the kind is padded to twelve characters so that the columns
    // line up.
    EXPECT_EQ(list.dump(true), "1 EM250 [Inverter    ]  Serial=110076862 Mac=34c69a00068fa3be\n"
                               "2 EM250 [USB Gateway ]  Serial=110076863 Mac=34c69a00068fa3bf\n");
}

} // namespace
