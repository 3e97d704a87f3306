#pragma once
// The series-1/2 boot loader's download, one COMTime tick at a time: link answer, baud-rate
// change, ID check, information page and hardware version, erase, and one page-program frame per
// block, each confirmed by a status read. The boot loader answers single command bytes and short
// frames; a missing answer is waited for, logged three times and then stops the download.
//
// On the fast link the same steps run as soon as the reply they wait for is complete (its length
// is known in every step), woken by the port; the ticks still come, 100 ms apart from each send,
// and judge a reply that stays incomplete exactly as on the tick schedule. With the read-back on,
// every page written is read back after the last one and compared with the bytes sent.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/DownloadConfig.h"
#include "engine/DownloadContext.h"
#include "engine/DownloadPause.h"
#include "engine/Kq12Series.h"

namespace kq {

class Kq12Protocol {
  public:
    Kq12Protocol(DownloadContext& context, const DownloadConfig& config, DownloadPause& pause)
        : ctx_(context), config_(config), pause_(pause) {}

    // Called by the download start before the link phase: nothing of an earlier download's
    // pages or replies carries over.
    void Begin();
    // The tick of COMTime, every 100 ms after the link phase of a series-1/2 download.
    void COMTime_Timer();
    // The port has received bytes (fast link only).
    void PortReadable();

  private:
    // Whether the tick goes on to the timeout check after a step's handler.
    enum class Next { TimeoutCheck, Done };

    Next HandleReply();
    Next Step1LinkAnswer();
    Next Step2BaudRateEcho();
    Next Step3IdCheckResult();
    Next Step4InformationPage();
    Next Step5PlcIdAndErase();
    Next Step6EraseResult();
    Next Step7Writing();
    Next Step8ReadBack();
    void NextBlockOrFinish();
    bool WholeStatus(Next& next);
    // The step a whole status allows: at once, or held while status reads sent again still owe
    // their answers.
    void MoveOn(std::function<void()> next);
    void DrainOwedStatus(const Bytes& arrived);
    // The reply the current step waits for has all its bytes (fast link).
    bool ReplyComplete() const;
    void FinishOrReadBack();
    void ReadBackPage(std::size_t index);
    void EndReadBack();
    void ReadAllPending();
    void TimeoutCheck();
    std::string TimeoutStepText() const;

    // A reply byte; a byte beyond the received ones reads as 0.
    std::uint8_t Reply(std::size_t index) const;
    void SendCommand(std::initializer_list<std::uint8_t> frame);
    const Kq12Series& Series() const { return Kq12SeriesFor(ctx_.params.plcSeries); }
    bool NormalDownload() const { return ctx_.params.downMode == 1; }
    const std::string& Text(std::string_view key) const { return ctx_.texts.Main(key); }

    DownloadContext& ctx_;
    const DownloadConfig& config_;
    DownloadPause& pause_;

    // Fast link: bytes read between ticks that no step has judged yet. The next tick judges
    // them as a tick that had read them itself would.
    bool unjudged_ = false;
    // Fast link: bytes came since the last tick.
    bool heardSinceTick_ = false;

    // Status reads sent again in this wait whose answers may still come.
    int statusReadsOwed_ = 0;
    std::function<void()> held_;     // the step's next action, held while answers are owed
    Bytes heldStatus_;               // the status taken, which the owed answers repeat
    std::size_t drainedBytes_ = 0;   // bytes come since, all dropped
    bool drainedCopies_ = true;      // and all of them repeats of heldStatus_
    std::int16_t quietTicks_ = 0;    // ticks without a byte while answers are owed
    std::int16_t holdTicks_ = 0;     // ticks the step has been held

    // The read-back: every page as it was sent (after the byte exchange and the patches), the
    // page being read back, and what the pages read so far showed.
    struct WrittenPage {
        std::int32_t address;
        std::array<std::uint8_t, 256> bytes;
    };
    std::vector<WrittenPage> written_;
    std::size_t readBackIndex_ = 0;
    std::int32_t differingPages_ = 0;
    std::optional<std::int32_t> firstDifference_;
};

}  // namespace kq
