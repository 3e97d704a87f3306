/*
 * Turns a download's progress record into the texts shown to the operator and the log's summary
 * line: durations, a byte rate, the phase or outcome, blocks or pages done, time left and waits.
 * Every text comes from the message texts, with named placeholders such as {s} or {time} filled in
 * by FillPlaceholders. Times are in microseconds throughout. Seconds are rounded down for a
 * running clock, up for time left and waits, and to the nearest for finished durations.
 */
#include "engine/ProgressText.h"

#include <algorithm>
#include <cstdio>

namespace kq {

namespace {

constexpr std::int64_t kSecond = 1'000'000;

// Returned by reference for a phase or outcome that has no text, so it must outlive every caller.
const std::string kNoText;

std::string Number(std::int64_t value) {
    return std::to_string(value);
}

// Whole seconds as "m:ss" or "h:mm:ss".
std::string Clock(std::int64_t seconds) {
    // A negative input, such as a time left already passed, shows as 0:00.
    seconds = std::max<std::int64_t>(seconds, 0);
    const std::int64_t h = seconds / 3600;
    const std::int64_t m = seconds / 60 % 60;
    const std::int64_t s = seconds % 60;
    char text[48];
    if (h > 0) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(h),
                      static_cast<long long>(m), static_cast<long long>(s));
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(m),
                      static_cast<long long>(s));
    }
    return text;
}

std::int64_t SecondsUp(std::int64_t micros) {
    // Rounds up: 1 µs and 1,000,000 µs both give 1, 1,000,001 gives 2, and zero or negative gives
    // 0.
    return micros <= 0 ? 0 : (micros + kSecond - 1) / kSecond;
}

}  // namespace

std::string FillPlaceholders(
    std::string_view text,
    std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
    std::string filled;
    std::size_t at = 0;
    // Copies the text up to each {name}, then appends the value whose key matches name, or the
    // braces and name unchanged when none matches. An unclosed brace ends the loop, and the rest
    // is copied as it stands. Values are not searched for placeholders again. Example: "{s} s
    // left" with s=5 gives "5 s left", and "{x}" stays "{x}".
    while (at < text.size()) {
        const std::size_t open = text.find('{', at);
        if (open == std::string_view::npos) {
            break;
        }
        const std::size_t close = text.find('}', open + 1);
        if (close == std::string_view::npos) {
            break;
        }
        const std::string_view name = text.substr(open + 1, close - open - 1);
        const auto value = std::find_if(values.begin(), values.end(),
                                        [name](const auto& v) { return v.first == name; });
        filled.append(text.substr(at, open - at));
        if (value != values.end()) {
            filled.append(value->second);
        } else {
            filled.append(text.substr(open, close - open + 1));
        }
        at = close + 1;
    }
    filled.append(text.substr(std::min(at, text.size())));
    return filled;
}

std::string ShortDuration(std::int64_t micros) {
    return Clock(micros / kSecond);
}

std::string ShortDurationUp(std::int64_t micros) {
    return Clock(SecondsUp(micros));
}

std::string LongDuration(const MessageTexts& texts, std::int64_t micros) {
    // Rounded to the nearest second: 59.5 s becomes 60 and is shown in the minutes form as 1 and
    // 0.
    const std::int64_t seconds = std::max<std::int64_t>((micros + kSecond / 2) / kSecond, 0);
    if (seconds < 60) {
        return FillPlaceholders(texts.Main("DurationSeconds"), {{"s", Number(seconds)}});
    }
    return FillPlaceholders(texts.Main("DurationMinutes"),
                            {{"min", Number(seconds / 60)}, {"s", Number(seconds % 60)}});
}

std::int64_t BytesPerSecond(std::int64_t bytes, std::int64_t micros) {
    // A zero or negative duration counts as 1 µs, so the division never fails. Adding half the
    // divisor rounds to the nearest: 1000 bytes in 3 s gives 333.
    const std::int64_t d = std::max<std::int64_t>(micros, 1);
    return (bytes * kSecond + d / 2) / d;
}

std::string DownloadSummaryLine(const MessageTexts& texts, const DownloadProgress& progress) {
    // With no end time yet the duration is zero, and the rate then divides by 1 µs.
    const std::int64_t endedAt = progress.endedAt.value_or(progress.startedAt);
    const std::int64_t duration = endedAt - progress.startedAt;
    const std::string bytes = Number(progress.bytesAcknowledged);
    const std::string rate = Number(BytesPerSecond(progress.bytesAcknowledged, duration));
    // The verified form needs both the flag and the time reading back began; its verify duration
    // runs from then to the end.
    if (progress.verified && progress.verifyingStartedAt) {
        return FillPlaceholders(
            texts.Main("DownloadSummaryVerified"),
            {{"bytes", bytes},
             {"duration", LongDuration(texts, duration)},
             {"rate", rate},
             {"verify", LongDuration(texts, endedAt - *progress.verifyingStartedAt)}});
    }
    return FillPlaceholders(
        texts.Main("DownloadSummary"),
        {{"bytes", bytes}, {"duration", LongDuration(texts, duration)}, {"rate", rate}});
}

