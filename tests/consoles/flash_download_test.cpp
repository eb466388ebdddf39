// Reading a radio's flash back: every gap is asked for again, the blocks
// still missing at the end are asked for until they come, frames that do
// not fit the image are dropped, and a download that cannot be completed
// says so and writes nothing.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <utility>

#include "base/options.h"
#include "consoles/flash_download.h"
#include "support/files.h"
#include "support/remote_fixture.h"
#include "support/scratch_logs.h"

namespace vel {
namespace {

constexpr uint64_t kRadio = 0x34C69A00068FA3BEull;
constexpr uint32_t kFirstWord = 0x1400;
constexpr uint32_t kEndWord = 0x10000;

std::vector<uint8_t> flashOf(uint64_t seed) {
    std::vector<uint8_t> f(131072, 0);
    for (size_t i = 2 * kFirstWord; i < f.size(); ++i)
        f[i] = static_cast<uint8_t>(i * 5 + (i >> 10) + seed);
    return f;
}

class FlashDownloadTest : public ::testing::Test {
  protected:
    FlashDownloadTest()
        : logs(options(), "flash_"),
          download(sender, {[this](std::string_view t) { lines.emplace_back(t); }}) {
        download.setSource(kRadio);
    }

    // A frame of the radio: cm2 'd' or 'e' with the 64 bytes at word, or the end.
    void frame(uint8_t cm2, uint32_t word, int bytes = 64, uint64_t from = kRadio) {
        std::vector<uint8_t> p(18, 0);
        for (int i = 0; i < 8; ++i)
            p[size_t(i)] = static_cast<uint8_t>(from >> (8 * i));
        p[10] = uint8_t(word);
        p[11] = uint8_t(word >> 8);
        p[14] = 44;
        p[15] = cm2;
        p[17] = static_cast<uint8_t>(bytes);
        if (bytes > 0 && 2 * word + 64 <= flash.size())
            p.insert(p.end(), flash.begin() + long(2 * word),
                     flash.begin() + long(2 * word + bytes));
        else
            p.resize(18 + size_t(bytes), 0xAA);
        const auto z = ZNetPacket::parse(p.data(), int(p.size()));
        ASSERT_TRUE(z);
        download.onFrame(*z, now);
    }
    // The radio streams from kFirstWord, losing the blocks listed.
    void stream(const std::set<uint32_t>& lost, bool end) {
        for (uint32_t w = kFirstWord; w < kEndWord; w += 32)
            if (!lost.count(w))
                frame(100, w);
        if (end)
            frame(100, 0, 0);
    }
    // The asks sent since the last call, as word addresses.
    std::vector<uint32_t> asks() {
        std::vector<uint32_t> out;
        for (const auto& s : sender.sent) {
            EXPECT_EQ(s.eui, kRadio);
            EXPECT_EQ(s.cm1, 44);
            EXPECT_TRUE(s.unicast);
            if (s.cm2 == 101) {
                EXPECT_EQ(s.par2, 64);
                out.push_back(s.par1);
            }
        }
        sender.sent.clear();
        return out;
    }
    void answer(const std::vector<uint32_t>& words) {
        for (uint32_t w : words)
            frame(101, w);
    }
    bool said(std::string_view part) const {
        for (const auto& l : lines)
            if (l.find(part) != std::string::npos)
                return true;
        return false;
    }
    std::string binary() const {
        const auto p = logs.folder() / "logs" / "Log" / "EM250" / "EM250-DOW.BIN";
        return std::filesystem::exists(p) ? test::readFile(p) : std::string();
    }
    std::string expected() const { return std::string(flash.begin(), flash.end()); }

