#include "sim/SimPortWatch.h"

namespace kqsim {

SimPortWatch::SimPortWatch(VirtualClock& clock, SimSerialLine& line) : clock_(clock), line_(line) {
    line_.onInput = [this] { Schedule(); };
}

SimPortWatch::~SimPortWatch() {
    line_.onInput = nullptr;
}

void SimPortWatch::Start(std::function<void()> onReadable) {
    onReadable_ = std::move(onReadable);
    watching_ = true;
    Schedule();
}

void SimPortWatch::Stop() {
    watching_ = false;
}

void SimPortWatch::Schedule() {
    if (!watching_ || scheduled_) {
        return;
    }
    scheduled_ = true;
    clock_.After(deliveryDelay, [this] {
        scheduled_ = false;
        Fire();
    });
}

// Called only while bytes wait, as a descriptor becomes readable; a watch stopped meanwhile
// calls nothing.
void SimPortWatch::Fire() {
    if (!watching_ || line_.InBufferCount() == 0) {
        return;
    }
    ++calls_;
    // A copy: the call may stop the watch or start it with another callback.
    const std::function<void()> onReadable = onReadable_;
    onReadable();
}

}  // namespace kqsim
