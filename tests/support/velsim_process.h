#pragma once
// velsim as a child process on a pseudo-terminal, and that terminal as the
// radio port the PAN server reads, for end-to-end tests of the transfers.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/serial_device.h"
#include "serial/radio_port.h"

namespace vel::test {

using namespace std::chrono_literals;

inline std::string velsimPath() {
    const auto exe = std::filesystem::read_symlink("/proc/self/exe");
    return (exe.parent_path().parent_path() / "tools" / "velsim").string();
}

// velsim started with a pipe on its standard output, stopped (SIGTERM) when
// the test is done with it.
class Simulator {
  public:
    explicit Simulator(std::vector<std::string> args) {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out_ = ::fdopen(fds[0], "r");
    }
    ~Simulator() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        if (out_)
            std::fclose(out_);
    }
    // The first line it prints: its terminal's path.
    std::string firstLine() {
        char line[256] = {};
        if (!out_ || !std::fgets(line, sizeof line, out_))
            return {};
        std::string s = line;
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
            s.pop_back();
        return s;
    }

  private:
    pid_t pid_ = -1;
    std::FILE* out_ = nullptr;
};

class DevicePort : public RadioPort {
  public:
    explicit DevicePort(platform::SerialDevice& d) : d_(d) {}
    bool isOpen() const override { return d_.isOpen(); }
    int read(uint8_t* buf, int max) override { return d_.read(buf, max); }
    int write(const uint8_t* buf, int count) override {
        int done = 0;
        for (int tries = 0; done < count && tries < 1000; ++tries) {
            const int n = d_.write(buf + done, count - done);
            if (n > 0)
                done += n;
            else
                std::this_thread::sleep_for(1ms);
        }
        return done;
    }

  private:
    platform::SerialDevice& d_;
};

} // namespace vel::test
