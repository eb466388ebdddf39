#pragma once
// An IP site gateway: connects to VEL's listening port and streams the
// site's lines in the gateway's form ("WS=" base64 without a CRC; "WZ="
// base64 with the CRC last, after any ",S=" suffix), and takes VEL's
// commands in the gateway framing (CR, two hexadecimal digits of the length,
// "00000000", "01", the line, its CRC-8 in two digits, CR), answering VID
// reads and writes for the inverters it plays. ZNet frames do not travel
// over a gateway and are left out. A dropped connection is made again.
#include <cstdint>
#include <string>

#include "transport.h"
#include "vid_answers.h"

namespace velsim {

// "HOST:PORT" with a dotted IPv4 host; false when it is not that. Port 0
// ("any free port") only where a listener asks for it.
bool parseHostPort(const std::string& text, std::string& host, uint16_t& port,
                   bool portZeroAllowed = false);

// A radio line in the gateway's form; empty for what a gateway does not
// carry (frames, noise).
std::string gatewayLine(const Bytes& radioChunk);

// Lines taken out of VEL's framed commands, checked.
class GatewayFrames {
  public:
    // Feeds bytes; calls out(line) for each good frame.
    template <typename F> void feed(const uint8_t* bytes, std::size_t n, F&& out) {
        for (std::size_t i = 0; i < n; ++i) {
            const char c = static_cast<char>(bytes[i]);
            if (c == '\r') {
                if (!buf_.empty()) {
                    std::string line;
                    if (unframe(buf_, line))
                        out(line);
                    else
                        ++bad_;
                }
                buf_.clear();
            } else if (buf_.size() < 256) {
                buf_ += c;
            }
        }
    }
    uint64_t bad() const { return bad_; }
    // The line inside one frame's text between its CRs.
    static bool unframe(const std::string& framed, std::string& line);

  private:
    std::string buf_;
    uint64_t bad_ = 0;
};

class GatewayTransport : public Transport {
  public:
    GatewayTransport(std::string host, uint16_t port, std::string from, const Site& site);
    ~GatewayTransport() override;
    bool plugIn(std::string& error) override;
    void unplug() override;
    bool put(const Bytes& chunk) override;
    void wait(double seconds, HostInput& input, double now) override;

    uint64_t linesSent() const { return linesSent_; }
    uint64_t commands() const { return commands_; }
    const VidAnswers& answers() const { return answers_; }

  private:
    bool connectNow(std::string& error);
    bool sendAll(const std::string& bytes);

    std::string host_;
    uint16_t port_;
    std::string from_;
    int fd_ = -1;
    double retryAt_ = 0;
    double lastNow_ = 0;
    VidAnswers answers_;
    GatewayFrames frames_;
    uint64_t linesSent_ = 0;
    uint64_t commands_ = 0;
};

} // namespace velsim
