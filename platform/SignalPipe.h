#pragma once
// Signals as bytes on a pipe, for an event loop to watch (EventLoop::WatchReadable). A signal
// handler may do hardly anything safely; this one only writes the signal's number to the pipe,
// and whatever the signal means (Ctrl-C stops the downloads, a second one exits) is done on the
// loop's thread when it reads them.
//
// One at a time per process: the handler finds the pipe through a process-wide descriptor.

#include <csignal>
#include <initializer_list>
#include <vector>

namespace kq {

class SignalPipe {
  public:
    // Installs the handler for each signal given; false from ok() when that could not be done.
    explicit SignalPipe(std::initializer_list<int> signals);
    // Puts the handlers back that were there before, and closes the pipe.
    ~SignalPipe();
    SignalPipe(const SignalPipe&) = delete;
    SignalPipe& operator=(const SignalPipe&) = delete;

    bool ok() const { return readFd_ >= 0; }
    // Readable when a signal has come.
    int ReadFd() const { return readFd_; }
    // The signals that came since the last call, in the order they came. Never waits.
    std::vector<int> Take();

  private:
    int readFd_ = -1;
    std::vector<std::pair<int, struct sigaction>> previous_;
};

}  // namespace kq
