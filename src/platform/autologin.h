#pragma once
// Automatic log-in of a user at the display manager, in place of the Windows
// log-on user name. The display manager is the one Debian names in
// /etc/X11/default-display-manager, else the first whose configuration
// folder exists:
//   LightDM: /etc/lightdm/lightdm.conf.d/50-vel-autologin.conf
//            "[Seat:*]" "autologin-user=NAME"
//   SDDM:    /etc/sddm.conf.d/50-vel-autologin.conf  "[Autologin]" "User=NAME"
//   GDM:     /etc/gdm3/daemon.conf, section [daemon]:
//            "AutomaticLoginEnable=true" "AutomaticLogin=NAME"
// An empty name turns automatic log-in off (our drop-in file is removed, or
// GDM's switch set to false). Only a name of the safe POSIX form is written,
// so no input can change which file is written or add lines to it. The
// password is never taken: display managers log in without one.
#include <string>
#include <string_view>
#include <vector>

namespace vel::platform {

enum class DisplayManager { None, LightDM, GDM, SDDM };

class AutoLogin {
  public:
    // root: the folder that stands for "/" (tests use a scratch folder).
    explicit AutoLogin(std::string root = "/");

    struct Result {
        int open = 0;  // 0 or the errno of preparing the file's folder or reading it
        int write = 0; // 0 or the errno of writing (or removing) the file
        DisplayManager manager = DisplayManager::None;
        std::string path; // the file written, as the system sees it
    };

    DisplayManager detect() const;
    Result writeUser(const std::string& user) const;

    // Lower-case letters, digits, "_" and "-", not starting with a digit or
    // "-", at most 32 characters; "" (turn off) is accepted too.
    static bool validUserName(std::string_view name);

    // What a person needs to read beside the result codes: the file, and why
    // it failed ("needs root", a bad name, no display manager).
    static std::vector<std::string> notes(const Result& result);

  private:
    std::string under(std::string_view systemPath) const;

    std::string root_;
};

// Sets (or with an empty user, switches off) automatic log-in in the text of
// a GDM daemon.conf, leaving every other line as it was.
std::string gdmDaemonConf(std::string_view text, std::string_view user);

} // namespace vel::platform
