#pragma once
// The command line's progress lines, laid out from the texts both faces take from a progress
// record (DescribeProgress): on a terminal one line per download, redrawn in place, with a bar;
// elsewhere plain lines, one at each new phase and at each further tenth of the bytes.

#include <string>
#include <string_view>

#include "engine/DownloadProgress.h"
#include "engine/ProgressText.h"

namespace kq::cli {

// The columns a UTF-8 text takes on a terminal: East Asian wide and full-width characters two,
// combining marks none, everything else one.
int DisplayWidth(std::string_view text);
// The text cut to at most `columns` columns, never inside a character.
std::string FitToColumns(std::string_view text, int columns);

// Phase, bar and percentage, blocks, elapsed time, time left, and the wait or hint, for example
// "Writing [#########-----------] 45%  Block 9 of 20  Elapsed 0:03  Time left 0:03".
std::string TerminalProgressLine(const ProgressTexts& shown, const DownloadProgress& progress);
// The same without the bar, the wait and the hint.
std::string PlainProgressLine(const ProgressTexts& shown, const DownloadProgress& progress);

// When a plain line is due: when the phase changes (the end included) and when the bytes
// confirmed reach a further tenth of the download while it writes.
class PlainProgressSchedule {
  public:
    // Whether a line is due for this record; notes it as printed.
    bool Due(const DownloadProgress& progress);

  private:
    DownloadPhase phase_ = DownloadPhase::Idle;
    int tenth_ = 0;
};

}  // namespace kq::cli
