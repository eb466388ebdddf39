#pragma once
// Short sounds: "VEL-pass.wav" beside the program when the first inverter is
// heard, and the "MouseClick" system sound after transfers. Sounds are played
// synchronously (the caller waits) by the ALSA player "aplay", when one is
// installed and the machine has a sound card; otherwise nothing is played and
// nothing waits. A player that hangs (a busy or broken device) is killed once
// the sound's own length plus a margin has passed, so a sound never holds the
// main thread for long.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace vel::platform {

enum class SoundResult { Played, NoFile, NoPlayer, NoDevice, Failed, TimedOut };

inline constexpr std::string_view kPassSound = "VEL-pass.wav";
inline constexpr std::string_view kClickSound = "MouseClick";

class SoundOutput {
  public:
    virtual ~SoundOutput() = default;
    // A WAV file; a name without "/" is taken from the sound folder.
    virtual SoundResult playFile(const std::string& file) = 0;
    // A named system sound; on Linux "<name>.wav" in the sound folder when
    // present, else nothing.
    virtual SoundResult playSystemSound(std::string_view name) = 0;
};

// The length of a PCM WAV file from its header; negative when not readable.
std::chrono::milliseconds wavDuration(const std::string& path);

// The folder that holds the running program.
std::string programFolder();

// Where the program's sounds are: beside the program (a build folder), or,
// for an installed program (/usr/bin/vel), in ../share/vel.
std::string soundFolderOf(const std::string& programFolder);

class AplaySound : public SoundOutput {
  public:
    struct Config {
        std::string player = "aplay"; // a name looked up in PATH, or a path
        std::string procRoot = "/";   // where proc/asound/cards is looked for
        std::string soundFolder;      // "" = soundFolderOf(the program's folder)
        std::chrono::milliseconds margin{1000};
        std::chrono::milliseconds longest{10000}; // a longer file still ends here
    };
    AplaySound();
    explicit AplaySound(Config config);

    SoundResult playFile(const std::string& file) override;
    SoundResult playSystemSound(std::string_view name) override;

  private:
    bool haveDevice() const;
    std::string findPlayer() const;

    Config config_;
};

// Records what would have been played (tests, headless runs).
class RecordingSound : public SoundOutput {
  public:
    SoundResult playFile(const std::string& file) override;
    SoundResult playSystemSound(std::string_view name) override;
    std::vector<std::string> played; // files as asked for, and "system:<name>"
};

} // namespace vel::platform
