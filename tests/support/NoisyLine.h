#pragma once
// A line that never goes quiet: noise from the far end, one byte at a time, for as long as the
// tool's port stays open (an unterminated RS-485 bus, an adapter that keeps talking).

#include <cstdint>
#include <functional>
#include <memory>

#include "sim/SimSerialLine.h"
#include "sim/VirtualClock.h"

namespace kqtest {

// From now on the tool receives `byte` every `every` until it closes its port.
inline void StartNoise(kqsim::VirtualClock& clock, kqsim::SimSerialLine& line, kqsim::Micros every,
                       std::uint8_t byte) {
    auto next = std::make_shared<std::function<void()>>();
    *next = [&clock, &line, every, byte, weak = std::weak_ptr(next)] {
        if (!line.IsOpen()) {
            return;
        }
        line.SendToTool({byte});
        if (const auto again = weak.lock()) {
            clock.After(every, [again] { (*again)(); });
        }
    };
    clock.After(every, [next] { (*next)(); });
}

}  // namespace kqtest
