/*
 * Plays a WAV file by running an external player as a child process and waiting for it under a
 * deadline. playFile() first reads the length from the file's header, then looks for the player
 * and a sound card, and starts the child only when all three are there. That same length bounds
 * the wait in waitOrKill(), whose status becomes the result. The recording variant starts nothing
 * and just keeps the names it was given.
 */
#include "platform/sound.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "codec/byte_order.h"
#include "platform/paths.h"

extern char** environ;

namespace vel::platform {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A pidfd lets us wait for the player with a time-out instead of polling.
int openPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    // Without the system call, -1 sends waitOrKill() to its short sleeps instead of poll.
    return -1;
#endif
}

// Waits for the child until the deadline; kills its process group when the
// deadline passes. Returns the wait status, or -1 when it had to be killed.
int waitOrKill(pid_t pid, Clock::time_point deadline) {
    const int pidfd = openPidFd(pid);
    int status = 0;
    for (;;) {
        // WNOHANG makes this a mere look, so the deadline below is checked on each pass; a child
        // that has ended is reaped here.
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR))
            break;
        // Rounded up: a rest of less than a millisecond is still time left.
        const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
        // The negative pid addresses the whole group, the second kill the child itself. The
        // blocking waitpid that follows reaps it, so no zombie is left behind.
        if (left.count() <= 0) {
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            status = -1;
            break;
        }
        // A pidfd turns readable when the child exits, so poll returns early and the next pass
        // reaps it. Otherwise the loop looks again after 10 ms at most.
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
        } else {
            std::this_thread::sleep_for(std::min(left, milliseconds(10)));
        }
    }
    if (pidfd >= 0)
        ::close(pidfd);
    return status;
}

} // namespace

milliseconds wavDuration(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return milliseconds(-1);
    unsigned char head[12];
    uint32_t byteRate = 0;
    long long dataSize = -1;
    if (std::fread(head, 1, 12, f) == 12 &&
        std::string_view(reinterpret_cast<char*>(head), 4) == "RIFF" &&
        std::string_view(reinterpret_cast<char*>(head + 8), 4) == "WAVE") {
        unsigned char chunk[8];
        // Walks the chunks, each an 8-byte header with id and size, until "data" is found. A "fmt
        // " chunk has to come before it, or the byte rate stays 0 and the result is -1.
        while (dataSize < 0 && std::fread(chunk, 1, 8, f) == 8) {
            const std::string_view id(reinterpret_cast<char*>(chunk), 4);
            const uint32_t size = readLe32(chunk + 4);
            if (id == "fmt " && size >= 16) {
                unsigned char fmt[16];
                if (std::fread(fmt, 1, 16, f) != 16)
                    break;
                // Bytes per second stand at offset 8, after the format tag, the channel count and
                // the sample rate.
                byteRate = readLe32(fmt + 8);
                // Chunk bodies are padded to an even length. Of an 18-byte body 2 bytes are left
                // to skip; of a 17-byte one, 1 byte plus 1 of padding.
                std::fseek(f, static_cast<long>(size - 16 + (size & 1)), SEEK_CUR);
            } else if (id == "data") {
                dataSize = size;
            } else if (std::fseek(f, static_cast<long>(size + (size & 1)), SEEK_CUR) != 0) {
                break;
            }
        }
    }
    std::fclose(f);
    if (byteRate == 0 || dataSize < 0)
        return milliseconds(-1);
    // For example, 88200 bytes at 176400 bytes per second give 500 ms. The long long product has
    // room for the largest 32-bit size times 1000.
    return milliseconds(dataSize * 1000 / byteRate);
}

std::string programFolder() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return workingFolder();
    // readlink writes no terminating zero, so the length comes from its return value.
    std::string path(buf, static_cast<std::size_t>(n));
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? workingFolder() : path.substr(0, slash);
}

