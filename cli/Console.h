#pragma once
// What the command line shows while its downloads run, from any of their threads at once: the
// log lines on stdout (with the port in front of each when several downloads run), errors on
// stderr, and the progress on stderr: on a terminal one line per download, redrawn in place
// below the log; elsewhere a plain line at each new phase and each further tenth. --quiet keeps
// only the errors.

#include <chrono>
#include <cstddef>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/ProgressLine.h"
#include "config/MessageTexts.h"
#include "engine/Clock.h"
#include "engine/DownloadProgress.h"

namespace kq::cli {

struct ConsoleStyle {
    // stderr is a terminal: progress lines are redrawn in place.
    bool terminal = false;
    // Its width, for cutting the progress lines to one row each.
    int columns = 80;
    bool quiet = false;
};

class Console {
  public:
    // The clock is the one the progress records' times come from.
    Console(std::ostream& out, std::ostream& err, ConsoleStyle style, const MessageTexts& texts,
            const Clock& clock);

    // The downloads to show, by the prefix of their lines ("" for a single download).
    void SetJobs(std::vector<std::string> prefixes);

    // A log entry of a download (with its CR LF): its lines on stdout.
    void Log(std::size_t job, std::string_view entry);
    // An error of a download, or of the program when job is kNoJob: on stderr, also when quiet.
    static constexpr std::size_t kNoJob = static_cast<std::size_t>(-1);
    void Error(std::size_t job, std::string_view text);
    // A notice for the operator on stderr (not when quiet).
    void Notice(std::string_view text);
    // A download's progress record changed.
    void Progress(std::size_t job, const DownloadProgress& progress);
    // Redraws the terminal's progress lines, whose times move on by themselves.
    void Redraw();
    // The downloads are over: the terminal's progress lines stay where they are, and what comes
    // after them starts on a line of its own.
    void Finish();

  private:
    struct Job {
        std::string prefix;
        DownloadProgress progress;
        PlainProgressSchedule schedule;
    };
    std::string PrefixOf(std::size_t job) const;
    void WriteLines(std::ostream& stream, const std::string& prefix, std::string_view entry);
    // Terminal only: takes the progress lines off the screen, and puts them back.
    void EraseProgress();
    void DrawProgress();
    // Terminal only: draws the progress lines again when what they say has changed.
    void RepaintProgress();
    std::vector<std::string> ProgressLines() const;
    bool ShowsProgressLines() const { return style_.terminal && !style_.quiet; }

    std::mutex mutex_;
    std::ostream& out_;
    std::ostream& err_;
    const ConsoleStyle style_;
    const MessageTexts& texts_;
    const Clock& clock_;
    std::vector<Job> jobs_;
    bool drawn_ = false;  // the progress lines are on the screen, the cursor at their end
    std::vector<std::string> drawnLines_;
};

}  // namespace kq::cli
