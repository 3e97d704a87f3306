#include "engine/DownloadControl.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "config/NumberText.h"
#include "engine/FrameRange.h"
#include "engine/IdCodeCheck.h"
#include "engine/LinkPrimitives.h"

namespace kq {

namespace {

constexpr std::int16_t kLinkBytes = 16;  // 00h bytes of the link phase before B0h
constexpr std::uint8_t kLinkFinal = 0xB0;
constexpr int kLinkIntervalMs = 25;
constexpr int kProtocolIntervalMs = 100;
constexpr int kBufferBytes = 256;
constexpr std::int64_t kParameterBlockBytes = 45;

// Whatever a tick or command changed in the progress record is announced once, as it returns.
class AnnounceOnReturn {
  public:
    explicit AnnounceOnReturn(ProgressAnnouncer& announcer) : announcer_(announcer) {}
    ~AnnounceOnReturn() { announcer_.AnnounceIfChanged(); }
    AnnounceOnReturn(const AnnounceOnReturn&) = delete;
    AnnounceOnReturn& operator=(const AnnounceOnReturn&) = delete;

  private:
    ProgressAnnouncer& announcer_;
};

}  // namespace

void DownloadControl::AttachTimers(std::function<void()> afterTick) {
    TickTimers& timers = ctx_.timers;
    const auto tick = [this, afterTick](void (DownloadControl::*procedure)()) {
        return [this, afterTick, procedure] {
            (this->*procedure)();
            if (afterTick) {
                afterTick();
            }
        };
    };
    timers.OnTick(TickTimer::Link, tick(&DownloadControl::LinkTimer_Timer));
    timers.OnTick(TickTimer::Com, tick(&DownloadControl::COMTime_Timer));
    timers.OnTick(TickTimer::Kq35, tick(&DownloadControl::KQ35CommTime_Timer));
    timers.SetInterval(TickTimer::Com, kProtocolIntervalMs);
    timers.SetInterval(TickTimer::Kq35, kProtocolIntervalMs);
}

void DownloadControl::memDownLoad_Click() {
    // The machine is in the middle of its tick: it ends the download once the pause returns.
    if (pause_.Pausing()) {
        pause_.HoldStop();
        return;
    }
    const AnnounceOnReturn announce(announcer_);
    // Nothing of a link phase or a series-1/2 tick may follow the command.
    ctx_.timers.SetEnabled(TickTimer::Link, false);
    ctx_.timers.SetEnabled(TickTimer::Com, false);
    // Whether this is a stop is decided by whether a download runs, not by comparing captions:
    // with equal texts (a missing language file makes every text "1") no start could happen.
    if (Running()) {
        EndDownLoad(ctx_, DownloadOutcome::Stopped, Text("DownLoadStop") + kCrLf);
        return;
    }
    Start();
}

void DownloadControl::Start() {
    DownloadParameters& p = ctx_.params;
    DownloadState& s = ctx_.state;
    BeginProgress(ctx_);
    const LinkOverride linkOverride = std::exchange(linkOverride_, LinkOverride{});
    config_.link = Overridden(ReadLinkOptions(ctx_.settings), linkOverride);
    // Without a way to be woken by the port, the fast link cannot act between ticks: such a
    // face runs every download on the tick schedule.
    ctx_.fastLink = config_.link.fast && ctx_.portWatch != nullptr;
    ctx_.progress.fastLink = ctx_.fastLink;
    ctx_.progress.verify = config_.link.verify && p.plcSeries != 3;
    if (!CheckParameters() || !CheckConfiguration() || !CheckAgainstFile() ||
        !ReadImageVersions()) {
        return;
    }
    if (s.imageLowVer > s.imageHighVer) {
        Refuse(Text("LowVerMustLowerHighVer"), true);
        return;
    }

    s.nextPlcAddress = p.plcAddress;
    s.bytesToSend = p.fileEndAddress - p.fileStartAddress + 1;
    NoteDownloadSize(ctx_);
    ctx_.port.SetCommPort(p.comPort);
    if (!ProbePort() || !OpenPort()) {
        return;
    }

    ctx_.host.SetMenuEnabled(MenuId::FileOpen, false);
    ctx_.host.SetMenuEnabled(MenuId::DownSet, false);
    ctx_.host.SetDownLoadCaption(Text("StopDownLoad"));
    ctx_.host.AddLogLine(kCrLf + Text("LinkPLC") + kCrLf);
    // The ticks poll the port; it raises no events.
    ctx_.port.SetRThreshold(0);
    ctx_.port.SetSThreshold(0);

    // Read by offset while the download sends; open until EndDownLoad.
    if (!s.systemFile.Open(image_.sysFileName)) {
        ctx_.progress.refusedAtStart = true;  // nothing has gone to the PLC yet
        EndDownLoad(ctx_, DownloadOutcome::FileFailed, Text("SysFileReadShort") + kCrLf);
        return;
    }
    s.downloadStep = 1;
    // Every download gives the PLC its full time: counts left by a stopped download would cut
    // the first wait short (after a timeout stop, to a single tick).
    s.tickCount = 0;
    s.resendCount = 0;
    s.rxBuffer.clear();
    s.rxChunk = ctx_.port.Input();
    ctx_.port.DiscardInput();
    HandOver();
}

// Checks 1 and 2, and that the parameters fit the frames of the series at all.
bool DownloadControl::CheckParameters() {
    const DownloadParameters& p = ctx_.params;
    DownloadState& s = ctx_.state;
    const DialogAddressTexts fields = ctx_.host.SettingsDialogTexts();
    // An address the settings file did not hold has no value in the record, whatever the
    // dialog's fields hold meanwhile (an edit the operator cancelled stays in its field).
    const bool anyUnset =
        std::any_of(p.addressUnset.begin(), p.addressUnset.end(), [](bool unset) { return unset; });
    const bool anyEmpty = fields.PlcAddressText.empty() || fields.LowVerText.empty() ||
                          fields.HighVerText.empty() || fields.FileStartText.empty() ||
                          fields.FileEndText.empty() || anyUnset;
    const bool portChosen = std::any_of(p.portSelected.begin() + 1, p.portSelected.begin() + 9,
                                        [](bool b) { return b; });
    if (anyEmpty || !portChosen) {
        Refuse(Text("SetDownLoadParameter"), true);
        return false;
    }
    // The file may have gone since it was opened.
    if (!s.systemFile.Open(image_.sysFileName)) {
        Refuse(Text("FileNotReadable"), false, MessageKind::Critical);
        return false;
    }
    if (p.plcSeries < 1 || p.plcSeries > 3) {
        Refuse(Text("SetPLCSeries"));
        return false;
    }
    // A parameter block, or values typed into the settings file, never went through the
    // dialog's checks.
    if (!ParametersFitFrames(p)) {
        Refuse(Text(p.paramsFromFile ? "FileParametersInvalid" : "ParametersInvalid"));
        return false;
    }
    return true;
}

// The download mode, the boot-loader values of the settings file and a factory download's own
// values are checked before anything is sent: a bad value must not stop a download after the
// PLC was erased, nor run a download other than the one the command's caption names.
bool DownloadControl::CheckConfiguration() {
    const DownloadParameters& p = ctx_.params;
    // Only 0 and 1 name a download mode. The series-1/2 protocol would take any other value for
    // a factory download while the command's caption says normal download.
    if (p.downMode != 0 && p.downMode != 1) {
        Refuse(Text("SettingRefused") + "[Down] DownMode");
        return false;
    }
    auto boot = ReadBootConfig(ctx_.settings);
    if (const auto* bad = std::get_if<BadSetting>(&boot)) {
        Refuse(Text("SettingRefused") + bad->key);
        return false;
    }
    config_.boot = std::get<BootConfig>(boot);
    if (p.plcSeries != 3 && p.downMode != 1) {
        auto factory = ReadFactoryValues(ctx_.settings);
        if (const auto* bad = std::get_if<BadSetting>(&factory)) {
            Refuse(Text("SettingRefused") + bad->key);
            return false;
        }
        config_.factory = std::get<FactoryValues>(factory);
    }
    return true;
}

// Checks 3 to 7: the addresses against the file's length L, then the image's ID code.
// The range sent must lie wholly inside the image: the bytes before L, or before the parameter
// block when the file carries one (the block is never image data). A range that reached L would
// erase the PLC and then stop, short of bytes, with the PLC left blank.
bool DownloadControl::CheckAgainstFile() {
    const DownloadParameters& p = ctx_.params;
    DownloadState& s = ctx_.state;
    const std::int64_t length = s.systemFile.Length();
    const std::int64_t imageEnd = p.paramsFromFile ? length - kParameterBlockBytes : length;
    const char* refusal = nullptr;
    if (p.fileStartAddress >= imageEnd) {
        refusal = "StartAddressOverFileLenth";
    } else if (p.fileEndAddress >= imageEnd) {
        refusal = p.paramsFromFile ? "DownLoadBytesOverFileLenth" : "EndAddressOverFileLenth";
    } else if (length < p.lowVerAddress) {
        refusal = "LowVerAddressOverFileLenth";
    } else if (length < p.highVerAddress) {
        refusal = "HighVerAddressOverFileLenth";
    }
    if (refusal != nullptr) {
        Refuse(Text(refusal));
        return false;
    }
    if (!CheckIDInSys(p, s.systemFile, config_.boot.defaultIdCode)) {
        // Parameters that came with the file cannot be corrected in the dialog.
        if (p.paramsFromFile) {
            ctx_.host.SetMenuEnabled(MenuId::DownSet, false);
        }
        Refuse(Text("DownLoadParameterError"));
        return false;
    }
    return true;
}

// The image's hardware-version range. A version address equal to the file's length passes the
// length checks but names no byte: rather than make one up, the start is refused as if the
// address were beyond the file.
bool DownloadControl::ReadImageVersions() {
    const DownloadParameters& p = ctx_.params;
    DownloadState& s = ctx_.state;
    const auto readByte = [&s](std::int32_t offset, std::uint8_t& into) {
        return s.systemFile.Seek(offset) && s.systemFile.Read(&into, 1) == 1;
    };
    if (!readByte(p.lowVerAddress, s.imageLowVer)) {
        Refuse(Text("LowVerAddressOverFileLenth"));
        return false;
    }
    if (!readByte(p.highVerAddress, s.imageHighVer)) {
        Refuse(Text("HighVerAddressOverFileLenth"));
        return false;
    }
    s.systemFile.Close();
    return true;
}

void DownloadControl::Refuse(const std::string& message, bool disableFirst, MessageKind kind) {
    EndProgressAtStart(ctx_, DownloadOutcome::StartRefused);
    ctx_.state.systemFile.Close();
    if (disableFirst) {
        ctx_.host.SetMenuEnabled(MenuId::DownLoad, false);
    }
    ctx_.host.ShowMessage(kind, message);
    ctx_.host.SetMenuEnabled(MenuId::DownLoad, false);
}

// The exclusive-open probe runs only until it first succeeds.
bool DownloadControl::ProbePort() {
    const int port = ctx_.params.comPort;
    if (portFlag_) {
        return true;
    }
    ctx_.host.AddLogLine(Text("OpenCOMM") + DecText(port) + "……" + kCrLf);
    const PortError error = ctx_.port.Probe(port);
    if (error != PortError::None) {
        EndProgressAtStart(ctx_, DownloadOutcome::PortFailed, error);
        ctx_.host.AddLogLine(CommOpenFailLine(ctx_.texts, error, ctx_.port.DeviceName(port)));
        return false;
    }
    portFlag_ = true;
    return true;
}

// The link phase of series 1 and 2 starts at 9600 baud without parity; the series-3 boot
// loader talks at 57600 baud with even parity.
bool DownloadControl::OpenPort() {
    SerialPort& port = ctx_.port;
    const bool series3 = ctx_.params.plcSeries == 3;
    // A port that cannot take the settings must not be opened at others: the boot loader would
    // hear nothing but garbage.
    const char* settings = series3 ? "57600,E,8,1" : "9600,N,8,1";
    if (!port.SetSettings(settings)) {
        EndProgressAtStart(ctx_, DownloadOutcome::PortFailed);
        ctx_.host.AddLogLine(
            CommSettingsFailLine(ctx_.texts, port.DeviceName(ctx_.params.comPort)));
        return false;
    }
    port.SetInBufferSize(kBufferBytes);
    port.SetInputLen(kBufferBytes);
    port.SetRThreshold(11);
    port.SetSThreshold(1);
    port.SetInputMode(1);
    port.SetRTSEnable(true);
    NoteLineSettings(ctx_, settings);
    ctx_.framesOutAt = 0;
    // A reply held back by a USB adapter would cost the fast link what it gains.
    port.SetLowLatency(ctx_.fastLink);
    const PortError error = port.Open();
    if (error != PortError::None) {
        EndProgressAtStart(ctx_, DownloadOutcome::PortFailed, error);
        ctx_.host.AddLogLine(
            CommOpenFailLine(ctx_.texts, error, port.DeviceName(ctx_.params.comPort)));
        return false;
    }
    // Said only once the port really is open.
    ctx_.host.AddLogLine("COM" + DecText(ctx_.params.comPort) + Text("CommOpenSucess") + kCrLf);
    ctx_.host.AddLogLine(Text(series3 ? "BTShowTwo" : "BTShowOne") + kCrLf);
    return true;
}

void DownloadControl::HandOver() {
    DownloadState& s = ctx_.state;
    TickTimers& timers = ctx_.timers;
    EnterPhase(ctx_, DownloadPhase::Connecting);
    if (ctx_.fastLink) {
        const auto onReadable = [this] { PortReadable(); };
        pause_.WatchPortWith(onReadable);
        ctx_.portWatch->Start(onReadable);
    }
    if (ctx_.params.plcSeries == 3) {
        // The series-3 boot loader has no command that reads its flash.
        if (config_.link.verify) {
            ctx_.host.AddLogLine(Text("VerifyNotPossible") + kCrLf);
        }
        kq35_.Begin();
        // Written directly, as the wait for the boot loader writes it again on every tick.
        s.txFrame.assign(config_.boot.wakeUp.begin(), config_.boot.wakeUp.end());
        ctx_.port.Output(s.txFrame);
        timers.SetEnabled(TickTimer::Link, false);
        timers.SetEnabled(TickTimer::Com, false);
        timers.SetEnabled(TickTimer::Kq35, true);
        return;
    }
    kq12_.Begin();
    s.linkTickCount = 0;
    timers.SetInterval(TickTimer::Link, kLinkIntervalMs);
    timers.SetEnabled(TickTimer::Link, true);
    timers.SetEnabled(TickTimer::Com, false);
    timers.SetEnabled(TickTimer::Kq35, false);
}

void DownloadControl::COMTime_Timer() {
    const AnnounceOnReturn announce(announcer_);
    kq12_.COMTime_Timer();
}

void DownloadControl::KQ35CommTime_Timer() {
    const AnnounceOnReturn announce(announcer_);
    kq35_.KQ35CommTime_Timer();
}

void DownloadControl::PortReadable() {
    // A call that comes after the end, or (from a face that keeps its loop turning) during a
    // pause, finds nothing to do: the bytes wait for the machine.
    if (!Running() || pause_.Pausing()) {
        return;
    }
    const AnnounceOnReturn announce(announcer_);
    if (ctx_.params.plcSeries == 3) {
        kq35_.PortReadable();
    } else {
        kq12_.PortReadable();
    }
}

void DownloadControl::LinkTimer_Timer() {
    const AnnounceOnReturn announce(announcer_);
    DownloadState& s = ctx_.state;
    if (EndDownLoadIfPortLost(ctx_)) {
        return;
    }
    s.txFrame.assign(1, 0x00);
    ++s.linkTickCount;
    if (s.linkTickCount == kLinkBytes + 1) {
        s.txFrame[0] = kLinkFinal;
        ctx_.timers.SetEnabled(TickTimer::Link, false);
        ctx_.timers.SetInterval(TickTimer::Com, kProtocolIntervalMs);
        ctx_.timers.SetEnabled(TickTimer::Com, true);
    }
    ctx_.port.Output(s.txFrame);
}

}  // namespace kq