std::string soundFolderOf(const std::string& programFolder) {
    const std::string installed = joinPath(programFolder, "../share/vel");
    // The pass sound decides for the whole folder. When neither place has it, the program's own
    // folder is the answer.
    if (!fileExists(joinPath(programFolder, kPassSound)) &&
        fileExists(joinPath(installed, kPassSound)))
        return installed;
    return programFolder;
}

AplaySound::AplaySound() : AplaySound(Config{}) {}

AplaySound::AplaySound(Config config) : config_(std::move(config)) {
    if (config_.soundFolder.empty())
        config_.soundFolder = soundFolderOf(programFolder());
}

// ALSA lists its cards here; a machine without any writes "no soundcards".
bool AplaySound::haveDevice() const {
    std::FILE* f = std::fopen(joinPath(config_.procRoot, "proc/asound/cards").c_str(), "r");
    if (!f)
        return false;
    char line[256];
    bool any = false;
    // One line that is neither blank nor the "no soundcards" notice is enough, and reading stops
    // there.
    while (!any && std::fgets(line, sizeof line, f))
        any = std::string_view(line).find("no soundcards") == std::string_view::npos &&
              std::string_view(line).find_first_not_of(" \t\r\n") != std::string_view::npos;
    std::fclose(f);
    return any;
}

std::string AplaySound::findPlayer() const {
    const std::string& p = config_.player;
    // A player given with a slash is taken as it stands; when it can't be executed, PATH is not
    // tried instead.
    if (p.find('/') != std::string::npos)
        return ::access(p.c_str(), X_OK) == 0 ? p : std::string();
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/bin:/bin";
    while (!dirs.empty()) {
        const auto colon = dirs.find(':');
        const std::string candidate = joinPath(dirs.substr(0, colon), p);
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        // Drops the folder just tried: "/usr/bin:/bin" becomes "/bin", then an empty view that
        // ends the loop.
        dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    }
    return {};
}

SoundResult AplaySound::playFile(const std::string& file) {
    const std::string path =
        file.find('/') == std::string::npos ? joinPath(config_.soundFolder, file) : file;
    const milliseconds length = wavDuration(path);
    if (length.count() < 0)
        return SoundResult::NoFile;
    const std::string player = findPlayer();
    if (player.empty())
        return SoundResult::NoPlayer;
    if (!haveDevice())
        return SoundResult::NoDevice;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The player gets /dev/null for its standard streams, so it neither reads the terminal nor
    // writes into the program's output.
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY,
                                         0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own process group, so a time-out also ends anything it started.
    posix_spawnattr_setpgroup(&attr, 0);
    // The group set above takes effect only with this flag, and waitOrKill() relies on it when it
    // kills by group.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    std::string quiet = "-q";
    char* argv[] = {const_cast<char*>(player.c_str()), quiet.data(),
                    const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = -1;
    // posix_spawn returns the error number itself. No shell is involved, so blanks in the path
    // need no quoting.
    const int err = ::posix_spawn(&pid, player.c_str(), &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (err != 0)
        return SoundResult::Failed;

    // With the default settings a 400 ms sound may take 1400 ms, and a 30 s file is cut off after
    // 11 s and reported as TimedOut.
    const auto deadline = Clock::now() + std::min(length, config_.longest) + config_.margin;
    const int status = waitOrKill(pid, deadline);
    if (status == -1)
        return SoundResult::TimedOut;
    return (WIFEXITED(status) && WEXITSTATUS(status) == 0) ? SoundResult::Played
                                                           : SoundResult::Failed;
}

// Linux has no named system sounds; a "<name>.wav" placed in the sound
// folder stands in, and without one the sound is skipped.
SoundResult AplaySound::playSystemSound(std::string_view name) {
    // The name becomes a file in the sound folder, so "MouseClick" without its WAV file ends as
    // NoFile before any process is started.
    return playFile(std::string(name) + ".wav");
}

SoundResult RecordingSound::playFile(const std::string& file) {
    played.push_back(file);
    return SoundResult::Played;
}

SoundResult RecordingSound::playSystemSound(std::string_view name) {
    played.push_back("system:" + std::string(name));
    return SoundResult::Played;
}

} // namespace vel::platform
