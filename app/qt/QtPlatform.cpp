#include "app/qt/QtPlatform.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QThread>
#include <QWidget>

namespace kq {

QtTickTimers::QtTickTimers() {
    for (QTimer& t : timers_) {
        t.setTimerType(Qt::PreciseTimer);
        t.setInterval(100);
    }
}

void QtTickTimers::OnTick(TickTimer which, std::function<void()> tick) {
    QTimer* t = &timer(which);
    QObject::connect(t, &QTimer::timeout, [t, tick = std::move(tick)] {
        tick();
        // The next tick comes one whole interval after this one has returned. A Qt timer
        // otherwise fires at once for a tick that fell due during a pause inside the tick (or
        // soon after a tick that came late on a busy machine), and would find only the first
        // bytes of a page the tick has just asked for.
        if (t->isActive()) {
            t->start();
        }
    });
}

void QtTickTimers::SetEnabled(TickTimer which, bool enabled) {
    // Enabling a running timer does not restart its period.
    if (enabled && !timer(which).isActive()) {
        timer(which).start();
    } else if (!enabled) {
        timer(which).stop();
    }
}

bool QtTickTimers::Enabled(TickTimer which) const {
    return timer(which).isActive();
}

void QtTickTimers::SetInterval(TickTimer which, int milliseconds) {
    timer(which).setInterval(milliseconds);
}

void QtPause::Sleep(int milliseconds) {
    if (window_ != nullptr) {
        window_->repaint();
    }
    QThread::msleep(static_cast<unsigned long>(milliseconds));
}

void QtMessageBox::Show(const std::string& text) {
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(),
                    QString::fromStdString(text), QMessageBox::Ok, parent_);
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
    QStringList filters;
    for (const std::string& type : fileTypes) {
        filters << QString::fromStdString(type);
    }
    const QString path = QFileDialog::getOpenFileName(parent_, QString::fromStdString(title),
                                                      QString::fromStdString(initialLocation),
                                                      filters.join(QStringLiteral(";;")));
    return path.toStdString();
}

}  // namespace kq
