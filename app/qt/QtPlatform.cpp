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
    QObject::connect(&timer(which), &QTimer::timeout, [tick = std::move(tick)] { tick(); });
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

std::string QtFileDialog::ShowOpen(const std::string& title, const std::string& fileType,
                                   const std::string& initialLocation) {
    const QString path = QFileDialog::getOpenFileName(parent_, QString::fromStdString(title),
                                                      QString::fromStdString(initialLocation),
                                                      QString::fromStdString(fileType));
    return path.toStdString();
}

}  // namespace kq
