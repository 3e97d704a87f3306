#pragma once
// The main window on screen: three menu commands side by side and the log view filling the rest.
// It draws what the logic tells it and forwards the operator's commands.

#include <QMainWindow>
#include <functional>

#include "app/MainView.h"

class QAction;
class QPlainTextEdit;

namespace kq {

class MainWindow final : public QMainWindow, public MainView {
    Q_OBJECT
  public:
    explicit MainWindow(QWidget* parent = nullptr);

    // Where each menu command goes when the operator uses it.
    void OnMenu(MenuId menu, std::function<void()> command);

    // MainView
    void ShowCaption(const std::string& caption) override;
    void ShowMenu(MenuId menu, const MenuCommand& command) override;
    void ShowLog(const std::string& text) override;
    std::unique_ptr<ComFrmView> CreateComFrmView(ComFrmEvents& events) override;

  private:
    QAction* action(MenuId menu) const;

    QAction* memFileOpen_;
    QAction* memDownSet_;
    QAction* memDownLoad_;
    QPlainTextEdit* txtMain_;
};

// How many characters at the front of before are gone from after, when after is before with its
// front cut and something added at its end (the log window drops its oldest entry); the whole
// of before when after does not go on from any part of it.
int DroppedFromFront(const QString& before, const QString& after);

// The log's entries end in CR LF and the file-name line holds backspace characters; a text view
// wants plain line feeds and shows a control character as a box, so both are mapped for display.
QString LogDisplayText(const std::string& text);

}  // namespace kq
