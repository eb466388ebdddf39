#pragma once
// What the poll thread hands to the main thread: the radio lines and server
// messages of the polls not yet taken, and the last poll's connection text.
// One lock guards all of it, so the main thread never takes a text while the
// poll thread is half-way through appending to it.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace vel {

// Appends to a text that may hold at most `cap` characters. What fits goes
// in whole; when the addition does not fit, only its complete lines that fit
// are appended, so a line is never cut in two. A text that does not end in a
// line end gets one before the addition, so the last line of one poll does
// not run into the first of the next. Returns the characters dropped.
std::size_t appendWholeLines(std::string& text, std::string_view add, std::size_t cap);

struct GatewayTake {
    std::string zigbee;
    std::string server;
    std::string connection;
    uint32_t polls = 0; // successful polls in this take (0: nothing new)
};

class GatewayHandover {
  public:
    static constexpr std::size_t kTextCap = 4095;

    // Poll thread: one successful poll.
    void put(std::string_view connection, std::string_view zigbee, std::string_view server);
    // Main thread: everything since the last take, emptied here.
    GatewayTake take();
    // Characters dropped because a text was full.
    uint64_t dropped() const;

  private:
    mutable std::mutex mutex_;
    std::string zigbee_;
    std::string server_;
    std::string connection_;
    uint32_t untaken_ = 0;
    uint64_t dropped_ = 0;
};

} // namespace vel
