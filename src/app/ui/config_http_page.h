#pragma once
// The "HTTP" page of the configuration dialog: the local endpoint's switch,
// address, port and allowed peers ([HTTP] in VEL.INI). The program picks a
// change up within a second of OK.
#include <QWidget>

#include "base/options.h"

class QCheckBox;
class QLineEdit;

namespace vel::ui {

class HttpSettingsPage : public QWidget {
    Q_OBJECT
  public:
    explicit HttpSettingsPage(QWidget* parent = nullptr);
    void load(const Options& o);
    void store(Options& o) const;

  private:
    QCheckBox* http_enable = nullptr;
    QLineEdit* http_address = nullptr;
    QLineEdit* http_port = nullptr;
    QLineEdit* http_allow = nullptr;
};

} // namespace vel::ui