const std::string& PhaseText(const MessageTexts& texts, DownloadPhase phase) {
    switch (phase) {
        case DownloadPhase::Connecting:
            return texts.Main("PhaseConnecting");
        case DownloadPhase::CheckingPlc:
            return texts.Main("PhaseCheckingPlc");
        case DownloadPhase::Erasing:
            return texts.Main("PhaseErasing");
        case DownloadPhase::Writing:
            return texts.Main("PhaseWriting");
        case DownloadPhase::Verifying:
            return texts.Main("PhaseVerifying");
        case DownloadPhase::Finishing:
            return texts.Main("PhaseFinishing");
        case DownloadPhase::Idle:
        case DownloadPhase::Ended:
            break;
    }
    return kNoText;
}

const std::string& OutcomeText(const MessageTexts& texts, DownloadOutcome outcome) {
    switch (outcome) {
        case DownloadOutcome::Finished:
            return texts.Main("OutcomeFinished");
        case DownloadOutcome::Stopped:
            return texts.Main("OutcomeStopped");
        case DownloadOutcome::PortFailed:
            return texts.Main("OutcomePortFailed");
        case DownloadOutcome::PlcSilent:
            return texts.Main("OutcomePlcSilent");
        case DownloadOutcome::PlcRefused:
            return texts.Main("OutcomePlcRefused");
        case DownloadOutcome::FileFailed:
            return texts.Main("OutcomeFileFailed");
        case DownloadOutcome::StartRefused:
            return texts.Main("OutcomeStartRefused");
        case DownloadOutcome::None:
            break;
    }
    return kNoText;
}

ProgressTexts DescribeProgress(const MessageTexts& texts, const DownloadProgress& p,
                               std::int64_t now) {
    ProgressTexts shown;
    if (p.phase == DownloadPhase::Idle) {
        return shown;
    }
    const bool ended = p.phase == DownloadPhase::Ended;
    shown.phase = ended ? OutcomeText(texts, p.outcome) : PhaseText(texts, p.phase);
    // Ended without an end time, the clock runs on to now.
    const std::int64_t upTo = ended ? p.endedAt.value_or(now) : now;
    // Running, the clock shows the whole seconds passed; ended, the duration to the nearest
    // second, as the summary line in the log gives it.
    const std::int64_t elapsed = upTo - p.startedAt;
    // For 90.6 s the ended clock shows 1:31 and the running one 1:30.
    shown.elapsed = FillPlaceholders(
        texts.Main("ElapsedTime"),
        {{"time", ShortDuration(ended ? elapsed + kSecond / 2 : elapsed)}});
    if (p.bytesToSend > 0) {
        // Permille of the bytes acknowledged, clamped to 0 to 1000 so an overshoot shows full; it
        // is not set when nothing is to be sent. For example, 512 of 2048 gives 250.
        shown.permille = static_cast<int>(
            std::clamp<std::int64_t>(p.bytesAcknowledged * 1000 / p.bytesToSend, 0, 1000));
    }

    const bool writingOrLater = p.writingStartedAt.has_value();
    // Shown once writing has begun and the total is known; series 3 counts blocks, the others
    // pages.
    if (writingOrLater && p.blocksTotal > 0) {
        shown.blocks = FillPlaceholders(
            texts.Main(p.series == 3 ? "BlockOfTotal" : "PageOfTotal"),
            {{"n", Number(p.blocksAcknowledged)}, {"total", Number(p.blocksTotal)}});
    }
    if (p.phase == DownloadPhase::Writing || p.phase == DownloadPhase::Finishing) {
        if (p.timeLeftMicros && p.lastBlockAcknowledgedAt) {
            // Counts down from the estimate taken at the last acknowledged block: 12 s estimated
            // and 3 s since shows 0:09.
            const std::int64_t left = *p.timeLeftMicros - (now - *p.lastBlockAcknowledgedAt);
            shown.timeLeft =
                FillPlaceholders(texts.Main("TimeLeft"), {{"time", ShortDurationUp(left)}});
        } else {
            shown.timeLeft = texts.Main("TimeLeftUnknown");
        }
    }

    // A pause's countdown comes first. Only without one does the connecting phase show its wait in
    // whole seconds passed, adding the hint once kConnectingHintMicros have gone by.
    if (p.pauseEndsAt) {
        shown.wait = FillPlaceholders(texts.Main("PauseSecondsLeft"),
                                      {{"s", Number(SecondsUp(*p.pauseEndsAt - now))}});
    } else if (p.phase == DownloadPhase::Connecting) {
        const std::int64_t waited = now - p.phaseStartedAt;
        shown.wait = FillPlaceholders(texts.Main("ConnectingWait"),
                                      {{"s", Number(std::max<std::int64_t>(waited, 0) / kSecond)}});
        if (waited >= kConnectingHintMicros) {
            shown.hint = texts.Main("ConnectingHint");
        }
    }
    // The erased warning shows in any phase but idle, ended included, whenever PlcLeftErased says
    // so.
    if (PlcLeftErased(p)) {
        shown.warning = texts.Main("PlcErasedWarning");
    }
    return shown;
}

}  // namespace kq
