#pragma once
// For the command line's end-to-end tests: the real kqdownsys-cli run as a program of its own,
// its stdout and stderr read as they come (stderr on a pseudo-terminal when the test wants a
// terminal), and simulated PLCs on pseudo-terminals run in real time on threads of the test,
// as plcsim runs them. The wall clock only guards against a hang.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sim/PtyLink.h"
#include "sim/RealTimeRunner.h"
#include "sim/SimKq12Plc.h"
#include "sim/SimKq35Plc.h"
#include "sim/VirtualClock.h"

namespace kqtest {

inline constexpr auto kCliHangGuard = std::chrono::seconds(60);

class CliProcess {
  public:
    struct Setup {
        // Environment entries NAME=value; nothing else is passed on.
        std::vector<std::string> environment;
        // stderr on a pseudo-terminal of this many columns instead of a pipe.
        int terminalColumns = 0;
    };

    CliProcess(const std::vector<std::string>& arguments, const Setup& setup) {
        int out[2] = {-1, -1};
        int err[2] = {-1, -1};
        if (::pipe2(out, O_CLOEXEC) != 0) {
            return;
        }
        if (setup.terminalColumns > 0) {
            winsize size{};
            size.ws_col = static_cast<unsigned short>(setup.terminalColumns);
            size.ws_row = 24;
            if (::openpty(&err[0], &err[1], nullptr, nullptr, &size) != 0) {
                return;
            }
            ::fcntl(err[0], F_SETFD, FD_CLOEXEC);
            ::fcntl(err[1], F_SETFD, FD_CLOEXEC);
        } else if (::pipe2(err, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        std::vector<std::string> args = {KQ_CLI_PATH};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        std::vector<std::string> env = setup.environment;
        std::vector<char*> envp;
        for (std::string& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        if (::posix_spawn(&pid_, KQ_CLI_PATH, &actions, nullptr, argv.data(), envp.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        reader_ = std::thread([this, outFd = out[0], errFd = err[0]] { Read(outFd, errFd); });
    }

    ~CliProcess() {
        if (pid_ > 0 && !waited_) {
            ::kill(pid_, SIGKILL);
            Wait();
        }
        if (reader_.joinable()) {
            reader_.join();
        }
    }
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    bool started() const { return pid_ > 0; }

    // Waits until stdout (or stderr) holds the text; false when the program ended or the guard
    // ran out first.
    bool WaitForOutput(std::string_view text) { return WaitFor(out_, text); }
    bool WaitForError(std::string_view text) { return WaitFor(err_, text); }

    void Signal(int signal) const { ::kill(pid_, signal); }

    // The exit code once the program has ended (128 + the signal when a signal ended it); -1
    // when it did not end within the guard (it is then killed).
    int Wait() {
        if (waited_) {
            return exitCode_;
        }
        const auto guard = std::chrono::steady_clock::now() + kCliHangGuard;
        int status = 0;
        for (;;) {
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                break;
            }
            if (std::chrono::steady_clock::now() > guard) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                waited_ = true;
                exitCode_ = -1;
                return exitCode_;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        waited_ = true;
        if (reader_.joinable()) {
            reader_.join();
        }
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return exitCode_;
    }

    std::string Out() {
        const std::lock_guard lock(mutex_);
        return out_;
    }
    std::string Err() {
        const std::lock_guard lock(mutex_);
        return err_;
    }

  private:
    bool WaitFor(const std::string& stream, std::string_view text) {
        const auto guard = std::chrono::steady_clock::now() + kCliHangGuard;
        while (std::chrono::steady_clock::now() < guard) {
            {
                const std::lock_guard lock(mutex_);
                if (stream.find(text) != std::string::npos) {
                    return true;
                }
                if (closed_) {
                    return false;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Reads both streams until both are closed (a pseudo-terminal says EIO once the program has
    // ended).
    void Read(int outFd, int errFd) {
        pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
        std::string* into[2] = {&out_, &err_};
        int open = 2;
        while (open > 0) {
            if (::poll(fds, 2, 1000) < 0 && errno != EINTR) {
                break;
            }
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd < 0 || fds[i].revents == 0) {
                    continue;
                }
                char chunk[4096];
                const ssize_t got = ::read(fds[i].fd, chunk, sizeof chunk);
                if (got > 0) {
                    const std::lock_guard lock(mutex_);
                    into[i]->append(chunk, static_cast<std::size_t>(got));
                } else if (got == 0 || errno != EINTR) {
                    ::close(fds[i].fd);
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
        const std::lock_guard lock(mutex_);
        closed_ = true;
    }

    pid_t pid_ = -1;
    bool waited_ = false;
    int exitCode_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::string out_;
    std::string err_;
    bool closed_ = false;
};

// A simulated PLC of a series on a pseudo-terminal, answering in real time on a thread of its
// own from Start to Stop. Set its faults before Start; look at its flash after Stop.
class PlcOnPty {
  public:
    explicit PlcOnPty(int series = 3) : link_(clock_) {
        if (series == 3) {
            kq35_ = std::make_unique<kqsim::SimKq35Plc>(clock_, link_.line());
        } else {
            kq12_ = std::make_unique<kqsim::SimKq12Plc>(series, clock_, link_.line());
        }
    }
    ~PlcOnPty() { Stop(); }
    PlcOnPty(const PlcOnPty&) = delete;
    PlcOnPty& operator=(const PlcOnPty&) = delete;

    bool ok() const { return link_.ok(); }
    const std::string& path() const { return link_.slavePath(); }
    kqsim::SimKq35Plc& kq35() { return *kq35_; }
    kqsim::SimKq12Plc& kq12() { return *kq12_; }

    void Start() {
        thread_ = std::thread([this] {
            kqsim::RealTimeRunner runner(link_, clock_);
            while (!stop_) {
                runner.Step(10);
            }
        });
    }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }

  private:
    kqsim::VirtualClock clock_;
    kqsim::PtyLink link_;
    std::unique_ptr<kqsim::SimKq35Plc> kq35_;
    std::unique_ptr<kqsim::SimKq12Plc> kq12_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

}  // namespace kqtest
