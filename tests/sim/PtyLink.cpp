/*
 * Opens a raw pseudo-terminal pair and moves bytes between its master side and the simulated line.
 * ReadFromTool drains the master into the line. WriteToTool puts what the line has produced into
 * the master and keeps any remainder in pending_ for its next call. Both first bring the line's
 * tool-side settings in line with the reported ones or with the device's.
 */
#include "sim/PtyLink.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>

namespace kqsim {

PtyLink::PtyLink(VirtualClock& clock) : line_(clock) {
    // Raw mode turns off echo and canonical line editing; CLOCAL ignores modem control lines and
    // CREAD turns on the receiver.
    termios raw{};
    ::cfmakeraw(&raw);
    raw.c_cflag |= CLOCAL | CREAD;
    char name[256] = {};
    // On failure both descriptors stay -1, so ok() is false and every later read or write returns
    // 0 at once.
    if (::openpty(&master_, &slave_, name, &raw, nullptr) != 0) {
        master_ = -1;
        slave_ = -1;
        return;
    }
    slavePath_ = name;
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
    // The link is the tool's side of the simulated line.
    line_.SetCommPort(1);
    // Reached only when openpty succeeded, so a failed pair leaves the line unopened.
    line_.Open();
}

PtyLink::~PtyLink() {
    if (slave_ >= 0) {
        ::close(slave_);
    }
    if (master_ >= 0) {
        ::close(master_);
    }
}

void PtyLink::FollowToolSettings() {
    std::optional<kq::LineSettings> wanted;
    if (toolSettings) {
        wanted = toolSettings();
    }
    // A settings function that returns nothing falls back to the device's settings, as when none
    // is set.
    const kq::LineSettings settings = wanted ? *wanted : line_.farSettings();
    // The line is changed only when the settings differ, so an unchanged setting does nothing on
    // each call.
    if (settings != line_.toolSettings()) {
        line_.SetSettings(kq::LineSettingsText(settings));
    }
}

std::size_t PtyLink::ReadFromTool() {
    if (!ok()) {
        return 0;
    }
    kq::Bytes bytes;
    for (;;) {
        std::uint8_t chunk[4096];
        // The master is non-blocking, so once drained the read returns -1 with EAGAIN instead of
        // waiting; large bursts come in 4096-byte chunks.
        const ssize_t got = ::read(master_, chunk, sizeof chunk);
        if (got > 0) {
            bytes.insert(bytes.end(), chunk, chunk + got);
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        break;  // nothing more waiting (EAGAIN), or no tool attached
    }
    if (!bytes.empty()) {
        // Settings are followed before the bytes go on the line, so they are timed at the tool's
        // current rate.
        FollowToolSettings();
        line_.Output(bytes);
    }
    return bytes.size();
}

std::size_t PtyLink::WriteToTool() {
    if (!ok()) {
        return 0;
    }
    FollowToolSettings();
    const kq::Bytes fresh = line_.Input();
    pending_.insert(pending_.end(), fresh.begin(), fresh.end());
    while (!pending_.empty()) {
        const ssize_t written = ::write(master_, pending_.data(), pending_.size());
        if (written > 0) {
            // A partial write removes only the prefix that was taken.
            pending_.erase(pending_.begin(), pending_.begin() + written);
            continue;
        }
        if (written < 0 && errno == EINTR) {
            continue;
        }
        break;  // the slave's input is full: the rest waits for the next call
    }
    // Counts what the line handed over in this call, not what reached the master.
    return fresh.size();
}

}  // namespace kqsim
