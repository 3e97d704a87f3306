#pragma once
// Whole downloads of either series on the simulated line with a port watch in place, so that a
// test can run the same download on the tick schedule and on the fast link and compare the two:
// the bytes on the line, the log entries with the virtual time each was written at, and the
// PLC's flash.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/NumberText.h"
#include "engine/BootConfig.h"
#include "sim/SimKq12Plc.h"
#include "sim/SimKq35Plc.h"
#include "sim/SimPortWatch.h"
#include "support/AppHarness.h"
#include "support/Kq35Images.h"
#include "support/SystemFiles.h"

namespace kqtest {

// A series-1/2 memory image whose file offsets are its PLC addresses, with the ID code in its
// vector block. Series 1 sends FE00..1012C (four pages, the vector block and the ID area among
// them), series 2 FE000..10002C (33 pages from the ID area on).
struct Kq12RigImage {
    std::int32_t plcAddress;
    std::int32_t fileEnd;
    std::string bytes;
};

inline Kq12RigImage MakeKq12RigImage(int series) {
    Kq12RigImage image{series == 1 ? 0xFE00 : 0xFE000, series == 1 ? 0x1012C : 0x10002C, ""};
    image.bytes.assign(static_cast<std::size_t>(image.fileEnd) + 1, '\0');
    for (std::size_t i = 0; i < image.bytes.size(); ++i) {
        image.bytes[i] = static_cast<char>((i * 13 + (i >> 8) * 5 + 0x27) & 0xFF);
    }
    image.bytes[0x10] = 5;  // the image fits hardware versions 5 to 9
    image.bytes[0x11] = 9;
    PutIdCode(image.bytes, series == 1 ? 0xFF00 : 0xFFF00, kq::DefaultBootConfig().defaultIdCode);
    return image;
}

class LinkRig : public AppHarness {
  public:
    // A log entry and the virtual time it was written at.
    struct Entry {
        kqsim::Micros at;
        std::string text;
    };

    // Starts the program for a download of the series (1, 2 or 3) with more settings-file lines
    // (for example "[Link]\r\nFast=1\r\n"), opens the system file and puts the PLC on the line.
    void Prepare(int series, const std::string& moreSettings = "") {
        this->series = series;
        if (series == 3) {
            const std::string file = Kq35Image(299);
            WriteSettings(Kq35Settings(0x1000, 0, 298, moreSettings));
            Start(watchedPlatform);
            OpenNewFile("image.sys", file);
            kqsim::Kq35PlcConfig config;
            config.v1 = 3;
            config.v2 = 3;
            plc35 = std::make_unique<kqsim::SimKq35Plc>(time.clock, line, config);
            expected35 = Kq35Flash(file, 0, 298);
            return;
        }
        image = MakeKq12RigImage(series);
        WriteSettings("[COM]\r\nPort=1\r\n[PLC]\r\nPlcAddress=" + kq::HexText(image.plcAddress) +
                      "\r\nPlcSerial=" + std::to_string(series) +
                      "\r\nLowVerAddress=10\r\nHighVerAddress=11\r\n[FILE]\r\nFileStartAddress=" +
                      kq::HexText(image.plcAddress) +
                      "\r\nFileEndAddress=" + kq::HexText(image.fileEnd) + "\r\n" + moreSettings);
        Start(watchedPlatform);
        OpenNewFile("image.sys", image.bytes);
        plc12 = std::make_unique<kqsim::SimKq12Plc>(series, time.clock, line);
        plc12->idCode = kq::DefaultBootConfig().defaultIdCode;
        plc12->SetHardwareVersion(7, 6);
        plc12->SetIdBytes(kPlcId);
    }

    // Starts the download and runs it until it has ended; false when it has not ended in time.
    bool RunDownload(kqsim::Micros limit = kqsim::Ms(30 * 60 * 1000)) {
        seenEntries = view.entries.size();
        startedAt = time.Now();
        frm().memDownLoad_Click();
        Observe();
        return time.RunUntil(
            [this] {
                Observe();
                return !line.IsOpen();
            },
            limit);
    }
    // Stamps the log entries written since the last look with the current time.
    void Observe() {
        for (; seenEntries < view.entries.size(); ++seenEntries) {
            entries.push_back({time.Now(), view.entries[seenEntries]});
        }
    }

