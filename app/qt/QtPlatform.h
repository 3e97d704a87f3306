#pragma once
// The Qt side of the platform interfaces: timers, the blocking pause, the message box and the
// file-open dialog.

#include <QObject>
#include <QTimer>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "app/Dialogs.h"
#include "engine/Pause.h"
#include "engine/TickTimers.h"

class QWidget;

namespace kq {

// Three precise timers, so ticks do not drift from the 100 ms the protocols count in. Each
// timeout calls the tick procedure it was given, and the next tick comes one whole interval
// after that procedure has returned.
class QtTickTimers final : public TickTimers {
  public:
    QtTickTimers();
    void OnTick(TickTimer timer, std::function<void()> tick) override;

    void SetEnabled(TickTimer timer, bool enabled) override;
    bool Enabled(TickTimer timer) const override;
    void SetInterval(TickTimer timer, int milliseconds) override;

  private:
    QTimer& timer(TickTimer which) { return timers_[static_cast<int>(which)]; }
    const QTimer& timer(TickTimer which) const { return timers_[static_cast<int>(which)]; }
    std::array<QTimer, 3> timers_;
};

// Blocks the one thread. The window is painted first so that the line logged before the pause
// is on screen while the operator waits; no tick or command runs until it returns.
class QtPause final : public Pause {
  public:
    explicit QtPause(QWidget* window) : window_(window) {}
    void Sleep(int milliseconds) override;

  private:
    QWidget* window_;
};

class QtMessageBox final : public MessageBox {
  public:
    explicit QtMessageBox(QWidget* parent) : parent_(parent) {}
    void Show(const std::string& text) override;

  private:
    QWidget* parent_;
};

class QtFileDialog final : public FileDialog {
  public:
    explicit QtFileDialog(QWidget* parent) : parent_(parent) {}
    std::string ShowOpen(const std::string& title, const std::vector<std::string>& fileTypes,
                         const std::string& initialLocation) override;
    // The next ShowOpen returns path without showing the dialog (a test hook of the program).
    void AnswerNextWith(std::string path) { nextAnswer_ = std::move(path); }

  private:
    QWidget* parent_;
    std::optional<std::string> nextAnswer_;
};

}  // namespace kq
