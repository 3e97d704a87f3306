#include "platform/SignalPipe.h"

#include <fcntl.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>

namespace kq {

namespace {

std::atomic<int> gWriteFd{-1};

void WriteSignal(int signal) {
    const int savedErrno = errno;  // the interrupted code may be about to read errno
    const int fd = gWriteFd.load();
    if (fd >= 0) {
        const unsigned char number = static_cast<unsigned char>(signal);
        // A full pipe drops the byte: the signals already in it get the loop's attention.
        [[maybe_unused]] const ssize_t written = ::write(fd, &number, 1);
    }
    errno = savedErrno;
}

}  // namespace

SignalPipe::SignalPipe(std::initializer_list<int> signals) {
    int fds[2] = {-1, -1};
    if (gWriteFd.load() >= 0 || ::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    readFd_ = fds[0];
    gWriteFd = fds[1];
    for (const int signal : signals) {
        struct sigaction action {};
        action.sa_handler = WriteSignal;
        sigemptyset(&action.sa_mask);
        // Interrupted system calls resume; the loop's own wait wakes on the pipe anyway.
        action.sa_flags = SA_RESTART;
        struct sigaction old {};
        if (::sigaction(signal, &action, &old) == 0) {
            previous_.emplace_back(signal, old);
        }
    }
}

SignalPipe::~SignalPipe() {
    for (const auto& [signal, old] : previous_) {
        ::sigaction(signal, &old, nullptr);
    }
    if (readFd_ >= 0) {
        ::close(gWriteFd.exchange(-1));
        ::close(readFd_);
    }
}

std::vector<int> SignalPipe::Take() {
    std::vector<int> signals;
    unsigned char numbers[64];
    ssize_t got = 0;
    while (readFd_ >= 0 && (got = ::read(readFd_, numbers, sizeof numbers)) > 0) {
        signals.insert(signals.end(), numbers, numbers + got);
    }
    return signals;
}

}  // namespace kq
