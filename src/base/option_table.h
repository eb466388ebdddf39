#pragma once
// VEL.INI: the item table that binds every key to the option block, and the
// engine that loads the file over the block and writes it back whole.
#include <cstdint>
#include <string>
#include <vector>

#include "base/inifile.h"
#include "base/options.h"
#include "platform/secret_store.h"

namespace vel {

// Room for the sealed auto-logon password: marker, then base64 of nonce, tag
// and up to 127 characters of password.
inline constexpr int32_t kSealedPassSize = 512;

// The VEL.INI items in file order, ended by kIniEnd. Every item points into
// `o`, except AutoPass, which holds the sealed text in `sealedPass`.
std::vector<IniItem> velIniItems(Options& o, char* sealedPass, int32_t sealedSize);

// The VEL.INI engine over the current option block (options()).
class VelIniFile {
  public:
    explicit VelIniFile(platform::SecretStore store = platform::SecretStore());

    // Loads the file over the block: keys missing from the file keep their
    // values. A sealed AutoPass is unsealed; a plain one from an older file is
    // taken as it is. 0 when read, 1 when the file could not be opened.
    int load(const std::string& path);

    // Writes every key, AutoPass sealed. 0 when written, 1 on failure (the old
    // file is then left as it was).
    int write(const std::string& path);

    TIniFile1& engine() { return ini_; }
    // Why the last load failed (errno value; ENOENT: no file yet), 0 after a
    // load that read the file.
    int loadError() const { return ini_.loadError(); }

  private:
    void bind();
    void takePassword();
    void sealPassword();

    TIniFile1 ini_;
    platform::SecretStore store_;
    std::vector<IniItem> items_;
    char sealedPass_[kSealedPassSize] = "";
};

} // namespace vel