    test::ScratchLogs logs;
    test::RecordingRadioSender sender;
    std::vector<std::string> lines;
    FlashDownload download;
    std::vector<uint8_t> flash = flashOf(7);
    uint64_t now = 1000;
};

TEST_F(FlashDownloadTest, StartAsksFromTheApplicationOn) {
    download.request();
    ASSERT_EQ(sender.sent.size(), 1u);
    EXPECT_EQ(sender.sent[0].cm1, 44);
    EXPECT_EQ(sender.sent[0].cm2, 100);
    EXPECT_EQ(sender.sent[0].par1, 5120);
    EXPECT_TRUE(sender.sent[0].unicast);
}

TEST_F(FlashDownloadTest, EveryBlockOfAGapIsAskedFor) {
    download.request();
    sender.sent.clear();
    frame(100, 0x1400);
    frame(100, 0x1420);
    frame(100, 0x1480);
    EXPECT_EQ(asks(), (std::vector<uint32_t>{0x1440, 0x1460}));
    EXPECT_TRUE(said("** RETRY ** Addr=0x1440"));
    EXPECT_TRUE(said("** RETRY ** Addr=0x1460"));
    // A repeat answered out of order fills its place without new asks.
    frame(101, 0x1440);
    EXPECT_TRUE(said("Retry RCVD OK: 0x1440"));
    frame(100, 0x14A0);
    EXPECT_TRUE(asks().empty());
}

TEST_F(FlashDownloadTest, LostFramesAndALostEndStillGiveTheWholeImage) {
    download.request();
    sender.sent.clear();
    std::set<uint32_t> lost = {0x1400, 0x2000, 0x2020, 0x8000, 0xFFE0};
    for (uint32_t w = 0x3000; w < 0x3000 + 40 * 32; w += 32) // longer than one round of asks
        lost.insert(w);
    stream(lost, false);
    const auto inStream = asks();
    EXPECT_FALSE(inStream.empty());
    EXPECT_EQ(download.state(), FlashDownload::State::Receiving);

    // Answers to the asks made during the stream get lost too.
    now += FlashDownload::kIdleCloseMs;
    download.tick(now);
    EXPECT_TRUE(said("did not report the end"));
    // The radio answers every ask from now on; time passes only while none is open.
    for (int round = 0; round < 20 && download.state() != FlashDownload::State::Idle; ++round) {
        const auto open = asks();
        if (!open.empty()) {
            answer(open);
            continue;
        }
        now += FlashDownload::kAnswerWaitMs;
        download.tick(now);
    }
    EXPECT_EQ(download.state(), FlashDownload::State::Idle);
    EXPECT_TRUE(download.lastWritten());
    EXPECT_TRUE(said("EMXX flash download (100%) finished"));
    EXPECT_TRUE(said("Write 131072 to:"));
    const std::string bin = binary();
    ASSERT_EQ(bin.size(), 131072u);
    EXPECT_EQ(bin, expected());
}

TEST_F(FlashDownloadTest, ARadioThatStopsAnsweringEndsAnIncompleteDownload) {
    download.request();
    stream({0x2000, 0x5000}, true);
    asks();
    int rounds = 0;
    while (download.state() != FlashDownload::State::Idle && rounds++ < 10) {
        now += FlashDownload::kAnswerWaitMs;
        download.tick(now);
    }
    EXPECT_EQ(download.state(), FlashDownload::State::Idle);
    EXPECT_FALSE(download.lastWritten());
    EXPECT_TRUE(said("*** EMXX flash download incomplete: 2 of 1888 blocks missing, first at "
                     "0x2000"));
    EXPECT_FALSE(said("(100%) finished"));
    EXPECT_TRUE(binary().empty());
}

// The radio answers every ask 100 ms after it, while its stream goes on at
// a frame every 5 ms. A gap just before the end leaves answers on their way
// when the sweep begins: they are waited for, not asked again, and the
// download completes.
TEST_F(FlashDownloadTest, AnswersOnTheirWayAreWaitedForNotAskedAgain) {
    download.request();
    sender.sent.clear();
    std::deque<std::pair<uint64_t, uint32_t>> due;
    const auto pump = [&] {
        for (uint32_t w : asks())
            due.emplace_back(now + 100, w);
        while (!due.empty() && due.front().first <= now) {
            frame(101, due.front().second);
            due.pop_front();
        }
    };
    std::set<uint32_t> lost;
    for (uint32_t w = kEndWord - 25 * 32; w < kEndWord - 5 * 32; w += 32)
        lost.insert(w); // 20 blocks: more than one round of asks
    for (uint32_t w = kFirstWord; w < kEndWord; w += 32) {
        now += 5;
        if (!lost.count(w))
            frame(100, w);
        pump();
    }
    frame(100, 0, 0);
    for (int ms = 0; ms < 20000 && download.state() != FlashDownload::State::Idle; ms += 10) {
        now += 10;
        pump();
        if (ms % 1000 == 0)
            download.tick(now);
    }
    EXPECT_EQ(download.state(), FlashDownload::State::Idle);
    EXPECT_TRUE(download.lastWritten());
    EXPECT_EQ(binary(), expected());
    // Every lost block was asked for once.
    EXPECT_FALSE(said("incomplete"));
    int retries = 0;
    for (const auto& l : lines)
        retries += l.rfind("** RETRY **", 0) == 0;
    EXPECT_EQ(retries, 20);
}

// A radio whose flash ends at word 0x8000 reports the end there: the image
// holds what it sent, zero above, and says so.
TEST_F(FlashDownloadTest, AStreamThatEndsEarlyStillGivesItsImage) {
    download.request();
    for (uint32_t w = kFirstWord; w < 0x8000; w += 32)
        if (w != 0x4000)
            frame(100, w);
    frame(100, 0, 0);
    EXPECT_EQ(download.rangeEndWord(), 0x8000u);
    EXPECT_TRUE(said("the stream ended at 0x8000"));
    EXPECT_EQ(asks(), (std::vector<uint32_t>{0x4000}));
    frame(101, 0x4000);
    EXPECT_EQ(download.state(), FlashDownload::State::Idle);
    ASSERT_TRUE(download.lastWritten());
    std::string want = expected();
    std::fill(want.begin() + 2 * 0x8000, want.end(), '\0');
    EXPECT_EQ(binary(), want);
}

TEST_F(FlashDownloadTest, FramesThatDoNotFitAreDropped) {
    download.request();
    frame(100, 0x1400);
    frame(100, 0xFFF0);                            // its 64 bytes would run past the image
    frame(100, 0x1420, 40);                        // shorter than a block
    frame(100, 0x1420, 64, 0x34C69A0000000002ull); // another radio
    EXPECT_EQ(download.droppedFrames(), 2u);
    EXPECT_TRUE(said("lies past the 128k image"));
    EXPECT_EQ(download.missingBlocks(), 1887);
    EXPECT_EQ(download.image().size(), 131072u);
}

TEST_F(FlashDownloadTest, TextDumpHasTheHeaderAndFourLinesPerFrame) {
    download.request();
    frame(100, 0x1400);
    const std::string text =
        test::readFile(logs.folder() / "logs" / "Log" / "EM250" / "EM250-DOW.TXT");
    EXPECT_EQ(text.rfind("VEL EMXX EBL HEX DUMP  ", 0), 0u);
    EXPECT_NE(text.find("\r\n1400: "), std::string::npos);
    EXPECT_NE(text.find("\r\n1418: "), std::string::npos);
}

} // namespace
} // namespace vel
