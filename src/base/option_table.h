#pragma once
// VEL.INI: the item table that binds every key to the option block, and the
// engine that loads the file over the block and writes it back whole.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/inifile.h"
#include "base/options.h"
#include "platform/secret_store.h"

namespace vel {

// Room for a sealed password: marker, then base64 of nonce, tag and up to
// 127 characters of password.
inline constexpr int32_t kSealedPassSize = 512;

// Where the passwords' sealed texts are read into and written from: the
// option block holds them only in the clear.
struct SealedSlots {
    char* autoPass = nullptr;     // [AutoAdmin] AutoPass
    char* mqttPassword = nullptr; // [MQTT] Password
    int32_t size = kSealedPassSize;
};

// The VEL.INI items in file order, ended by kIniEnd. Every item points into
// `o`, except the passwords, which hold their sealed texts in `sealed`.
std::vector<IniItem> velIniItems(Options& o, const SealedSlots& sealed);

// The accepted values of a number option, both ends included.
struct NumberRange {
    uint32_t low = 0;
    uint32_t high = 0;
};

// The range of the number option stored at `variable` in `o`.
NumberRange numberRangeOf(const Options& o, const void* variable);

// The VEL.INI engine: the INI engine's reading rules, plus a check of every
// number and flag read. A value that is no number, lies outside its option's
// range, or is no flag word is replaced by the option's default, and key,
// value read and value used are said once.
class CheckedIniFile : public TIniFile1 {
  public:
    void check(const std::vector<IniItem>* items) { items_ = items; }

  protected:
    void onKeyValue(const char* section, const char* key, const char* value) override;

  private:
    const std::vector<IniItem>* items_ = nullptr;
};

// The VEL.INI engine over the current option block (options()).
class VelIniFile {
  public:
    explicit VelIniFile(platform::SecretStore store = platform::SecretStore());

    // Loads the file over the block: keys missing from the file keep their
    // values. A sealed password is unsealed; a plain one from an older file is
    // taken as it is. 0 when read, 1 when the file could not be opened.
    int load(const std::string& path);

    // Writes every key, the passwords sealed. 0 when written, 1 on failure (the old
    // file is then left as it was).
    int write(const std::string& path);

    // The same, skipped when no option changed since this engine's last
    // write (`written` tells which).
    int writeIfChanged(const std::string& path, bool& written);

    TIniFile1& engine() { return ini_; }
    // Why the last load failed (errno value; ENOENT: no file yet), 0 after a
    // load that read the file.
    int loadError() const { return ini_.loadError(); }

  private:
    using Fingerprint = std::array<unsigned char, 32>;
    // A hash of the options as they would be written, the password in its
    // plain form (the sealed form differs on every save).
    Fingerprint fingerprint();

    // One password kept sealed in the file and in the clear in the block.
    struct Secret {
        const char* name; // "AutoAdmin/AutoPass": for messages
        char (Options::*plain)[128];
        char sealed[kSealedPassSize] = "";
        // A sealed text that could not be opened (key gone or unreadable):
        // written back as it was, not as an empty password.
        std::string kept;
    };

    void bind();
    void takePassword(Secret& s);
    void sealPassword(Secret& s);
    void wipeSealed();

    CheckedIniFile ini_;
    platform::SecretStore store_;
    Fingerprint written_{};
    std::vector<IniItem> items_;
    Secret secrets_[2] = {{"AutoAdmin/AutoPass", &Options::autoPass},
                          {"MQTT/Password", &Options::mqttPassword}};
};

} // namespace vel
