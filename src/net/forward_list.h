#pragma once
// The serial-number filter of one forward destination: the numbers listed in
// "tcpfwd<n>.txt" beside the logs, read once on first use and kept for the
// program's life (a list edited in the dialog takes effect at the next start).
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vel {

struct TForwardItem {
    uint32_t serial = 0;
};

class TForwardList {
  public:
    // Tokens hold at most this many digits; further digits are dropped.
    static constexpr std::size_t kMaxDigits = 16;
    // Only numbers above this are taken as serial numbers.
    static constexpr uint32_t kMinSerial = 10000000;

    // Destination 1 to 4; its file is LogRoot/tcpfwd<n>.txt.
    explicit TForwardList(int destination);

    // Loads the list from the file. A file that cannot be read leaves the
    // list as it was and uncounted, so the next lookup tries again.
    void read();
    // Adds one token of digits when it is a serial number.
    void readItem(std::string_view token);
    // The item with that serial number (reading the list first if it has not
    // been read), or none.
    const TForwardItem* find(uint32_t serial);

    std::string path() const;
    std::size_t size() const { return items_.size(); }
    uint32_t reads() const { return reads_; }
    const std::vector<TForwardItem>& items() const { return items_; }

  private:
    int destination_;
    std::vector<TForwardItem> items_;                 // duplicates stay, as listed
    std::unordered_map<uint32_t, std::size_t> index_; // serial -> its first item
    uint32_t reads_ = 0;
};

} // namespace vel
