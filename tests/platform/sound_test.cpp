#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "platform/sound.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vel::platform::AplaySound;
using vel::platform::SoundResult;

namespace {

// RIFF numbers are little-endian, so the low byte goes first whatever the host's own order: 0x1234
// is written as 0x34, 0x12.
void put16(std::string& s, uint16_t v) {
    s.append({char(v & 0xff), char(v >> 8)});
}
void put32(std::string& s, uint32_t v) {
    put16(s, uint16_t(v & 0xffff));
    put16(s, uint16_t(v >> 16));
}

// A mono 16-bit PCM WAV of silence, with an extra chunk before "data" as
// some editors write.
std::string wav(uint32_t rate, uint32_t samples) {
    std::string fmt, body;
    // In order: PCM format, one channel, sample rate, bytes per second, bytes per frame, bits per
    // sample. At 8000 Hz the byte rate is 16000.
    put16(fmt, 1);
    put16(fmt, 1);
    put32(fmt, rate);
    put32(fmt, rate * 2);
    put16(fmt, 2);
    put16(fmt, 16);
    body = "WAVE";
    body += "fmt ";
    put32(body, uint32_t(fmt.size()));
    body += fmt;
    body += "LIST";
    // The size says 3 although 4 bytes follow, since the pad byte is not counted. A reader that
    // skips only 3 bytes misses the "data" chunk.
    put32(body, 3);
    body += std::string("abc\0", 4); // odd size padded to even
    body += "data";
    put32(body, samples * 2);
    body += std::string(samples * 2, '\0');
    std::string file = "RIFF";
    // The RIFF size counts everything after itself, which is why "WAVE" is already part of the
    // body.
    put32(file, uint32_t(body.size()));
    return file + body;
}

struct SoundFixture : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        char tmpl[] = "/tmp/vel-sound-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        std::ofstream(dir / "VEL-pass.wav", std::ios::binary) << wav(8000, 2400); // 0.3 s
        fs::create_directories(dir / "proc/asound");
        setCards(" 0 [PCH            ]: HDA-Intel - HDA Intel PCH\n");
    }
    void TearDown() override { fs::remove_all(dir); }
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // anything reads it.
    void setCards(const std::string& text) { std::ofstream(dir / "proc/asound/cards") << text; }
    // A stand-in player: a shell script with the given body.
    std::string player(const std::string& body) {
        const fs::path p = dir / "player.sh";
        std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(p, fs::perms::owner_all);
        return p.string();
    }
    AplaySound::Config config(const std::string& playerPath) {
        AplaySound::Config c;
        c.player = playerPath;
        c.procRoot = dir.string();
        c.soundFolder = dir.string();
        // Added to the length of the sound; kept short so that the hanging player test ends soon.
        c.margin = 200ms;
        return c;
    }
};

TEST_F(SoundFixture, WavDurationFromHeader) {
    // 2400 samples of 2 bytes are 4800 bytes, and at 16000 bytes per second that lasts 300 ms.
    EXPECT_EQ(vel::platform::wavDuration((dir / "VEL-pass.wav").string()), 300ms);
    // The outer tags are right but no format or data chunk follows. This and a missing file both
    // give a negative duration.
    std::ofstream(dir / "bad.wav") << "RIFF....WAVEjunk";
    EXPECT_LT(vel::platform::wavDuration((dir / "bad.wav").string()).count(), 0);
    EXPECT_LT(vel::platform::wavDuration((dir / "missing.wav").string()).count(), 0);
}

TEST_F(SoundFixture, PlaysBesideTheProgramWithQuietFlag) {
    AplaySound s(config(player("echo \"$@\" > " + (dir / "args").string())));
    EXPECT_EQ(s.playFile("VEL-pass.wav"), SoundResult::Played);
    // The script writes this file, so reading it straight away relies on playFile returning only
    // after the player has finished.
    std::ifstream in(dir / "args");
    std::string args;
    std::getline(in, args);
    EXPECT_EQ(args, "-q " + (dir / "VEL-pass.wav").string());
}

