#include "engine/LinkPrimitives.h"

#include <algorithm>
#include <optional>

#include "engine/LineSettings.h"
#include "engine/ProgressText.h"
#include "engine/ProgressUpdates.h"

namespace kq {

namespace {

const char* ReasonKey(PortError error) {
    switch (error) {
        case PortError::Missing:
            return "PortMissing";
        case PortError::Busy:
            return "PortBusy";
        case PortError::NoPermission:
            return "PortNoPermission";
        case PortError::None:
        case PortError::Other:
            break;
    }
    return "PortOtherError";
}

}  // namespace

void SendFrame(DownloadContext& ctx) {
    DownloadState& state = ctx.state;
    state.rxBuffer.clear();
    state.rxChunk = ctx.port.Input();
    ctx.port.DiscardInput();
    ctx.port.Output(state.txFrame);
    state.tickCount = 0;
    const std::int64_t now = ctx.clock.NowMicros();
    ctx.framesOutAt = std::max(ctx.framesOutAt, now) +
                      static_cast<std::int64_t>(state.txFrame.size()) * ctx.byteNanos / 1000;
    // On the fast link a frame goes out between ticks: the tick's count starts at the send, so
    // the k-th tick after it comes k intervals later, as it does when a tick sends.
    if (ctx.fastLink) {
        ctx.timers.Restart(ctx.params.plcSeries == 3 ? TickTimer::Kq35 : TickTimer::Com);
    }
}

void SendNewFrame(DownloadContext& ctx) {
    SendFrame(ctx);
    ctx.state.resendCount = 0;
}

void NoteLineSettings(DownloadContext& ctx, std::string_view settings) {
    const std::optional<LineSettings> line = ParseLineSettings(settings);
    ctx.byteNanos =
        line ? std::int64_t{line->BitsPerByte()} * 1'000'000'000 / line->baud : std::int64_t{0};
}

bool FramesAreOut(const DownloadContext& ctx) {
    return ctx.clock.NowMicros() >= ctx.framesOutAt;
}

void EndDownLoad(DownloadContext& ctx, DownloadOutcome outcome, const std::string& message) {
    EndProgress(ctx, outcome);
    ctx.host.AddLogLine(message + kCrLf);
    // Each with an empty line after it, as the closing line has.
    if (outcome == DownloadOutcome::Finished) {
        ctx.host.AddLogLine(DownloadSummaryLine(ctx.texts, ctx.progress) + kCrLf + kCrLf);
    } else if (PlcLeftErased(ctx.progress)) {
        ctx.host.AddLogLine(ctx.texts.Main("PlcErasedWarning") + kCrLf + kCrLf);
    }

    if (ctx.portWatch != nullptr) {
        ctx.portWatch->Stop();
    }
    ctx.port.SetRTSEnable(false);
    ctx.port.Close();

    ctx.host.SetMenuEnabled(MenuId::FileOpen, true);
    ctx.host.SetMenuEnabled(MenuId::DownSet, true);

    DownloadParameters& params = ctx.params;
    if (params.downMode != 0) {
        params.downMode = 1;
        ctx.host.SetDownLoadCaption(ctx.texts.Main("satrtDown"));
    } else {
        ctx.host.SetDownLoadCaption(ctx.texts.Main("factoryDownLoad"));
    }

    // The link tick is left alone: whoever ends a download during the link phase (the
    // operator's stop, the lost-port check) has stopped it already. A series outside 1 to 3
    // never starts a download; should one end anyway, neither protocol tick may go on.
    switch (params.plcSeries) {
        case 1:
        case 2:
            ctx.timers.SetEnabled(TickTimer::Com, false);
            break;
        case 3:
            ctx.timers.SetEnabled(TickTimer::Kq35, false);
            break;
        default:
            ctx.timers.SetEnabled(TickTimer::Com, false);
            ctx.timers.SetEnabled(TickTimer::Kq35, false);
            break;
    }

    ctx.state.systemFile.Close();
}

bool EndDownLoadIfPortLost(DownloadContext& ctx) {
    if (!ctx.port.Lost()) {
        return false;
    }
    // The port stays lost until it is opened again; with the link tick still running, every
    // one of its ticks would end the download once more.
    ctx.timers.SetEnabled(TickTimer::Link, false);
    EndDownLoad(ctx, DownloadOutcome::PortFailed, ctx.texts.Main("PortLost") + kCrLf);
    return true;
}

std::string CommOpenFailLine(const MessageTexts& texts, PortError error,
                             const std::string& devicePath) {
    return texts.Main("CommOpenFail") + texts.Main(ReasonKey(error)) + " " + devicePath + kCrLf;
}

std::string CommSettingsFailLine(const MessageTexts& texts, const std::string& devicePath) {
    return texts.Main("CommOpenFail") + texts.Main("PortSettingsUnsupported") + " " + devicePath +
           kCrLf;
}

}  // namespace kq
