#pragma once
// The installation's five network key texts, kept beside VEL.INI in
// "NetworkKeys.txt": entry n on line n + 1. A line may hold the key sealed
// for this user (platform::SecretStore) instead of the plain text; the keys
// themselves are never written to any log.
#include <string>
#include <vector>

namespace vel {

inline constexpr const char* kNetworkKeysFile = "NetworkKeys.txt";

struct NetworkKeys {
    std::vector<std::string> keys; // always five entries, "" where none is set
    // What went wrong, one line per entry, without any part of a key.
    std::vector<std::string> problems;
};

// A missing file gives five empty entries and no problem. keyPath "" uses
// the user's default key file for sealed lines.
NetworkKeys loadNetworkKeys(const std::string& path, const std::string& keyPath = {});

} // namespace vel