// Every way of having nothing to play with returns at once.
TEST_F(SoundFixture, NothingToPlayWithReturnsPromptly) {
    struct Case {
        const char* what;
        std::string playerPath;
        std::string cards; // "" = no cards file at all
        const char* file;
        SoundResult expected;
    } cases[] = {
        {"no player", (dir / "no-such-player").string(), "0 [x]: card\n", "VEL-pass.wav",
         SoundResult::NoPlayer},
        {"no player in PATH", "vel-no-such-player-anywhere", "0 [x]: card\n", "VEL-pass.wav",
         SoundResult::NoPlayer},
        {"no sound card", player("exec sleep 5"), "--- no soundcards ---\n", "VEL-pass.wav",
         SoundResult::NoDevice},
        {"no ALSA at all", player("exec sleep 5"), "", "VEL-pass.wav", SoundResult::NoDevice},
        {"no file", player("exec sleep 5"), "0 [x]: card\n", "missing.wav", SoundResult::NoFile},
        {"no click sound", player("exec sleep 5"), "0 [x]: card\n", "MouseClick.wav",
         SoundResult::NoFile},
    };
    // The sleeping players would overrun the 100 ms limit if they were waited for, so those rows
    // pass only when the missing card or file is noticed first.
    for (const Case& c : cases) {
        // The cards file is set anew for each row, so its removal in one does not carry over to
        // the next.
        if (c.cards.empty())
            fs::remove(dir / "proc/asound/cards");
        else
            setCards(c.cards);
        AplaySound s(config(c.playerPath));
        const auto start = std::chrono::steady_clock::now();
        // System sounds are asked for without the extension, so this row needs the other call.
        const SoundResult r = std::string(c.file) == "MouseClick.wav"
                                  ? s.playSystemSound("MouseClick")
                                  : s.playFile(c.file);
        EXPECT_EQ(r, c.expected) << c.what;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms) << c.what;
    }
}

TEST_F(SoundFixture, HangingPlayerIsKilledAfterTheSoundsLengthAndMargin) {
    // The script leaves one sleep in the background and turns itself into another. Waiting for the
    // background one as well would run far past the 2 s limit below.
    AplaySound s(config(player("sleep 30 &\nexec sleep 30")));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(s.playFile("VEL-pass.wav"), SoundResult::TimedOut);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 500ms); // 0.3 s of sound + 0.2 s margin
    EXPECT_LT(took, 2s);
}

TEST_F(SoundFixture, FailingPlayerAndSystemSoundFileBesideTheProgram) {
    AplaySound failing(config(player("exit 1")));
    EXPECT_EQ(failing.playFile("VEL-pass.wav"), SoundResult::Failed);
    // The name "MouseClick" is looked up as MouseClick.wav in the sound folder, which did not hold
    // that file until now.
    fs::copy_file(dir / "VEL-pass.wav", dir / "MouseClick.wav");
    AplaySound ok(config(player("exit 0")));
    EXPECT_EQ(ok.playSystemSound("MouseClick"), SoundResult::Played);
}

TEST(RecordingSound, RecordsWhatWouldPlay) {
    vel::platform::RecordingSound s;
    s.playFile("VEL-pass.wav");
    s.playSystemSound("MouseClick");
    // The "system:" prefix keeps a system sound distinguishable from a file of the same name.
    EXPECT_EQ(s.played, (std::vector<std::string>{"VEL-pass.wav", "system:MouseClick"}));
}

} // namespace

// A build folder has the sound beside the program; an installed program
// (/usr/bin) finds it in ../share/vel, and a file beside it still wins.
TEST_F(SoundFixture, SoundFolderBesideTheProgramOrInstalled) {
    using vel::platform::soundFolderOf;
    // SetUp has already put VEL-pass.wav in this folder, so it counts as holding the sound.
    EXPECT_EQ(soundFolderOf(dir.string()), dir.string());
    fs::create_directories(dir / "usr/bin");
    fs::create_directories(dir / "usr/share/vel");
    const std::string bin = (dir / "usr/bin").string();
    EXPECT_EQ(soundFolderOf(bin), bin) << "no sound anywhere: beside the program";
    fs::copy_file(dir / "VEL-pass.wav", dir / "usr/share/vel/VEL-pass.wav");
    // Both sides are made canonical because the returned path may still contain "..", as in
    // usr/bin/../share/vel.
    EXPECT_EQ(fs::canonical(soundFolderOf(bin)), fs::canonical(dir / "usr/share/vel"));
    fs::copy_file(dir / "VEL-pass.wav", dir / "usr/bin/VEL-pass.wav");
    EXPECT_EQ(soundFolderOf(bin), bin);
}
