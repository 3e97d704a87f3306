/*
 * Carries bytes one at a time in virtual time between the tool's port and a far-end object. Output
 * and SendToTool queue bytes on a per-direction Wire, StartNext schedules each byte's arrival on
 * the clock, and Arrive drops, counts or delivers it. That choice depends on both sides' settings
 * and on whether the port is usable. DeliverToTool puts bytes into the tool's input, with an
 * optional delay, and calls onInput. Epoch counters on the wires and on the input let Unplug and
 * Close cancel events already scheduled.
 */
#include "sim/SimSerialLine.h"

#include <algorithm>

namespace kqsim {

namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;

std::int64_t ByteTimeNs(const kq::LineSettings& settings) {
    // E.g. 57600,E,8,1 is 11 bits: 11e9 / 57600 = 190972 ns, while 9600,N,8,1 gives 1041666 ns.
    return static_cast<std::int64_t>(settings.BitsPerByte()) * kNsPerSecond / settings.baud;
}

// Events run on whole microseconds: a byte is there at the first microsecond it is complete.
Micros CeilMicros(std::int64_t ns) {
    // 190972 ns rounds up to 191 µs, and 1041666 ns to 1042 µs.
    return (ns + 999) / 1000;
}

}  // namespace

SimSerialLine::SimSerialLine(VirtualClock& clock)
    : deviceName([](int port) { return "/dev/ttyS" + std::to_string(port - 1); }), clock_(clock) {}

Micros SimSerialLine::ByteTime(const kq::LineSettings& settings) {
    return CeilMicros(ByteTimeNs(settings));
}

bool SimSerialLine::SetFarSettings(std::string_view text) {
    const auto parsed = kq::ParseLineSettings(text);
    if (!parsed) {
        return false;
    }
    farSettings_ = *parsed;
    return true;
}

bool SimSerialLine::SetSettings(std::string_view text) {
    const auto parsed = kq::ParseLineSettings(text);
    // A refused text leaves the settings and the change log as they were. The transparent
    // comparator lets a string_view be looked up directly.
    if (!parsed || refusedSettings.count(text) != 0) {
        return false;
    }
    toolSettings_ = *parsed;
    settingsChanges_.push_back({clock_.Now(), std::string(text)});
    return true;
}

void SimSerialLine::SendToTool(const kq::Bytes& bytes) {
    // Recorded at hand-over, not at arrival.
    transcript_.push_back({clock_.Now(), false, bytes});
    toTool_.waiting.insert(toTool_.waiting.end(), bytes.begin(), bytes.end());
    if (!toTool_.sending) {
        StartNext(toTool_, false, true);
    }
}

void SimSerialLine::Output(const kq::Bytes& bytes) {
    // Writes to a closed or lost port vanish and stay out of the transcript.
    if (!Usable()) {
        droppedWrites_ += static_cast<int>(bytes.size());
        return;
    }
    transcript_.push_back({clock_.Now(), true, bytes});
    toFar_.waiting.insert(toFar_.waiting.end(), bytes.begin(), bytes.end());
    if (!toFar_.sending) {
        StartNext(toFar_, true, true);
    }
}

void SimSerialLine::StartNext(Wire& wire, bool fromTool, bool wasIdle) {
    if (wire.waiting.empty()) {
        wire.sending = false;
        return;
    }
    const std::uint8_t byte = wire.waiting.front();
    wire.waiting.pop_front();
    wire.sending = true;
    const kq::LineSettings sentWith = fromTool ? toolSettings_ : farSettings_;
    // Back to back bytes keep the exact line rate; only their delivery waits for the next
    // whole microsecond.
    const std::int64_t startNs = wasIdle ? clock_.Now() * 1000 : wire.freeAtNs;
    wire.freeAtNs = startNs + ByteTimeNs(sentWith);
    const std::uint64_t epoch = wire.epoch;
    // sentWith is captured by value, so a settings change while the byte is on the wire does not
    // alter it. An epoch bumped by Unplug voids the event and ends the chain.
    clock_.At(CeilMicros(wire.freeAtNs), [this, &wire, byte, sentWith, fromTool, epoch] {
        if (wire.epoch != epoch) {
            return;
        }
        Arrive(byte, sentWith, fromTool);
        StartNext(wire, fromTool, false);
    });
}

