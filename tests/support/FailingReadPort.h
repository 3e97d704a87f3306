#pragma once
// The simulated line as a port that lets its count and its read disagree, the way a USB adapter
// pulled out at the wrong moment does: once armed, the count says a byte is waiting, and the
// read that follows returns nothing.

#include <string>
#include <string_view>

#include "engine/SerialPort.h"
#include "sim/SimSerialLine.h"

namespace kqtest {

class FailingReadPort final : public kq::SerialPort {
  public:
    explicit FailingReadPort(kqsim::SimSerialLine& line) : line_(line) {}

    // Armed: the next count says one byte waits and the read after it returns nothing.
    bool armed = false;
    // With losesPort (the adapter pulled out) the port has failed at that read and stays failed;
    // without, only that one count was wrong: the port disarms itself and goes on working.
    bool losesPort = true;

    void SetCommPort(int port) override { line_.SetCommPort(port); }
    int CommPort() const override { return line_.CommPort(); }
    std::string DeviceName(int port) const override { return line_.DeviceName(port); }
    bool SetSettings(std::string_view settings) override { return line_.SetSettings(settings); }
    void SetInBufferSize(int bytes) override { line_.SetInBufferSize(bytes); }
    void SetInputLen(int bytes) override { line_.SetInputLen(bytes); }
    void SetInputMode(int mode) override { line_.SetInputMode(mode); }
    void SetRThreshold(int bytes) override { line_.SetRThreshold(bytes); }
    void SetSThreshold(int bytes) override { line_.SetSThreshold(bytes); }
    void SetRTSEnable(bool on) override { line_.SetRTSEnable(on); }
    kq::PortError Open() override { return line_.Open(); }
    void Close() override { line_.Close(); }
    bool IsOpen() const override { return line_.IsOpen(); }
    int InBufferCount() override { return armed && !failed_ ? 1 : line_.InBufferCount(); }
    void DiscardInput() override { line_.DiscardInput(); }
    kq::Bytes Input() override {
        if (armed) {
            failed_ = losesPort;
            armed = losesPort;
            return {};
        }
        return line_.Input();
    }
    void Output(const kq::Bytes& bytes) override { line_.Output(bytes); }
    bool Lost() const override { return failed_ || line_.Lost(); }
    kq::PortError Probe(int port) override { return line_.Probe(port); }

  private:
    kqsim::SimSerialLine& line_;
    bool failed_ = false;
};

}  // namespace kqtest
