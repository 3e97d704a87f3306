#pragma once
// One download of the command line: the download engine with a host that has no window. The
// log goes to the job's output, a refusal's message box becomes a message, the menus and their
// captions are not there, and the settings dialog's fields are the prepared record's values as
// hexadecimal text. The job keeps what its record needs: every log entry with its time, why the
// download did not finish, and whether an interrupt stopped it.
//
// A job runs on one thread with its own timers, pause, port and clock: the real-time event loop
// of the command line, or virtual time in the tests. Everything but construction is called on
// that thread.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "cli/PortNames.h"
#include "config/MessageTexts.h"
#include "config/Settings.h"
#include "engine/DownloadContext.h"
#include "engine/DownloadControl.h"
#include "engine/DownloadHost.h"
#include "engine/LinkOptions.h"
#include "engine/PortWatch.h"
#include "image/SystemImage.h"
#include "platform/JobRecord.h"

namespace kq::cli {

// What a job tells the operator.
class JobOutput {
  public:
    virtual ~JobOutput() = default;
    // A log entry as the engine wrote it (with its CR LF).
    virtual void LogEntry(const std::string& entry) = 0;
    // A refusal before anything was sent, as the window would show it in a message box.
    virtual void Message(const std::string& text) = 0;
    virtual void Progress(const DownloadProgress& progress) = 0;
};

// The outside world of one download.
struct JobPlatform {
    TickTimers& timers;
    Pause& pause;
    SerialPort& port;
    const Clock& clock;
    // Wakes the fast link when the port has bytes; without one the link keeps to the ticks.
    PortWatch* portWatch = nullptr;
    // The time of day, for the record's times.
    std::function<std::chrono::system_clock::time_point()> wallClock;
};

struct JobSpec {
    std::string filePath;
    // Prepared and checked; the job sets the port.
    DownloadParameters params;
    // Log entries of the file's opening, logged before the download command.
    std::vector<std::string> openLog;
    PortChoice port;
    // While the boot loader has not answered for this long, the download is given up as a PLC
    // that does not answer; 0 waits as long as it takes, as the window does.
    int connectTimeoutSeconds = 0;
    // The fast link and the read-back, when the command line chose them.
    LinkOverride link;
    // The record's facts that do not come from the download: tool, host, file, port and device.
    JobRecord record;
};

class DownloadJob final : public DownloadHost {
  public:
    DownloadJob(JobSpec jobSpec, const Settings& settings, const MessageTexts& texts,
                JobPlatform platform, JobOutput& output);
    DownloadJob(const DownloadJob&) = delete;
    DownloadJob& operator=(const DownloadJob&) = delete;

    // The download command: the start checks, the port, the hand-over to the ticks. A refused
    // start has ended the download when this returns.
    void Start();
    // Ctrl-C or SIGTERM: the download command as a stop, when the download runs.
    void Interrupt();
    bool Running() const { return control_.Running(); }
    bool Interrupted() const { return interrupted_; }

    const DownloadProgress& progress() const { return progress_; }
    // Once the download has ended.
    int ExitCode() const;
    JobRecord Record() const;

    // DownloadHost
    void AddLogLine(const std::string& entry) override;
    void SetMenuEnabled(MenuId menu, bool enabled) override;
    bool MenuEnabled(MenuId menu) const override;
    void SetDownLoadCaption(const std::string&) override {}
    void ShowMessage(MessageKind kind, const std::string& text) override;
    DialogAddressTexts SettingsDialogTexts() override;
    void ProgressChanged(const DownloadProgress& progress) override;

  private:
    // After every tick: gives up a boot loader that has not answered in time.
    void AfterTick();
    void NoteFailure(const std::string& text);

    JobSpec job_;
    const MessageTexts& texts_;
    JobPlatform platform_;
    JobOutput& output_;

    DownloadState state_;
    DownloadProgress progress_;
    SystemImage image_;
    DownloadContext context_;
    DownloadControl control_;
    std::array<bool, 3> menus_{};

    std::chrono::system_clock::time_point startedAt_;
    std::vector<JobLogEntry> log_;
    std::string failureReason_;
    bool interrupted_ = false;
};

}  // namespace kq::cli
