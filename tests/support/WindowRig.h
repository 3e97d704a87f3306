#pragma once
// The main window's logic with a simulated PLC of series 1 or 3 in virtual time, for the tests
// of what the window makes of a download: a system file that fits the PLC, opened, and the
// download started and run by the test.

#include <functional>
#include <memory>
#include <string>

#include "config/NumberText.h"
#include "engine/BootConfig.h"
#include "sim/SimKq12Plc.h"
#include "sim/SimKq35Plc.h"
#include "support/AppHarness.h"
#include "support/Kq35Images.h"
#include "support/SystemFiles.h"

namespace kqtest {

struct WindowRigOptions {
    int series = 3;
    // The real English texts, so that the numbers show; key-named texts otherwise.
    bool english = false;
    // A PLC on the line; without one the tool waits for the boot loader for ever.
    bool plc = true;
};

class WindowRig : public AppHarness {
  public:
    // Series 3: 10 blocks of 128 bytes to 1000h. Series 1: 18 pages from FE00h, the image at the
    // offsets of its PLC addresses, so that the ID code sits in the vector block.
    explicit WindowRig(const WindowRigOptions& options = {}) : options_(options) {
        std::string more;
        if (options.english) {
            folder.write(kq::kEnglishLanguageFile,
                         ReadFileBytes(LanguageSourceFolder() / kq::kEnglishLanguageFile));
            more = "[Language]\r\nLanguage=english\r\n";
        }
        if (options.series == 3) {
            WriteSettings(Kq35Settings(0x1000, 0, 10 * 128 - 1, more));
        } else {
            WriteSettings(
                "[COM]\r\nPort=1\r\n[PLC]\r\nPlcAddress=FE00\r\nPlcSerial=1\r\nLowVerAddress=10\r\n"
                "HighVerAddress=11\r\n[FILE]\r\nFileStartAddress=FE00\r\nFileEndAddress=10FFF\r\n" +
                more);
        }
    }

    // Builds the application (on the given platform, for one with a session log or a device
    // list) and opens the system file.
    void StartAndOpen() { StartAndOpen(platform); }
    void StartAndOpen(kq::Platform& with) {
        Start(with);
        if (options_.series == 3) {
            OpenNewFile("kq3.sys", Kq35Image(10 * 128));
            if (options_.plc) {
                plc35 = std::make_unique<kqsim::SimKq35Plc>(time.clock, line);
            }
            return;
        }
        std::string image(0x11000, '\x5A');
        image[0x10] = 5;  // the image fits hardware versions 5 to 9
        image[0x11] = 9;
        PutIdCode(image, 0xFF00, kq::DefaultBootConfig().defaultIdCode);
        OpenNewFile("kq1.sys", image);
        if (options_.plc) {
            plc12 = std::make_unique<kqsim::SimKq12Plc>(1, time.clock, line);
            plc12->idCode = kq::DefaultBootConfig().defaultIdCode;
            plc12->SetHardwareVersion(7, 6);
        }
    }

    bool Running() const { return app->frmMain.download().Running(); }
    const kq::DownloadProgress& progress() const { return app->records.progress; }
    bool RunUntil(const std::function<bool()>& done) {
        return time.RunUntil(done, kqsim::Ms(30 * 60 * 1000));
    }
    bool RunToEnd() {
        return RunUntil([this] { return !Running(); });
    }
    const kq::StatusView& LastStatus() const { return view.statuses.back(); }

    std::unique_ptr<kqsim::SimKq12Plc> plc12;
    std::unique_ptr<kqsim::SimKq35Plc> plc35;

  private:
    WindowRigOptions options_;
};

}  // namespace kqtest
