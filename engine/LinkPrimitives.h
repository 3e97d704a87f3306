#pragma once
// The small procedures every step of a download uses: sending the current frame and ending the
// download. None of them reports an error of its own.

#include <string>

#include "engine/DownloadContext.h"
#include "engine/SerialPort.h"

namespace kq {

// Writes txFrame with the receive state cleared: whatever arrived before the frame (late
// replies, noise) is read and thrown away, so it never reaches rxBuffer. tickCount restarts;
// resendCount keeps its count, so a resend of the same frame goes through here. On the fast
// link the protocol tick starts counting anew from the send.
void SendFrame(DownloadContext& ctx);

// The first sending of a new frame: SendFrame, then resendCount := 0.
void SendNewFrame(DownloadContext& ctx);

// The port now runs at these line settings (for the fast link's reckoning of when the frames
// written have left the port).
void NoteLineSettings(DownloadContext& ctx, std::string_view settings);
// Fast link: the frames written so far have all left the port, so a reply complete now can
// answer the last of them.
bool FramesAreOut(const DownloadContext& ctx);

// Ends the download with how it ended and a closing message as the caller composed it (usually
// ending in CR LF already, which leaves an empty line after it in the log): notes the outcome in
// the progress record, logs the message, and then one more line: after a finish the bytes
// written, the time taken and the rate; after any other end once the erase command had gone
// out, that the PLC's system program is erased and the download must be repeated. Then stops
// the port watch of the fast link, drops RTS
// and closes the port, gives the operator the file and settings commands back with the rest
// caption of the download command, stops the protocol tick of the series and closes the system
// file. Resets no field of the download state. Safe when the port or the system file is already
// closed.
void EndDownLoad(DownloadContext& ctx, DownloadOutcome outcome, const std::string& message);

// Called first thing in every tick of a download: when the port has failed (a USB adapter
// pulled out, a read or write error) the download ends with the port-lost line and the caller
// must return at once (true). The link tick is stopped too, so a lost port ends the download
// exactly once, in whichever phase it is lost.
bool EndDownLoadIfPortLost(DownloadContext& ctx);

// The log line of a port that cannot be probed or opened: the CommOpenFail text, the reason in
// the operator's language and the device, for example "Failed to open the serial port: another
// program is using the device /dev/ttyUSB0" followed by CR LF.
std::string CommOpenFailLine(const MessageTexts& texts, PortError error,
                             const std::string& devicePath);
// The same for a port that does not accept the line settings of the series.
std::string CommSettingsFailLine(const MessageTexts& texts, const std::string& devicePath);

}  // namespace kq