void SimSerialLine::Arrive(std::uint8_t byte, const kq::LineSettings& sentWith, bool fromTool) {
    if (fromTool) {
        // The tool's own receiver hears the byte as it was sent, whatever the far end makes of it.
        if (echoesTool && Usable()) {
            ++echoedToTool_;
            DeliverToTool(byte);
        }
        // The far end gets only bytes sent with exactly its settings.
        if (sentWith != farSettings_) {
            ++framingErrorsAtFarEnd_;
        } else if (farEnd_ != nullptr) {
            farEnd_->OnByteFromTool(byte, clock_.Now());
        }
        return;
    }
    // A closed port drops the byte before any settings are compared.
    if (!Usable()) {
        ++droppedAtTool_;
    } else if (sentWith != toolSettings_) {
        ++framingErrorsAtTool_;
    } else {
        DeliverToTool(byte);
    }
}

void SimSerialLine::DeliverToTool(std::uint8_t byte) {
    if (inputLatency == 0) {
        input_.push_back(byte);
        if (onInput) {
            onInput();
        }
        return;
    }
    const std::uint64_t epoch = inputEpoch_;
    clock_.After(inputLatency, [this, byte, epoch] {
        // A Close during the delay bumps inputEpoch_, so the late byte is counted as dropped
        // instead of landing in a reopened port's input.
        if (epoch != inputEpoch_ || !Usable()) {
            ++droppedAtTool_;
            return;
        }
        input_.push_back(byte);
        if (onInput) {
            onInput();
        }
    });
}

kq::PortError SimSerialLine::Open() {
    // Opening an open port keeps its input.
    if (open_) {
        return kq::PortError::None;
    }
    // A missing or unplugged device takes precedence over a configured open result.
    if (!ValidPort(commPort_) || unplugged_[commPort_]) {
        return kq::PortError::Missing;
    }
    if (openResult_[commPort_] != kq::PortError::None) {
        return openResult_[commPort_];
    }
    open_ = true;
    lost_ = false;
    input_.clear();
    ++openCount_;
    return kq::PortError::None;
}

void SimSerialLine::Close() {
    open_ = false;
    input_.clear();
    // Bytes still on the wire are not cancelled; Arrive counts them as dropped.
    ++inputEpoch_;
}

int SimSerialLine::InBufferCount() {
    return Usable() ? static_cast<int>(input_.size()) : 0;
}

kq::Bytes SimSerialLine::Input() {
    kq::Bytes bytes;
    if (!Usable()) {
        return bytes;
    }
    // An inputLen of 0 reads everything waiting.
    const std::size_t count = inputLen_ > 0
                                  ? std::min(input_.size(), static_cast<std::size_t>(inputLen_))
                                  : input_.size();
    bytes.assign(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(count));
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(count));
    return bytes;
}

kq::PortError SimSerialLine::Probe(int port) {
    // Every probe is logged, even one of an invalid port.
    probes_.push_back(port);
    if (!ValidPort(port) || unplugged_[port]) {
        return kq::PortError::Missing;
    }
    return probeResult_[port];
}

void SimSerialLine::Unplug() {
    if (ValidPort(commPort_)) {
        unplugged_[commPort_] = true;
    }
    if (open_) {
        lost_ = true;
    }
    input_.clear();
    for (Wire* wire : {&toFar_, &toTool_}) {
        wire->waiting.clear();
        wire->sending = false;
        // Bumping each epoch voids the arrivals already scheduled.
        ++wire->epoch;
    }
}

void SimSerialLine::Replug() {
    // Restores every port, not only the selected one.
    unplugged_.fill(false);
}

}  // namespace kqsim
