/*
 * Runs one command-line download through the engine with the job itself as the engine's host. The
 * constructor builds a DownloadContext over the job's own parameters, state, progress and platform
 * members, then a DownloadControl over that context and the system image. Start logs the
 * file-opening entries and issues the download command, and Interrupt issues the same command
 * again to stop a running one. A hook on the control's timers runs AfterTick to end a connect that
 * took too long. Log lines and messages pass to the output and supply the failure reason, which
 * Record combines with the progress and timings.
 */
#include "cli/DownloadJob.h"

#include "cli/ExitCodes.h"
#include "config/NumberText.h"
#include "engine/LinkPrimitives.h"
#include "engine/ProgressText.h"
#include "platform/LogEntryText.h"

namespace kq::cli {

namespace {

// Puts the separator only between lines, so {"a", "b"} with " " gives "a b" and an empty vector
// gives "".
std::string Joined(const std::vector<std::string>& lines, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        text += (i == 0 ? "" : std::string(separator)) + lines[i];
    }
    return text;
}

}  // namespace

// The context binds to members, not to the parameters: platform_.port rather than the moved-from
// platform.port. So job_, platform_, state_ and progress_ must be declared before context_, and
// context_ and image_ before control_, as the class declares them.
DownloadJob::DownloadJob(JobSpec jobSpec, const Settings& settings, const MessageTexts& texts,
                         JobPlatform platform, JobOutput& output)
    : job_(std::move(jobSpec)),
      texts_(texts),
      platform_(std::move(platform)),
      output_(output),
      context_{job_.params,        state_,          texts, settings,  platform_.port,
               platform_.timers,   platform_.pause, *this, progress_, platform_.clock,
               platform_.portWatch},
      control_(context_, image_) {
    image_.sysFileName = job_.filePath;
    DownloadParameters& p = job_.params;
    // Whatever ports the prepared parameters selected, only this job's port is left selected: with
    // comPort 3, only portSelected[3] is true.
    p.comPort = static_cast<std::uint8_t>(job_.port.comPort);
    p.portSelected = {};
    p.portSelected[p.comPort] = true;
    control_.AttachTimers([this] { AfterTick(); });
    control_.OverrideLinkOptions(job_.link);
}

void DownloadJob::Start() {
    // Record derives the end time from this start plus the engine clock's duration, so the two
    // recorded times always differ by exactly the recorded duration.
    startedAt_ = platform_.wallClock();
    // The opening entries go first, so they lead both the output and the record's log.
    for (const std::string& entry : job_.openLog) {
        AddLogLine(entry);
    }
    control_.memDownLoad_Click();
}

void DownloadJob::Interrupt() {
    // Set before the check, so Interrupted() also reports a request that came after the download
    // had already ended.
    interrupted_ = true;
    if (Running()) {
        // While a download runs, the download command acts as its stop.
        control_.memDownLoad_Click();
    }
}

void DownloadJob::AfterTick() {
    const int limit = job_.connectTimeoutSeconds;
    // A limit of 0 or less turns the check off, and only the connecting phase is timed.
    if (limit <= 0 || !Running() || progress_.phase != DownloadPhase::Connecting) {
        return;
    }
    const std::int64_t waited = platform_.clock.NowMicros() - progress_.phaseStartedAt;
    // Multiplied in 64 bits: a 10-second limit is 10,000,000 µs against the phase's start on the
    // same clock.
    if (waited < std::int64_t{limit} * 1'000'000) {
        return;
    }
    // As the stop command ends it: no link or protocol tick may follow.
    platform_.timers.SetEnabled(TickTimer::Link, false);
    platform_.timers.SetEnabled(TickTimer::Com, false);
    // Ends as a silent PLC, so the exit code is 5, or 15 once the erase has gone out. The
    // placeholder s carries the limit, and the text ends with CR LF like the engine's entries.
    EndDownLoad(context_, DownloadOutcome::PlcSilent,
                FillPlaceholders(texts_.Cli("ConnectTimeout"), {{"s", DecText(limit)}}) + kCrLf);
    // Called explicitly so the output sees the ended state.
    ProgressChanged(progress_);
}

int DownloadJob::ExitCode() const {
    return ExitCodeOf(progress_);
}

JobRecord DownloadJob::Record() const {
    JobRecord record = job_.record;
    record.params = job_.params;
    record.port = job_.port.name;
    record.devicePath = job_.port.devicePath;
    record.progress = progress_;
    record.link = control_.linkOptions();
    record.interrupted = interrupted_;
    // A finished download carries no failure reason, even if one was noted.
    record.failureReason = progress_.outcome == DownloadOutcome::Finished ? "" : failureReason_;
    record.exitCode = ExitCode();
    record.log = log_;
    // Before the end the duration runs up to now. For example, startedAt 2,000,000 µs and endedAt
    // 9,500,000 µs give 7.5 seconds.
    const std::int64_t micros =
        progress_.endedAt.value_or(platform_.clock.NowMicros()) - progress_.startedAt;
    record.startedAt = IsoTimestamp(startedAt_);
    record.endedAt = IsoTimestamp(startedAt_ + std::chrono::microseconds(micros));
    record.durationSeconds = static_cast<double>(micros) / 1e6;
    return record;
}

// The first text after the download ended is its closing line (or the port's failure), unless
// a message box said why first.
void DownloadJob::NoteFailure(const std::string& text) {
    // Text seen while the download still runs is never taken, so no start-up line becomes the
    // reason.
    if (failureReason_.empty() && progress_.phase == DownloadPhase::Ended &&
        progress_.outcome != DownloadOutcome::Finished) {
        failureReason_ = text;
    }
}

void DownloadJob::AddLogLine(const std::string& entry) {
    // An entry that yields no lines is left out of the record but still goes to the output. The
    // record joins lines with newlines and the failure reason with spaces, keeping it on one line.
    const std::vector<std::string> lines = LogEntryLines(entry);
    if (!lines.empty()) {
        log_.push_back({IsoTimestamp(platform_.wallClock()), Joined(lines, "\n")});
        NoteFailure(Joined(lines, " "));
    }
    output_.LogEntry(entry);
}

void DownloadJob::SetMenuEnabled(MenuId menu, bool enabled) {
    // Only keeps what the engine set, so it can answer MenuEnabled. Nothing shows it.
    menus_[static_cast<std::size_t>(menu)] = enabled;
}

bool DownloadJob::MenuEnabled(MenuId menu) const {
    return menus_[static_cast<std::size_t>(menu)];
}

void DownloadJob::ShowMessage(MessageKind /*kind*/, const std::string& text) {
    // The kind is ignored: every message may become the failure reason and goes to the output.
    NoteFailure(text);
    output_.Message(text);
}

DialogAddressTexts DownloadJob::SettingsDialogTexts() {
    const DownloadParameters& p = job_.params;
    const auto field = [&p](std::size_t index, std::int32_t value) {
        // A field flagged unset gives empty text, and indexes 0 to 4 pair with the five addresses
        // in the order returned.
        return p.addressUnset[index] ? std::string() : HexText(value);
    };
    return {field(0, p.plcAddress), field(1, p.lowVerAddress), field(2, p.highVerAddress),
            field(3, p.fileStartAddress), field(4, p.fileEndAddress)};
}

void DownloadJob::ProgressChanged(const DownloadProgress& progress) {
    output_.Progress(progress);
}

}  // namespace kq::cli
