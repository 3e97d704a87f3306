#include "platform/LoopPortWatch.h"

#include <poll.h>

namespace kq {

void LoopPortWatch::Start(std::function<void()> onReadable) {
    onReadable_ = std::move(onReadable);
    if (fd_ >= 0) {
        return;  // watching already: the new callback takes over
    }
    fd_ = port_.FileDescriptor();
    if (fd_ >= 0) {
        loop_.WatchReadable(fd_, [this] { Readable(); });
    }
}

void LoopPortWatch::Stop() {
    if (fd_ >= 0) {
        loop_.Unwatch(fd_);
        fd_ = -1;
    }
}

void LoopPortWatch::Readable() {
    // A copy: the call may stop the watch.
    const std::function<void()> onReadable = onReadable_;
    onReadable();
    if (fd_ >= 0 && PortHungUp(port_)) {
        Stop();
    }
}

bool PortHungUp(PosixSerialPort& port) {
    const int fd = port.FileDescriptor();
    if (fd < 0) {
        return false;
    }
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 0) <= 0 || (ready.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0) {
        return false;
    }
    if (port.InBufferCount() == 0) {
        (void)port.Input();  // reads the hang-up: the port counts itself lost
    }
    return port.Lost();
}

}  // namespace kq
