#pragma once
// Being woken when the serial port has received bytes, for the fast link: the engine acts on a
// reply the moment it is complete instead of at the next tick. Each face supplies its own: the
// window a socket notifier on the port's descriptor, the command line its event loop, the tests
// the simulated line.

#include <functional>

namespace kq {

class PortWatch {
  public:
    virtual ~PortWatch() = default;
    // From now until Stop, calls onReadable from the event loop (never from inside another of
    // the engine's calls) whenever the open port holds received bytes; again and again while
    // bytes wait, so the callback must read them. Starting again replaces the callback.
    virtual void Start(std::function<void()> onReadable) = 0;
    // No more calls. Stopping a watch that does not run does nothing.
    virtual void Stop() = 0;
};

}  // namespace kq
