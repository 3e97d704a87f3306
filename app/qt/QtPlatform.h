#pragma once
// The Qt side of the platform interfaces: timers, the pause, the message box and the file
// dialogs.

#include <QObject>
#include <QTimer>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "app/Dialogs.h"
#include "engine/Clock.h"
#include "engine/Pause.h"
#include "engine/TickTimers.h"
#include "platform/TickGrid.h"

class QWidget;

namespace kq {

// The three tick timers on the monotonic clock, each on its own grid (TickGrid): the k-th tick
// after a timer was enabled is due k intervals later, however long the ticks before it took, so
// a download keeps to its schedule instead of drifting behind it by the time each tick runs.
// - a timer enabled, or given a new interval while enabled, starts a new grid then; enabling a
//   timer that is enabled already changes nothing;
// - a timer disabled inside its own tick does not fire again;
// - a tick that runs late is one tick: grid points missed meanwhile are not caught up;
// - during a pause no tick fires, and when it ends every enabled timer starts a new grid, so the
//   next tick comes one whole interval after the pause: a tick right after a pause must not
//   find a reply only half arrived.
// Each timer is a precise single-shot QTimer aimed at its next grid point.
class QtTickTimers final : public TickTimers {
  public:
    explicit QtTickTimers(const Clock& clock);
    void OnTick(TickTimer timer, std::function<void()> tick) override;

    void SetEnabled(TickTimer timer, bool enabled) override;
    bool Enabled(TickTimer timer) const override;
    void SetInterval(TickTimer timer, int milliseconds) override;

    // A pause begins: no tick fires until PauseEnded.
    void HoldForPause();
    // The pause is over: every enabled timer starts a new grid now.
    void PauseEnded();

  private:
    struct Timer {
        QTimer shot;
        int intervalMs = 100;
        std::optional<TickGrid> grid;  // set while enabled
        std::function<void()> tick;
    };
    Timer& Get(TickTimer which) { return timers_[static_cast<int>(which)]; }
    const Timer& Get(TickTimer which) const { return timers_[static_cast<int>(which)]; }
    void StartGrid(Timer& t);
    void Aim(Timer& t);
    void Fire(Timer& t);

    const Clock& clock_;
    std::array<Timer, 3> timers_;
    bool held_ = false;
};

// The protocol's pauses (200 ms after the ID check, 3000 ms after the erase command) hold back
// the download, not the window: the event loop runs on inside the pause, so the window repaints,
// the status area counts down and the operator's stop reaches the download (which carries it out
// as the pause ends). The tick timers are held meanwhile, and the bytes written before the pause
// are on the line already: what goes out, and when, is what a blocking pause gives.
class QtPause final : public Pause {
  public:
    QtPause(QtTickTimers& timers, const Clock& clock) : timers_(timers), clock_(clock) {}
    void Sleep(int milliseconds) override;

  private:
    QtTickTimers& timers_;
    const Clock& clock_;
};

class QtMessageBox final : public MessageBox {
  public:
    explicit QtMessageBox(QWidget* parent) : parent_(parent) {}
    void Show(MessageKind kind, const std::string& text) override;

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
    std::string ShowSave(const std::string& title, const std::vector<std::string>& fileTypes,
                         const std::string& initialLocation) override;

  private:
    QWidget* parent_;
    std::optional<std::string> nextAnswer_;
};

}  // namespace kq
