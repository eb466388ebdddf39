// The network key list beside VEL.INI: plain and sealed lines, a key of the
// wrong length said without showing it, a missing file.
#include <gtest/gtest.h>

#include <filesystem>

#include "consoles/network_keys.h"
#include "platform/secret_store.h"
#include "support/files.h"

namespace vel {
namespace {

TEST(NetworkKeys, PlainAndSealedLinesFillTheFiveEntries) {
    const auto dir = std::filesystem::path(::testing::TempDir()) / "netkeys_test";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string keyFile = (dir / "secret.key").string();
    const platform::SecretStore store(keyFile);
    const auto sealed = store.seal("MIRABEL-DUNOK-37");
    ASSERT_TRUE(sealed) << store.error();
    const auto path = dir / "NetworkKeys.txt";
    test::writeFile(path, "QWIMBO-TRELKA-XZ\r\n" + *sealed + "\nTOO-SHORT\n\nvel-sbx1:garbage\n");

    const NetworkKeys k = loadNetworkKeys(path.string(), keyFile);
    ASSERT_EQ(k.keys.size(), 5u);
    EXPECT_EQ(k.keys[0], "QWIMBO-TRELKA-XZ");
    EXPECT_EQ(k.keys[1], "MIRABEL-DUNOK-37");
    EXPECT_EQ(k.keys[2], "TOO-SHORT"); // kept; the console refuses to send it
    EXPECT_EQ(k.keys[3], "");
    EXPECT_EQ(k.keys[4], "");
    ASSERT_EQ(k.problems.size(), 2u);
    EXPECT_NE(k.problems[0].find("network key 2 is not 16 characters"), std::string::npos);
    EXPECT_NE(k.problems[1].find("network key 4 cannot be unsealed"), std::string::npos);
    for (const auto& p : k.problems)
        EXPECT_EQ(p.find("TOO-SHORT"), std::string::npos) << p;

    const NetworkKeys none = loadNetworkKeys((dir / "missing.txt").string(), keyFile);
    EXPECT_EQ(none.keys, std::vector<std::string>(5));
    EXPECT_TRUE(none.problems.empty());
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace vel
