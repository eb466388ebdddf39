#pragma once
// Per-user protection of secrets kept in settings files (the auto-logon
// password). A secret is sealed with XSalsa20-Poly1305 under a random key held
// in a key file that only the user can read; the sealed text is a marker
// followed by URL-safe base64 of nonce and box, safe to store in an INI value.
#include <optional>
#include <string>
#include <string_view>

namespace vel::platform {

class SecretStore {
  public:
    // Marks a sealed value; anything without it is plain text from an older file.
    static constexpr std::string_view kMarker = "vel-sbx1:";

    // keyPath "" means the default key file of this user.
    explicit SecretStore(std::string keyPath = {});

    // $XDG_CONFIG_HOME/vel/secret.key, else ~/.config/vel/secret.key.
    static std::string defaultKeyPath();
    const std::string& keyPath() const { return keyPath_; }

    static bool isSealed(std::string_view text);

    // The sealed form of plain; creates the key file (0600, in a 0700 folder)
    // when it is missing. Empty when no key could be had (see error()).
    std::optional<std::string> seal(std::string_view plain) const;

    // The plain text of a sealed value; empty when it is not sealed, the key
    // file is missing or unusable, or the value does not authenticate.
    std::optional<std::string> open(std::string_view sealed) const;

    // Why the last seal or open failed; never holds any part of a secret.
    const std::string& error() const { return error_; }

  private:
    std::string keyPath_;
    mutable std::string error_;
};

} // namespace vel::platform