    const kq::DownloadProgress& progress() const { return app->records.progress; }
    std::vector<std::string> EntryTexts() const {
        std::vector<std::string> texts;
        for (const Entry& e : entries) {
            texts.push_back(e.text);
        }
        return texts;
    }
    bool Logged(const std::string& prefix) const {
        for (const Entry& e : entries) {
            if (e.text.rfind(prefix, 0) == 0) {
                return true;
            }
        }
        return false;
    }

    // Every record on the line without its time: ">> " or "<< " and the bytes in hexadecimal.
    std::vector<std::string> Frames() const {
        std::vector<std::string> frames;
        for (const auto& record : line.transcript()) {
            frames.push_back((record.fromTool ? ">> " : "<< ") + Hex(record.bytes));
        }
        return frames;
    }

    // What happens on silence: every frame the tool sent right after another of its own, with
    // no answer between them, or a second or more after it, and every log entry that a time limit
    // wrote (a wait, a resend, a stop), each with the time since the tool's frame before it. These
    // are the moments the tick schedule decides.
    std::vector<std::string> TimedBySilence() const {
        struct Event {
            kqsim::Micros at;
            bool frame;
            bool fromTool;
            std::string text;
        };
        std::vector<Event> events;
        for (const auto& record : line.transcript()) {
            events.push_back({record.at, true, record.fromTool, Hex(record.bytes)});
        }
        // A log entry written at the same time as a frame comes after the frames of that time.
        for (const Entry& e : entries) {
            auto at = events.begin();
            while (at != events.end() && at->at <= e.at) {
                ++at;
            }
            events.insert(at, {e.at, false, false, e.text});
        }
        std::vector<std::string> timed;
        std::optional<kqsim::Micros> lastSent;
        bool answeredSince = false;
        for (const Event& e : events) {
            if (e.frame && !e.fromTool) {
                answeredSince = true;
                continue;
            }
            if (e.frame) {
                // A frame that follows an answer at once is the fast link's to time; one that
                // comes a second or more after the frame before it waited on the ticks.
                if (lastSent && (!answeredSince || e.at - *lastSent >= 1'000'000)) {
                    timed.push_back(">> " + e.text + " +" + std::to_string(e.at - *lastSent));
                }
                lastSent = e.at;
                answeredSince = false;
                continue;
            }
            const bool limitLine = e.text.rfind("ReWaite", 0) == 0 ||
                                   e.text.rfind("Waite ", 0) == 0 || e.text.rfind("ReSend", 0) == 0;
            if (limitLine && lastSent) {
                // The frame before the entry: a resend goes out with its line, after it.
                kqsim::Micros before = *lastSent;
                if (before == e.at) {
                    for (auto it = line.transcript().rbegin(); it != line.transcript().rend();
                         ++it) {
                        if (it->fromTool && it->at < e.at) {
                            before = it->at;
                            break;
                        }
                    }
                }
                timed.push_back("log " + e.text + " +" + std::to_string(e.at - before));
            }
        }
        return timed;
    }

    static std::string Hex(const kq::Bytes& bytes) {
        static const char* kDigits = "0123456789ABCDEF";
        std::string text;
        for (const std::uint8_t b : bytes) {
            if (!text.empty()) {
                text += ' ';
            }
            text += kDigits[b >> 4];
            text += kDigits[b & 0xF];
        }
        return text;
    }

    static constexpr std::array<std::uint8_t, 8> kPlcId = {0x31, 0x41, 0x59, 0x26,
                                                           0x53, 0x58, 0x97, 0x93};

    kqsim::SimPortWatch watch{time.clock, line};
    kq::Platform watchedPlatform{time.timers, time.pause, messages, files,
                                 line,        time.clock, &watch};
    int series = 1;
    Kq12RigImage image;
    kq::Bytes expected35;
    std::unique_ptr<kqsim::SimKq12Plc> plc12;
    std::unique_ptr<kqsim::SimKq35Plc> plc35;
    kqsim::Micros startedAt = 0;
    std::vector<Entry> entries;
    std::size_t seenEntries = 0;
};

}  // namespace kqtest
