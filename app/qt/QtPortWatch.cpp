#include "app/qt/QtPortWatch.h"

#include "platform/LoopPortWatch.h"

namespace kq {

QtPortWatch::~QtPortWatch() {
    delete notifier_;
}

void QtPortWatch::Start(std::function<void()> onReadable) {
    onReadable_ = std::move(onReadable);
    const int fd = port_.FileDescriptor();
    if (notifier_ != nullptr || fd < 0) {
        return;
    }
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read);
    QObject::connect(notifier_, &QSocketNotifier::activated, [this] { Readable(); });
}

void QtPortWatch::Stop() {
    if (notifier_ == nullptr) {
        return;
    }
    // The notifier may be the one whose signal is being delivered: it goes once that is over.
    notifier_->setEnabled(false);
    notifier_->deleteLater();
    notifier_ = nullptr;
}

void QtPortWatch::Readable() {
    const std::function<void()> onReadable = onReadable_;
    onReadable();
    if (notifier_ != nullptr && PortHungUp(port_)) {
        Stop();
    }
}

}  // namespace kq
