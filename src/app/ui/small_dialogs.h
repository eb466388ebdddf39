#pragma once
// The small dialogs of the main window's menus: the About box, the Base64
// console and the style dialog.
#include <QDialog>
#include <QString>
#include <string>

#include "base/text_device.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QStringListModel;

namespace vel::ui {

class QtMemo;

// "About": program title, version and build date, the ownership notice, the
// maker's name and support contact (each opens the maker's web page), and
// where this copy works: its working folder and log root.
class TDAbout1 : public QDialog {
    Q_OBJECT
  public:
    static constexpr const char* kWebPage = "https://velmora.example/";
    static constexpr const char* kSupport = "support@velmora.example";

    TDAbout1(const QString& caption, QWidget* parent = nullptr);
    void setTexts(const QString& title, const QString& version, const QString& notice);

    QLabel* versionLabel() const { return LabelVersion; }
    QLabel* foldersLabel() const { return LabelFolders; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QLabel* Title = nullptr;
    QLabel* LabelVersion = nullptr;
    QLabel* LabelNotice = nullptr;
    QLabel* LabelName = nullptr;
    QLineEdit* Url3 = nullptr;
    QLabel* LabelFolders = nullptr;
};

// "Base64 Console": decodes a typed packet text and lists its bytes.
class TBase64Console : public QDialog {
    Q_OBJECT
  public:
    static constexpr const char* kInitialText =
        "WS=vqOPBgCaxjQAAEFCIQEAAAACFDADiIAANwAxA3o7APAYApoADgAAFF";

    explicit TBase64Console(QWidget* parent = nullptr);
    ~TBase64Console() override;

    void decodeClick();
    QPlainTextEdit* memo() const { return Memo1; }
    QtMemo* memoBinding() const { return binding_; }
    QLineEdit* edit() const { return Base64; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QPlainTextEdit* Memo1 = nullptr;
    QtMemo* binding_ = nullptr;
    QLineEdit* Base64 = nullptr;
    TTextDevice device_;
    TTerminal terminal_;
};

// "Custom Style": picks one of the style names; the main window stores the
// name and applies it.
class TStyleDialog : public QDialog {
    Q_OBJECT
  public:
    explicit TStyleDialog(QWidget* parent = nullptr);

    // -1 for a name not in the table (nothing changes); else its row.
    int setData(const QString& name);
    QString getData() const;

    QTableView* list() const { return ListView1; }
    QLabel* selectLabel() const { return LabelSelect1; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void rowSelected(int row);

    QStringListModel* model_ = nullptr;
    QTableView* ListView1 = nullptr;
    QLabel* LabelSelect1 = nullptr;
    QString current_;
};

// Applies a style name: Fusion with the name's light or dark palette. False
// for a name that is not in the table (the look stays).
bool applyStyleName(const QString& name);

} // namespace vel::ui
