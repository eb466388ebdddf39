/*
 * Reads the key file line by line into numbered entries, opening sealed lines through the secret
 * store and collecting a message for each entry that has trouble.
 */
#include "consoles/network_keys.h"

#include <fstream>

#include "platform/secret_store.h"

namespace vel {
namespace {
constexpr std::size_t kEntries = 5;
constexpr std::size_t kKeyLength = 16;
} // namespace

NetworkKeys loadNetworkKeys(const std::string& path, const std::string& keyPath) {
    NetworkKeys out;
    out.keys.assign(kEntries, std::string());
    std::ifstream in(path);
    if (!in)
        return out;
    const platform::SecretStore store(keyPath);
    std::string line;
    for (std::size_t n = 0; n < kEntries && std::getline(in, line); ++n) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        if (platform::SecretStore::isSealed(line)) {
            const auto plain = store.open(line);
            if (!plain) {
                out.problems.push_back("network key " + std::to_string(n) +
                                       " cannot be unsealed: " + store.error());
                // The entry stays empty, and n still advances, so later keys keep their own
                // numbers.
                continue;
            }
            line = *plain;
        }
        // An empty line is simply an unset entry. A key of another length is reported but still
        // stored.
        if (!line.empty() && line.size() != kKeyLength)
            out.problems.push_back("network key " + std::to_string(n) +
                                   " is not 16 characters long");
        out.keys[n] = line;
    }
    return out;
}

} // namespace vel
