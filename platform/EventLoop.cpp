#include "platform/EventLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <system_error>

namespace kq {

namespace {

timespec TimespecOfMicros(std::int64_t micros) {
    return timespec{static_cast<time_t>(micros / 1'000'000),
                    static_cast<long>(micros % 1'000'000) * 1000};
}

}  // namespace

EventLoop::EventLoop() : wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (wakeFd_ < 0) {
        throw std::system_error(errno, std::generic_category(), "eventfd");
    }
}

EventLoop::~EventLoop() {
    ::close(wakeFd_);
}

void EventLoop::WatchReadable(int fd, std::function<void()> callback) {
    watches_[fd] = Watch{std::move(callback), nextWatchId_++};
}

void EventLoop::Unwatch(int fd) {
    watches_.erase(fd);
}

void EventLoop::Post(std::function<void()> task) {
    {
        const std::lock_guard lock(postedMutex_);
        posted_.push_back(std::move(task));
    }
    Wake();
}

void EventLoop::Quit() {
    quit_ = true;
    Wake();
}

void EventLoop::Wake() {
    const std::uint64_t one = 1;
    // Only fails when the counter is full, and then the loop is woken anyway.
    [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
}

void EventLoop::Run() {
    RunUntil([] { return false; });
}

void EventLoop::RunUntil(const std::function<bool()>& done) {
    while (!quit_.exchange(false)) {
        if (done()) {
            return;
        }
        Turn(done);
    }
}

void EventLoop::Turn(const std::function<bool()>& done) {
    const auto over = [&] { return quit_.load() || done(); };
    if (RunPosted() && over()) {
        return;
    }
    if (timers_.RunDue() > 0 && over()) {
        return;
    }
    Wait(done);
}

bool EventLoop::RunPosted() {
    // One at a time, so that a task that quits leaves the later ones for the next run.
    bool ran = false;
    for (;;) {
        std::function<void()> task;
        {
            const std::lock_guard lock(postedMutex_);
            if (posted_.empty()) {
                return ran;
            }
            task = std::move(posted_.front());
            posted_.erase(posted_.begin());
        }
        task();
        ran = true;
        if (quit_) {
            return ran;
        }
    }
}

void EventLoop::Wait(const std::function<bool()>& done) {
    std::vector<pollfd> fds;
    std::vector<std::uint64_t> ids;
    fds.push_back({wakeFd_, POLLIN, 0});
    ids.push_back(0);
    for (const auto& [fd, watch] : watches_) {
        fds.push_back({fd, POLLIN, 0});
        ids.push_back(watch.id);
    }

    timespec timeout{};
    timespec* wait = nullptr;  // none: until something happens
    bool pending = false;
    {
        const std::lock_guard lock(postedMutex_);
        pending = !posted_.empty();
    }
    if (!pending) {
        if (const std::optional<std::int64_t> due = timers_.NextDue()) {
            timeout = TimespecOfMicros(std::max<std::int64_t>(*due - clock_.NowMicros(), 0));
            wait = &timeout;
        }
    } else {
        wait = &timeout;
    }
    if (::ppoll(fds.data(), fds.size(), wait, nullptr) <= 0) {
        return;  // the tick is due, or a signal came: the next turn sees to it
    }

    if (fds[0].revents != 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = ::read(wakeFd_, &count, sizeof count);
    }
    for (std::size_t i = 1; i < fds.size(); ++i) {
        if (fds[i].revents == 0) {
            continue;
        }
        // An earlier callback of this turn may have stopped or replaced this watch.
        const auto found = watches_.find(fds[i].fd);
        if (found == watches_.end() || found->second.id != ids[i]) {
            continue;
        }
        // A descriptor closed while watched is never ready again, and would wake every wait.
        if ((fds[i].revents & POLLNVAL) != 0) {
            watches_.erase(found);
            continue;
        }
        const std::function<void()> callback = found->second.callback;
        callback();
        if (quit_ || done()) {
            return;
        }
    }
}

void EventLoop::Sleep(int milliseconds) {
    timespec end{};
    ::clock_gettime(CLOCK_MONOTONIC, &end);
    const std::int64_t endNanos =
        std::int64_t{end.tv_nsec} + std::int64_t{milliseconds} * 1'000'000;
    end.tv_sec += static_cast<time_t>(endNanos / 1'000'000'000);
    end.tv_nsec = static_cast<long>(endNanos % 1'000'000'000);
    if (milliseconds > 0) {
        // Against an absolute time, so that a signal that interrupts it does not lengthen it.
        while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &end, nullptr) == EINTR) {
        }
    }
    timers_.RestartAfterPause();
}

}  // namespace kq
