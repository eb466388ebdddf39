/*
 * Seals and opens secrets with a key file in a throwaway folder, and checks how the default key
 * path is chosen. The fixture tests seal first, which brings the key into being, then open the
 * result through the same store or through a second one on the same path. Refusals are provoked by
 * altering the sealed text, the key path or the key's mode. The path test changes process-wide
 * environment variables and puts them back at its end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/secret_store.h"

namespace {

namespace fs = std::filesystem;
using vel::platform::SecretStore;

struct SecretFixture : ::testing::Test {
    std::string dir;
    std::string key;
    void SetUp() override {
        char tmpl[] = "/tmp/vel-key-XXXXXX";
        dir = ::mkdtemp(tmpl);
        // Neither conf nor conf/vel is made here, so the first seal has to create the folders as
        // well as the key.
        key = dir + "/conf/vel/secret.key";
    }
    void TearDown() override { fs::remove_all(dir); }
    static unsigned mode(const std::string& p) {
        struct stat st {};
        ::stat(p.c_str(), &st);
        // Masks off the file type so the result compares directly with values such as 0600. If
        // stat fails, st stays zeroed and the mode reads as 0.
        return st.st_mode & 0777;
    }
};

TEST_F(SecretFixture, SealCreatesPrivateKeyAndOpensBack) {
    SecretStore store(key);
    const auto a = store.seal("pass word;\"x\"");
    const auto b = store.seal("pass word;\"x\"");
    ASSERT_TRUE(a && b) << store.error();
    EXPECT_NE(*a, *b) << "every seal takes a fresh nonce";
    EXPECT_TRUE(a->starts_with("vel-sbx1:"));
    // The search starts at 9, the length of "vel-sbx1:", because the colon is not in the permitted
    // set.
    EXPECT_EQ(
        a->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", 9),
        std::string::npos)
        << "sealed text must survive an INI value: " << *a;
    EXPECT_EQ(mode(key), 0600u);
    EXPECT_EQ(mode(dir + "/conf/vel"), 0700u);
    EXPECT_EQ(fs::file_size(key), 32u);
    EXPECT_EQ(store.open(*a), std::optional<std::string>("pass word;\"x\""));
    // A new store on the same path can only open this by reading the key back from the file.
    EXPECT_EQ(SecretStore(key).open(*b), std::optional<std::string>("pass word;\"x\""));
    EXPECT_EQ(store.open(*store.seal("")), std::optional<std::string>(""));
}

TEST_F(SecretFixture, OpenRefusesWhatItCannotTrust) {
    SecretStore store(key);
    const std::string good = *store.seal("pw-Zq9");
    std::string flipped = good;
    // Picks a letter that differs from the one present, so the text really changes whatever the
    // nonce produced.
    flipped[30] = flipped[30] == 'A' ? 'B' : 'A';
    const struct {
        const char* what;
        std::string text;
    } cases[] = {{"not sealed", "pw-Zq9"},
                 {"tampered", flipped},
                 {"truncated", good.substr(0, good.size() - 4)},
                 {"too short", "vel-sbx1:AAAA"},
                 {"not base64", good + "="}};
    for (const auto& c : cases) {
        EXPECT_FALSE(store.open(c.text)) << c.what;
        // The first case passes the password itself, so an error message that quoted its input
        // would show up here.
        EXPECT_EQ(store.error().find("pw-Zq9"), std::string::npos) << c.what;
    }
    EXPECT_FALSE(SecretStore(dir + "/other.key").open(good)) << "missing key is not created";
    EXPECT_FALSE(fs::exists(dir + "/other.key"));

    ::chmod(key.c_str(), 0644);
    EXPECT_FALSE(store.open(good)) << "a key others can read is not used";
    EXPECT_NE(store.error().find("open to other users"), std::string::npos) << store.error();
}

TEST(SecretStorePath, FollowsXdgConfigHomeElseHome) {
    const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
    const char* oldHome = std::getenv("HOME");
    const std::string savedXdg = oldXdg ? oldXdg : "", savedHome = oldHome ? oldHome : "";
    ::setenv("XDG_CONFIG_HOME", "/x/cfg", 1);
    ::setenv("HOME", "/home/u", 1);
    EXPECT_EQ(SecretStore::defaultKeyPath(), "/x/cfg/vel/secret.key");
    EXPECT_EQ(SecretStore().keyPath(), "/x/cfg/vel/secret.key");
    ::setenv("XDG_CONFIG_HOME", "relative", 1); // not absolute: ignored
    EXPECT_EQ(SecretStore::defaultKeyPath(), "/home/u/.config/vel/secret.key");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(SecretStore::defaultKeyPath(), "/home/u/.config/vel/secret.key");
    // The old pointer is only tested for null by now; the value comes from the copy taken before
    // setenv could invalidate it. A variable that was set but empty is thus restored as empty, not
    // removed.
    oldXdg ? ::setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1) : ::unsetenv("XDG_CONFIG_HOME");
    oldHome ? ::setenv("HOME", savedHome.c_str(), 1) : ::unsetenv("HOME");
}

} // namespace
