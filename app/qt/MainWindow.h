#pragma once
// The main window on screen: three menu commands side by side, the log view filling the rest
// but for the status area below it. It draws what the logic tells it and forwards the operator's
// commands.

#include <QMainWindow>
#include <QTimer>
#include <array>
#include <functional>

#include "app/MainView.h"

class QAction;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QToolButton;

namespace kq {

// The window's commands beyond the three menu commands.
enum class WindowCommand {
    StartKey,       // F5
    StopKey,        // Esc
    SaveLogAs,      // the log's context menu
    OpenLogFolder,  // the log's context menu
    About,          // the log's context menu and the status area's button
    RedrawStatus,   // the status area's own timer, while a download runs
};
inline constexpr int kWindowCommandCount = 6;

class MainWindow final : public QMainWindow, public MainView {
    Q_OBJECT
  public:
    explicit MainWindow(QWidget* parent = nullptr);

    // Where each menu command goes when the operator uses it.
    void OnMenu(MenuId menu, std::function<void()> command);
    // Where each of the window's other commands goes.
    void OnCommand(WindowCommand which, std::function<void()> command);

    // MainView
    void ShowCaption(const std::string& caption) override;
    void ShowMenu(MenuId menu, const MenuCommand& command) override;
    void ShowLog(const std::string& text) override;
    void ShowStatus(const StatusView& status) override;
    void ShowWindowTexts(const WindowTexts& texts) override;
    bool OpenFolder(const std::string& path) override;
    std::unique_ptr<ComFrmView> CreateComFrmView(ComFrmEvents& events) override;

  private:
    QAction* action(MenuId menu) const;
    QWidget* CreateStatusArea();
    void ShowLogMenu(const QPoint& at);
    void Run(WindowCommand which) const;

    QAction* memFileOpen_;
    QAction* memDownSet_;
    QAction* memDownLoad_;
    QPlainTextEdit* txtMain_;

    QLabel* statusPhase_;
    QLabel* statusBlocks_;
    QLabel* statusWait_;
    QLabel* statusElapsed_;
    QLabel* statusTimeLeft_;
    QProgressBar* statusProgress_;
    QLabel* statusHint_;
    QLabel* statusWarning_;
    QToolButton* aboutButton_;
    QTimer statusTimer_;

    QAction* copyAction_;
    QAction* selectAllAction_;
    QAction* saveLogAction_;
    QAction* openLogFolderAction_;
    QAction* aboutAction_;

    std::array<std::function<void()>, kWindowCommandCount> commands_;
};

// How many characters at the front of before are gone from after, when after is before with its
// front cut and something added at its end (the log window drops its oldest entry); the whole
// of before when after does not go on from any part of it.
int DroppedFromFront(const QString& before, const QString& after);

// The log's entries end in CR LF and the file-name line holds backspace characters; a text view
// wants plain line feeds and shows a control character as a box, so both are mapped for display.
QString LogDisplayText(const std::string& text);

}  // namespace kq
