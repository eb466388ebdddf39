/*
 * Loads a text file of serial numbers and looks numbers up in it. find() calls read() until one
 * load has succeeded; read() cuts the bytes into digit tokens, and readItem() turns each into a
 * number, appends it to items_ and notes its position in index_. Nothing here locks, so calls must
 * not overlap between threads.
 */
#include "net/forward_list.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "base/debug.h"
#include "base/logfiles.h"
#include "base/options.h"
#include "base/text.h"
#include "platform/paths.h"

namespace vel {
namespace {
bool fwdDebug() {
    return options().panServerDebug != 0;
}
} // namespace

TForwardList::TForwardList(int destination) : destination_(destination) {}

std::string TForwardList::path() const {
    return platform::joinPath(logRoot(), strf("tcpfwd%d.txt", destination_));
}

void TForwardList::read() {
    const std::string file = path();
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        const int err = errno;
        VEL_DEBUG(fwdDebug(), "Can't open %s", file.c_str());
        VEL_DEBUG(fwdDebug(), "OS reports %s", std::strerror(err));
        return;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        VEL_DEBUG(fwdDebug(), "Can't seek %s", file.c_str());
        VEL_DEBUG(fwdDebug(), "OS reports %s", std::strerror(errno));
        return;
    }
    VEL_DEBUG(fwdDebug(), "read: %zu bytes OK %s", bytes.size(), file.c_str());
    // Cleared only once the whole file is in memory, so a failed read keeps the previous list.
    items_.clear();
    index_.clear();
    std::string token;
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20) {
            if (!token.empty())
                readItem(token);
            token.clear();
        } else if (c >= '0' && c <= '9') {
            if (token.size() < kMaxDigits)
                token += ch;
        }
        // Anything else (blanks, "-" inside 1234-5678) is skipped and does
        // not end the token.
    }
    // A last number without a line end counts too: editors often leave the
    // final line unended.
    if (!token.empty())
        readItem(token);
    // An empty file counts as read as well, so find() does not open it again.
    ++reads_;
}

void TForwardList::readItem(std::string_view token) {
    // Decimal always: a serial number written with a leading zero is still
    // the same serial number, not an octal one.
    uint64_t value = 0;
    for (char c : token) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // 9999999999 ends up as 4294967295. Because value was at most UINT32_MAX before the
        // multiplication, 64 bits always hold the product.
        if (value > UINT32_MAX) {
            value = UINT32_MAX;
            break;
        }
    }
    const auto serial = static_cast<uint32_t>(value);
    const std::string text(token);
    VEL_DEBUG(fwdDebug(), "readItem=%s [%u]", text.c_str(), serial);
    if (serial > kMinSerial) {
        // emplace keeps an existing entry, so a repeated serial still leads to its first item;
        // size() is taken before the push and is therefore the new item's position.
        index_.emplace(serial, items_.size());
        items_.push_back({serial});
        VEL_DEBUG(fwdDebug(), "add=%s [%u]", text.c_str(), serial);
    }
    VEL_DEBUG(fwdDebug(), "Total Item=%zu", items_.size());
}

const TForwardItem* TForwardList::find(uint32_t serial) {
    if (reads_ == 0) {
        VEL_DEBUG(fwdDebug(), "First read()");
        read();
    }
    VEL_DEBUG(fwdDebug(), "Find() %u size=%zu", serial, items_.size());
    const auto at = index_.find(serial);
    if (at == index_.end())
        return nullptr;
    VEL_DEBUG(fwdDebug(), "Found %u", serial);
    // The pointer holds only until items_ next changes, through read() or readItem().
    return &items_[at->second];
}

} // namespace vel
