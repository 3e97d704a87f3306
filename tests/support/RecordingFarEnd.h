#pragma once
// A far end of the simulated line that only keeps what the tool sent, with arrival times.

#include <cstdint>
#include <vector>

#include "engine/Bytes.h"
#include "sim/SimSerialLine.h"

namespace kqtest {

class RecordingFarEnd final : public kqsim::SimFarEnd {
  public:
    void OnByteFromTool(std::uint8_t byte, kqsim::Micros at) override {
        bytes.push_back(byte);
        times.push_back(at);
    }
    kq::Bytes bytes;
    std::vector<kqsim::Micros> times;
};

}  // namespace kqtest
