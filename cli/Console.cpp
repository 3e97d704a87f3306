/*
 * Serialises the console output of all download threads behind one mutex. Each text write first
 * erases the terminal's progress block, writes its lines and then draws the block again beneath
 * them, so log lines scroll above the progress. Off a terminal, progress becomes occasional plain
 * lines instead. drawn_ and drawnLines_ record what the screen holds, so a repaint is skipped when
 * nothing has changed.
 */
#include "cli/Console.h"

#include "platform/LogEntryText.h"

namespace kq::cli {

Console::Console(std::ostream& out, std::ostream& err, ConsoleStyle style,
                 const MessageTexts& texts, const Clock& clock)
    : out_(out), err_(err), style_(style), texts_(texts), clock_(clock) {}

void Console::SetJobs(std::vector<std::string> prefixes) {
    const std::lock_guard lock(mutex_);
    jobs_.clear();
    for (std::string& prefix : prefixes) {
        jobs_.push_back({std::move(prefix), {}, {}});
    }
}

std::string Console::PrefixOf(std::size_t job) const {
    // An unknown index, kNoJob among them, gets no prefix.
    return job < jobs_.size() ? jobs_[job].prefix : std::string();
}

void Console::WriteLines(std::ostream& stream, const std::string& prefix, std::string_view entry) {
    for (const std::string& line : LogEntryLines(entry)) {
        stream << prefix << line << '\n';
    }
    stream.flush();
}

void Console::Log(std::size_t job, std::string_view entry) {
    if (style_.quiet) {
        return;
    }
    const std::lock_guard lock(mutex_);
    EraseProgress();
    WriteLines(out_, PrefixOf(job), entry);
    DrawProgress();
}

void Console::Error(std::size_t job, std::string_view text) {
    const std::lock_guard lock(mutex_);
    EraseProgress();
    // Errors are written even when quiet, unlike Log and Notice.
    WriteLines(err_, job == kNoJob ? std::string() : PrefixOf(job), text);
    DrawProgress();
}

void Console::Notice(std::string_view text) {
    if (style_.quiet) {
        return;
    }
    const std::lock_guard lock(mutex_);
    EraseProgress();
    WriteLines(err_, "", text);
    DrawProgress();
}

void Console::Progress(std::size_t job, const DownloadProgress& progress) {
    if (style_.quiet) {
        return;
    }
    const std::lock_guard lock(mutex_);
    if (job >= jobs_.size()) {
        return;
    }
    Job& j = jobs_[job];
    j.progress = progress;
    if (!style_.terminal) {
        // Off a terminal, each job's schedule decides whether this record earns a plain line, so a
        // pipe does not get one line per update.
        if (j.schedule.Due(progress)) {
            const ProgressTexts shown = DescribeProgress(texts_, progress, clock_.NowMicros());
            err_ << j.prefix << PlainProgressLine(shown, progress) << '\n';
            err_.flush();
        }
        return;
    }
    RepaintProgress();
}

void Console::Redraw() {
    // Checked before the lock: it reads only the constant style.
    if (!ShowsProgressLines()) {
        return;
    }
    const std::lock_guard lock(mutex_);
    RepaintProgress();
}

void Console::Finish() {
    const std::lock_guard lock(mutex_);
    if (!ShowsProgressLines()) {
        return;
    }
    EraseProgress();
    DrawProgress();
    // The newline moves any later output below the last progress line, which was left without one.
    if (drawn_) {
        err_ << '\n';
        err_.flush();
        drawn_ = false;
    }
    // Nothing is drawn after the end.
    jobs_.clear();
}

void Console::EraseProgress() {
    if (!ShowsProgressLines() || !drawn_) {
        return;
    }
    err_ << '\r';
    // The cursor ends the last line: \r goes to its start, then moving up one line fewer than
    // there are jobs reaches the first line (3 jobs move up 2), and \x1b[J clears from there down.
    if (jobs_.size() > 1) {
        err_ << "\x1b[" << jobs_.size() - 1 << 'A';
    }
    err_ << "\x1b[J";
    drawn_ = false;
}

std::vector<std::string> Console::ProgressLines() const {
    const std::int64_t now = clock_.NowMicros();
    // One row each, never wrapped: the cursor must come back to the first of them.
    const int columns = style_.columns > 1 ? style_.columns - 1 : 1;
    std::vector<std::string> lines;
    for (const Job& j : jobs_) {
        const ProgressTexts shown = DescribeProgress(texts_, j.progress, now);
        const std::string line =
            j.progress.phase == DownloadPhase::Idle ? "" : TerminalProgressLine(shown, j.progress);
        lines.push_back(FitToColumns(j.prefix + line, columns));
    }
    return lines;
}

void Console::DrawProgress() {
    if (!ShowsProgressLines() || jobs_.empty()) {
        return;
    }
    drawnLines_ = ProgressLines();
    for (std::size_t i = 0; i < drawnLines_.size(); ++i) {
        // No newline after the last line, so the cursor stays on it, as EraseProgress expects.
        err_ << (i == 0 ? "" : "\n") << drawnLines_[i];
    }
    err_.flush();
    drawn_ = true;
}

void Console::RepaintProgress() {
    // Comparing the freshly built lines with the drawn ones skips a repaint when the same text
    // would be drawn again.
    if (!ShowsProgressLines() || jobs_.empty() || (drawn_ && ProgressLines() == drawnLines_)) {
        return;
    }
    EraseProgress();
    DrawProgress();
}

}  // namespace kq::cli
