/*
 * Runs the download command. It checks the ports and the output places, prepares the parameters
 * once, then gives each port a JobRunner with its own event loop, serial port, Settings reader and
 * thread. Each thread starts its DownloadJob, runs its loop until the job stops, writes its
 * records and stores its exit code. Meanwhile the main thread's loop watches interrupt signals and
 * redraws progress, and ends when every runner is done. Job output flows through RunnerOutput into
 * the shared Console and LogSinks, which take calls from several threads; the result is the worst
 * of the jobs' codes.
 */
#include "cli/DownloadCommand.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <atomic>
#include <iostream>
#include <memory>
#include <system_error>
#include <thread>

#include "cli/Console.h"
#include "cli/DownloadJob.h"
#include "cli/ExitCodes.h"
#include "cli/LogFile.h"
#include "engine/ProgressText.h"
#include "platform/EventLoop.h"
#include "platform/FileDigest.h"
#include "platform/LogEntryText.h"
#include "platform/LoopPortWatch.h"
#include "platform/PosixSerialPort.h"
#include "platform/SessionLog.h"
#include "platform/SignalPipe.h"
#include "platform/SteadyClock.h"
#include "platform/UdevSerialDevices.h"

namespace kq::cli {

namespace {

namespace fs = std::filesystem;

// The terminal's progress lines are redrawn this often, so their times move on.
constexpr int kRedrawIntervalMs = 250;

// Falls back to 80 columns when the width cannot be read or is reported as 0.
int TerminalColumns(int fd) {
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

// A folder a file may be created in.
bool WritableFolder(const fs::path& folder) {
    std::error_code error;
    // Needs write and search permission on the folder; both are needed to create a file in it.
    return fs::is_directory(folder, error) && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

// Where the log entries of the downloads go besides the console: the session log and --log.
class LogSinks {
  public:
    LogSinks(const fs::path& sessionLogFolder, LogFile& logFile, Console& console,
             const MessageTexts& texts)
        : logFile_(logFile), console_(console), texts_(texts) {
        // An empty session-log folder means no session log at all.
        if (!sessionLogFolder.empty()) {
            sessionLog_ = std::make_unique<SessionLog>(sessionLogFolder);
        }
    }
    void Append(const std::string& entry) {
        // A session-log failure is reported at every failing append.
        if (sessionLog_ && sessionLog_->Append(entry) == SessionLogWrite::Failed) {
            console_.Error(Console::kNoJob,
                           texts_.Cli("SessionLogFailed") + sessionLog_->FailureReason());
        }
        // exchange(true) reports a --log failure only once across all threads; later appends are
        // still tried, but their failures stay silent.
        if (logFile_.IsOpen() && !logFile_.Append(entry) && !logFileFailed_.exchange(true)) {
            console_.Error(Console::kNoJob, texts_.Cli("LogFileFailed"));
        }
    }

  private:
    std::unique_ptr<SessionLog> sessionLog_;
    LogFile& logFile_;
    Console& console_;
    const MessageTexts& texts_;
    std::atomic<bool> logFileFailed_{false};
};

// One download and everything it runs on.
struct JobRunner;

// Per-job bridge from a DownloadJob's callbacks to the console and log sinks, tagged with the
// job's index and prefix.
class RunnerOutput final : public JobOutput {
  public:
    RunnerOutput(JobRunner& runner, std::size_t index, std::string prefix, Console& console,
                 LogSinks& sinks)
        : runner_(runner),
          index_(index),
          prefix_(std::move(prefix)),
          console_(console),
          sinks_(sinks) {}
    void LogEntry(const std::string& entry) override {
        console_.Log(index_, entry);
        // The console gets the bare entry and adds the prefix itself; the sinks take no job index,
        // so they get the text already prefixed.
        sinks_.Append(PrefixedEntry(prefix_, entry));
    }
    void Message(const std::string& text) override { console_.Error(index_, text); }
    void Progress(const DownloadProgress& progress) override;

  private:
    JobRunner& runner_;
    std::size_t index_;
    std::string prefix_;
    Console& console_;
    LogSinks& sinks_;
};

struct JobRunner {
    // The port's path function ignores its int argument and always returns the resolved device
    // path.
    JobRunner(const PortChoice& port, std::size_t index, std::string prefix, Console& console,
              LogSinks& sinks, const Settings& shared)
        : settings(SettingsLike(shared)),
          port([path = port.devicePath](int) { return path; }),
          output(*this, index, std::move(prefix), console, sinks) {}

    // The job's own reader of the settings file, on its own thread.
    std::unique_ptr<Settings> settings;
    EventLoop loop;
    PosixSerialPort port;
    // Declared after loop and port, which it refers to, so it is built after both.
    LoopPortWatch portWatch{loop, port};
    RunnerOutput output;
    std::unique_ptr<DownloadJob> job;
    std::optional<fs::path> recordPath;
    std::thread thread;
    // Read by the main thread while the job runs, for an exit at once.
    std::atomic<bool> eraseSent{false};
    std::atomic<int> exitCode{-1};
    std::atomic<bool> done{false};
};

void RunnerOutput::Progress(const DownloadProgress& progress) {
    // Keeps the erase flag current for ImmediateExitCode, which the main thread may read while the
    // job still runs.
    runner_.eraseSent = progress.eraseSent;
    console_.Progress(index_, progress);
}

// The exit code when a second interrupt ends the program at once.
int ImmediateExitCode(const std::vector<std::unique_ptr<JobRunner>>& runners) {
    std::vector<int> codes;
    for (const auto& r : runners) {
        // A job that has ended keeps its own code; a job still running counts as interrupted, plus
        // the after-erase offset once the erase has gone out (7 before the erase, 17 after, as the
        // help lists).
        const int ended = r->exitCode.load();
        codes.push_back(ended >= 0 ? ended
                                   : kExitInterrupted + (r->eraseSent.load() ? kAfterErase : 0));
    }
    return WorstExitCode(codes);
}

void WriteRecords(const JobRecord& record, const std::optional<fs::path>& recordPath,
                  const std::optional<std::string>& recordDir, std::size_t job, Console& console,
                  const MessageTexts& texts) {
    if (recordPath) {
        // Each target is written on its own; a failure is reported but does not change the exit
        // code.
        if (const std::string failed = WriteJobRecordFile(*recordPath, record); !failed.empty()) {
            console.Error(job, texts.Cli("RecordNotWritten") + failed);
        }
    }
    if (recordDir) {
        if (const std::string failed = AppendJobRecordLine(*recordDir, record); !failed.empty()) {
            console.Error(job, texts.Cli("RecordNotWritten") + failed);
        }
    }
}

}  // namespace

fs::path RecordPathFor(const fs::path& recordFile, const PortChoice& port, bool severalPorts) {
    // One port keeps the name as given. With several, the port's label goes through FileNameLabel
    // and between stem and extension, so out.json becomes out.<label>.json.
    if (!severalPorts) {
        return recordFile;
    }
    fs::path path = recordFile;
    const std::string extension = path.extension().string();
    path.replace_filename(path.stem().string() + "." + FileNameLabel(port.label) + extension);
    return path;
}

JobRecord RecordBase(const std::string& filePath, const Preparation& prep) {
    JobRecord base;
    base.toolName = "kqdownsys-cli";
    base.toolVersion = KQ_VERSION;
    base.host = HostName();
    std::error_code error;
    const fs::path absolute = fs::absolute(filePath, error);
    // Falls back to the path as given when it cannot be made absolute.
    base.filePath = error ? filePath : absolute.string();
    // Size and digest are filled in only for a readable file; otherwise those fields keep their
    // defaults.
    if (prep.fileReadable) {
        const auto size = fs::file_size(filePath, error);
        if (!error) {
            base.fileSize = static_cast<std::int64_t>(size);
        }
        base.fileSha256 = FileSha256Hex(filePath);
    }
    base.parameterBlock = prep.block == BlockParameters::Taken;
    return base;
}

JobRecord RefusedRecord(const JobRecord& base, const Preparation& prep, const PortChoice& port,
                        const std::string& at) {
    JobRecord record = base;
    record.port = port.name;
    record.devicePath = port.devicePath;
    record.startedAt = at;
    record.endedAt = at;
    record.progress.phase = DownloadPhase::Ended;
    record.progress.outcome = DownloadOutcome::StartRefused;
    record.progress.refusedAtStart = true;
    record.failureReason = prep.refusal;
    record.exitCode = kExitRefused;
    for (const std::string& entry : prep.openLog) {
        std::string text;
        // Each opening log entry loses its line endings and is joined with \n into one record log
        // item, stamped with the refusal time.
        for (const std::string& line : LogEntryLines(entry)) {
            text += (text.empty() ? "" : "\n") + line;
        }
        record.log.push_back({at, text});
    }
    return record;
}

std::string PrefixedEntry(const std::string& prefix, const std::string& entry) {
    if (prefix.empty()) {
        return entry;
    }
    std::string prefixed;
    for (const std::string& line : LogEntryLines(entry)) {
        // Each line gets the prefix and a CR LF, so a multi-line entry is prefixed line by line.
        prefixed += prefix + line + kCrLf;
    }
    return prefixed;
}

int RunDownloadCommand(const CliOptions& o, const CliEnvironment& env) {
    const Settings& settings = *env.settings;
    const MessageTexts& texts = env.texts;
    // The progress style follows stderr, where progress is drawn, not stdout.
    const ConsoleStyle style{::isatty(STDERR_FILENO) == 1, TerminalColumns(STDERR_FILENO), o.quiet};
    SteadyClock clock;
    Console console(std::cout, std::cerr, style, texts, clock);

    // The ports, before anything else: a wrong name is a wrong command line.
    std::vector<PortChoice> ports;
    for (const std::string& name : o.ports) {
        const std::optional<PortChoice> port = ResolvePort(name, settings);
        // A port that cannot be resolved ends the command with the usage code before the system
        // file is read.
        if (!port) {
            console.Error(Console::kNoJob,
                          FillPlaceholders(texts.Cli("PortNameInvalid"), {{"port", name}}));
            return kExitUsage;
        }
        ports.push_back(*port);
    }
    // The repeat is looked for among the resolved ports; the index it returns picks the name as
    // the user typed it.
    if (const auto repeated = RepeatedPort(ports)) {
        console.Error(Console::kNoJob,
                      FillPlaceholders(texts.Cli("PortRepeated"), {{"port", o.ports[*repeated]}}));
        return kExitUsage;
    }
    const bool several = ports.size() > 1;

    // Where the records and the log go must be writable before anything is sent.
    std::vector<std::optional<fs::path>> recordPaths(ports.size());
    if (o.recordFile) {
        for (std::size_t i = 0; i < ports.size(); ++i) {
            recordPaths[i] = RecordPathFor(*o.recordFile, ports[i], several);
            // Checks the folder, not the file, which need not exist yet; a relative name resolves
            // against the current directory.
            const fs::path folder = fs::absolute(*recordPaths[i]).parent_path();
            if (!WritableFolder(folder)) {
                console.Error(Console::kNoJob, texts.Cli("RecordNotWritten") + folder.string());
                return kExitRefused;
            }
        }
    }
    if (o.recordDir) {
        std::error_code error;
        // A creation error is ignored here, and WritableFolder then decides.
        fs::create_directories(*o.recordDir, error);
        if (!WritableFolder(*o.recordDir)) {
            console.Error(Console::kNoJob, texts.Cli("RecordNotWritten") + *o.recordDir);
            return kExitRefused;
        }
    }
    LogFile logFile;
    if (o.logFile) {
        if (const std::string failed = logFile.Open(*o.logFile); !failed.empty()) {
            console.Error(Console::kNoJob, texts.Cli("LogFileFailed") + failed);
            return kExitRefused;
        }
    }
    LogSinks sinks(env.locations.sessionLogFolder, logFile, console, texts);

    // The parameters, settled once for every port.
    const Preparation prep = PrepareDownload(o.file, o.parameters, o.factory, settings, texts);
    const JobRecord base = RecordBase(o.file, prep);
    UdevSerialDevices enumerator;
    // Devices are listed once, so each port's record can carry its device details when a listed
    // device matches the path.
    const std::vector<SerialDevice> devices = enumerator.List();
    // On a refusal nothing is sent. The opening log is still shown and logged, and each port still
    // gets a refused record.
    if (!prep.refusal.empty()) {
        for (const std::string& entry : prep.openLog) {
            console.Log(Console::kNoJob, entry);
            sinks.Append(entry);
        }
        console.Error(Console::kNoJob, prep.refusal);
        const std::string at = IsoTimestamp(std::chrono::system_clock::now());
        for (std::size_t i = 0; i < ports.size(); ++i) {
            JobRecord record = RefusedRecord(base, prep, ports[i], at);
            if (const SerialDevice* device = FindSerialDevice(devices, ports[i].devicePath)) {
                record.device = *device;
            }
            WriteRecords(record, recordPaths[i], o.recordDir, i, console, texts);
        }
        return kExitRefused;
    }

    // Signals are taken before any download starts: an interrupt at any moment stops them.
    SignalPipe signals{SIGINT, SIGTERM};
    EventLoop mainLoop;

    std::vector<std::string> prefixes;
    std::vector<std::unique_ptr<JobRunner>> runners;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        // Only several ports get a prefix, "[label] "; a single download shows bare lines.
        const std::string prefix = several ? "[" + ports[i].label + "] " : "";
        prefixes.push_back(prefix);
        auto runner = std::make_unique<JobRunner>(ports[i], i, prefix, console, sinks, settings);
        JobSpec jobSpec;
        jobSpec.filePath = o.file;
        jobSpec.params = prep.params;
        jobSpec.openLog = prep.openLog;
        jobSpec.port = ports[i];
        jobSpec.connectTimeoutSeconds = o.connectTimeoutSeconds;
        // The flags can only switch fast and verify on, never off.
        if (o.fast) {
            jobSpec.link.fast = true;
        }
        if (o.verify) {
            jobSpec.link.verify = true;
        }
        jobSpec.record = base;
        if (const SerialDevice* device = FindSerialDevice(devices, ports[i].devicePath)) {
            jobSpec.record.device = *device;
        }
        // The job refers to the runner's own settings, timers, port and watch. The runner lives in
        // its own heap object, so these addresses stay put while the vector grows.
        JobRunner& r = *runner;
        runner->job = std::make_unique<DownloadJob>(
            std::move(jobSpec), *r.settings, texts,
            JobPlatform{r.loop.timers(), r.loop.pause(), r.port, r.loop.clock(), &r.portWatch,
                        [] { return std::chrono::system_clock::now(); }},
            r.output);
        runner->recordPath = recordPaths[i];
        runners.push_back(std::move(runner));
    }
    console.SetJobs(prefixes);

    for (std::size_t i = 0; i < runners.size(); ++i) {
        JobRunner& r = *runners[i];
        // The captured references all outlive the threads, which are joined before the function
        // returns.
        r.thread = std::thread([&r, &mainLoop, &console, &o, &texts, i] {
            r.job->Start();
            // The job's loop runs on this thread until the job stops.
            r.loop.RunUntil([&r] { return !r.job->Running(); });
            const JobRecord record = r.job->Record();
            WriteRecords(record, r.recordPath, o.recordDir, i, console, texts);
            // A refusal's own message has been shown already.
            if (record.exitCode != kExitFinished &&
                record.progress.outcome != DownloadOutcome::StartRefused) {
                std::string summary =
                    FillPlaceholders(texts.Cli("JobFailed"),
                                     {{"outcome", OutcomeText(texts, record.progress.outcome)},
                                      {"reason", record.failureReason}});
                if (record.progress.portError == PortError::NoPermission) {
                    summary += "\n" + texts.Cli("DialoutHint");
                }
                // Otherwise the log and the last progress line have said it.
                if (o.quiet && PlcLeftErased(record.progress)) {
                    summary += "\n" + texts.Main("PlcErasedWarning");
                }
                console.Error(i, summary);
            }
            r.exitCode = record.exitCode;
            r.done = true;
            // An empty task wakes the main loop so that its RunUntil condition is checked again.
            mainLoop.Post([] {});
        });
    }

    int interrupts = 0;
    if (signals.ok()) {
        mainLoop.WatchReadable(signals.ReadFd(), [&] {
            // One read may bring several signals, and each one counts toward the interrupt total.
            for ([[maybe_unused]] const int signal : signals.Take()) {
                if (++interrupts == 1) {
                    console.Notice(texts.Cli("Interrupted"));
                    for (const auto& r : runners) {
                        DownloadJob* job = r->job.get();
                        // Interrupt is posted into each job's own loop, so it runs on that job's
                        // thread.
                        r->loop.Post([job] { job->Interrupt(); });
                    }
                    continue;
                }
                // A second interrupt: _exit skips destructors and joins, so running jobs write no
                // records, and only output flushed here is sure to appear.
                console.Error(Console::kNoJob, texts.Cli("ExitingAtOnce"));
                console.Finish();
                std::cout.flush();
                ::_exit(ImmediateExitCode(runners));
            }
        });
    }
    if (style.terminal && !style.quiet) {
        // The main loop runs no download; one of its timers only keeps the progress lines'
        // times moving.
        mainLoop.timers().OnTick(TickTimer::Kq35, [&console] { console.Redraw(); });
        mainLoop.timers().SetInterval(TickTimer::Kq35, kRedrawIntervalMs);
        mainLoop.timers().SetEnabled(TickTimer::Kq35, true);
    }
    // Ends once every runner has set done.
    mainLoop.RunUntil([&runners] {
        for (const auto& r : runners) {
            if (!r->done) {
                return false;
            }
        }
        return true;
    });
    std::vector<int> codes;
    for (const auto& r : runners) {
        // done is set just before a thread ends, so each join waits only briefly.
        r->thread.join();
        codes.push_back(r->exitCode);
    }
    if (signals.ok()) {
        mainLoop.Unwatch(signals.ReadFd());
    }
    console.Finish();
    // The highest of the jobs' codes becomes the program's exit code.
    return WorstExitCode(codes);
}

}  // namespace kq::cli
