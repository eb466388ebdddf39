/*
 * Text from successful polls piles up here under one mutex until the other thread swaps it all
 * out. put() appends through appendWholeLines(), which bounds each text and reports what it left
 * out. take() empties the texts and resets the poll count under the same lock, so the count it
 * returns belongs to the texts it returns.
 */
#include "net/gateway_handover.h"

namespace vel {
namespace {
bool isLineEnd(char c) {
    // Tab and NUL count as line ends too. The cast keeps bytes from 0x80 up, negative where char
    // is signed, from passing as one.
    return static_cast<unsigned char>(c) < 0x20;
}
} // namespace

std::size_t appendWholeLines(std::string& text, std::string_view add, std::size_t cap) {
    if (add.empty())
        return 0;
    if (!text.empty() && !isLineEnd(text.back()) && text.size() < cap)
        text += '\n';
    // The separator already counts: with a cap of 10, 6 characters without a line end become 7 and
    // leave room for 3.
    const std::size_t room = cap > text.size() ? cap - text.size() : 0;
    if (add.size() <= room) {
        text.append(add);
        return 0;
    }
    // The longest run of whole lines that fits: up to and including the last
    // line end within the room.
    std::size_t keep = 0;
    // The addition is longer than the room here, so add[i] stays in range. Without a line end in
    // that range keep stays 0 and the whole addition is dropped.
    for (std::size_t i = 0; i < room; ++i)
        if (isLineEnd(add[i]))
            keep = i + 1;
    text.append(add.substr(0, keep));
    return add.size() - keep;
}

void GatewayHandover::put(std::string_view connection, std::string_view zigbee,
                          std::string_view server) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Only the latest connection text matters, so it is replaced while the other two accumulate.
    connection_.assign(connection);
    dropped_ += appendWholeLines(zigbee_, zigbee, kTextCap);
    dropped_ += appendWholeLines(server_, server, kTextCap);
    ++untaken_;
}

GatewayTake GatewayHandover::take() {
    GatewayTake t;
    const std::lock_guard<std::mutex> lock(mutex_);
    if (untaken_ == 0)
        return t;
    // Swapping with the empty strings of t both hands over the texts and clears the members,
    // without copying while the lock is held.
    t.zigbee.swap(zigbee_);
    t.server.swap(server_);
    t.connection.swap(connection_);
    t.polls = untaken_;
    untaken_ = 0;
    return t;
}

uint64_t GatewayHandover::dropped() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
}

} // namespace vel
