#pragma once
// The dialogs' links bound to the real facilities: the radio's TComPort and
// the platform's auto-login setting. The main window creates these and hands
// them to the dialogs.
#include "app/config_links.h"
#include "platform/autologin.h"

namespace vel {

class TComPort;

class ComPortLink : public ConfigPort {
  public:
    explicit ComPortLink(TComPort& port) : port_(port) {}
    void setFixedPort(int port) override;
    void setNameOptions(bool shortNames, bool longNames) override;
    int setBaud(int baud) override;
    void scanReport(LineSink& out, bool namesOnly) override;
    void debugStep(LineSink& out) override;
    void setVerifyDebug(bool on) override;

  private:
    TComPort& port_;
};

class AutoLoginLink : public AutoLoginWriter {
  public:
    explicit AutoLoginLink(platform::AutoLogin login = platform::AutoLogin())
        : login_(std::move(login)) {}
    Result writeUser(const std::string& user) override;

  private:
    platform::AutoLogin login_;
};

} // namespace vel
