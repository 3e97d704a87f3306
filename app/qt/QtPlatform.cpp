#include "app/qt/QtPlatform.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QMessageBox>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <thread>

namespace kq {

namespace {

QString FileTypes(const std::vector<std::string>& fileTypes) {
    QStringList filters;
    for (const std::string& type : fileTypes) {
        filters << QString::fromStdString(type);
    }
    return filters.join(QStringLiteral(";;"));
}

}  // namespace

QtTickTimers::QtTickTimers(const Clock& clock) : clock_(clock) {
    for (Timer& t : timers_) {
        t.shot.setTimerType(Qt::PreciseTimer);
        t.shot.setSingleShot(true);
        QObject::connect(&t.shot, &QTimer::timeout, [this, &t] { Fire(t); });
    }
}

void QtTickTimers::OnTick(TickTimer which, std::function<void()> tick) {
    Get(which).tick = std::move(tick);
}

void QtTickTimers::SetEnabled(TickTimer which, bool enabled) {
    Timer& t = Get(which);
    if (!enabled) {
        t.grid.reset();
        t.shot.stop();
    } else if (!t.grid) {
        StartGrid(t);
    }
}

bool QtTickTimers::Enabled(TickTimer which) const {
    return Get(which).grid.has_value();
}

void QtTickTimers::SetInterval(TickTimer which, int milliseconds) {
    Timer& t = Get(which);
    t.intervalMs = milliseconds;
    if (t.grid) {
        StartGrid(t);
    }
}

void QtTickTimers::HoldForPause() {
    held_ = true;
    for (Timer& t : timers_) {
        t.shot.stop();
    }
}

void QtTickTimers::PauseEnded() {
    held_ = false;
    for (Timer& t : timers_) {
        if (t.grid) {
            StartGrid(t);
        }
    }
}

void QtTickTimers::StartGrid(Timer& t) {
    t.grid.emplace(clock_.NowMicros(), std::int64_t{t.intervalMs} * 1000);
    Aim(t);
}

// Qt's timers count whole milliseconds: the shot is rounded up, so it never comes before the
// grid point (Fire aims again should it still be early).
void QtTickTimers::Aim(Timer& t) {
    if (held_ || !t.grid) {
        return;
    }
    const std::int64_t wait = std::max<std::int64_t>(t.grid->Due() - clock_.NowMicros(), 0);
    t.shot.start(static_cast<int>((wait + 999) / 1000));
}

void QtTickTimers::Fire(Timer& t) {
    if (held_ || !t.grid) {
        return;
    }
    if (clock_.NowMicros() < t.grid->Due()) {
        Aim(t);
        return;
    }
    if (t.tick) {
        // A copy: the tick may hand the timer a new procedure.
        const std::function<void()> tick = t.tick;
        tick();
    }
    // The tick may have disabled the timer, or enabled it anew (a new grid); after a pause inside
    // it the grid starts at the pause's end.
    if (t.grid) {
        t.grid->Ticked(clock_.NowMicros());
        Aim(t);
    }
}

void QtPause::Sleep(int milliseconds) {
    const std::int64_t end = clock_.NowMicros() + std::int64_t{milliseconds} * 1000;
    timers_.HoldForPause();
    QEventLoop loop;
    QTimer done;
    done.setTimerType(Qt::PreciseTimer);
    done.setSingleShot(true);
    QObject::connect(&done, &QTimer::timeout, &loop, &QEventLoop::quit);
    done.start(milliseconds);
    loop.exec();
    // The loop ends early only when the application quits (closing the window during the
    // pause); the rest of the pause is then waited out here, so that nothing goes to the PLC
    // before its time. The same covers a timer that fired a fraction of a millisecond early.
    const std::int64_t rest = end - clock_.NowMicros();
    if (rest > 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(rest));
    }
    timers_.PauseEnded();
}

void QtMessageBox::Show(MessageKind kind, const std::string& text) {
    QMessageBox::Icon icon = QMessageBox::Information;
    switch (kind) {
        case MessageKind::Information:
            break;
        case MessageKind::Warning:
            icon = QMessageBox::Warning;
            break;
        case MessageKind::Critical:
            icon = QMessageBox::Critical;
            break;
    }
    QMessageBox box(icon, QApplication::applicationName(), QString::fromStdString(text),
                    QMessageBox::Ok, parent_);
    box.exec();
}

// Qt narrows the listing to the pattern in parentheses of the chosen entry.
std::string QtFileDialog::ShowOpen(const std::string& title,
                                   const std::vector<std::string>& fileTypes,
                                   const std::string& initialLocation) {
    if (nextAnswer_) {
        std::string path = std::move(*nextAnswer_);
        nextAnswer_.reset();
        return path;
    }
    const QString path =
        QFileDialog::getOpenFileName(parent_, QString::fromStdString(title),
                                     QString::fromStdString(initialLocation), FileTypes(fileTypes));
    return path.toStdString();
}

std::string QtFileDialog::ShowSave(const std::string& title,
                                   const std::vector<std::string>& fileTypes,
                                   const std::string& initialLocation) {
    const QString path =
        QFileDialog::getSaveFileName(parent_, QString::fromStdString(title),
                                     QString::fromStdString(initialLocation), FileTypes(fileTypes));
    return path.toStdString();
}

}  // namespace kq
