#pragma once
// The download command and the link phase: a start checks the parameters against the opened
// system file and the image's ID code, opens the port with the line settings of the series and
// hands over to the series' tick; a use while a download runs stops it. Owns the two protocol
// machines and the configuration a download runs with.

#include <cstdint>
#include <functional>
#include <string>

#include "engine/DownloadConfig.h"
#include "engine/DownloadContext.h"
#include "engine/DownloadPause.h"
#include "engine/Kq12Protocol.h"
#include "engine/Kq35Protocol.h"
#include "engine/ProgressUpdates.h"
#include "image/SystemImage.h"

namespace kq {

class DownloadControl {
  public:
    DownloadControl(DownloadContext& context, const SystemImage& image)
        : ctx_(context), image_(image) {}

    // Gives the three tick timers their procedures and the protocol ticks their 100 ms
    // interval; once, before the first download. afterTick, when given, runs after every tick
    // has returned (a face that watches the download between ticks).
    void AttachTimers(std::function<void()> afterTick = {});

    // The operator's download command: a stop while a download runs, otherwise a start. A stop
    // that comes during a blocking pause of the protocol (a face may deliver it from inside the
    // pause) is held and carried out as soon as the pause is over.
    void memDownLoad_Click();
    // The link phase of series 1 and 2, every 25 ms: sixteen 00h bytes, then B0h, after which
    // the protocol tick takes over.
    void LinkTimer_Timer();
    void COMTime_Timer();
    void KQ35CommTime_Timer();
    // The port has received bytes (the port watch of the fast link calls this): the machine
    // acts on the reply at once when it is complete.
    void PortReadable();

    // A face's choice of the fast link and the read-back for the next download that starts,
    // over the settings file's [Link] Fast and Verify; used up by that start.
    void OverrideLinkOptions(const LinkOverride& override) { linkOverride_ = override; }
    // What the download that runs (or ran last) uses.
    const LinkOptions& linkOptions() const { return config_.link; }

    // A download runs from a start that opened its port until EndDownLoad closes it.
    bool Running() const { return ctx_.port.IsOpen(); }
    // The exclusive-open probe has succeeded once since the program started.
    bool portFlag() const { return portFlag_; }
    // A blocking pause of the protocol is under way (no tick runs until it is over).
    bool Pausing() const { return pause_.Pausing(); }

  private:
    void Start();
    // The start checks, in order; each refusal has shown its message and closed the file.
    bool CheckParameters();
    bool CheckConfiguration();
    bool CheckAgainstFile();
    bool ReadImageVersions();
    // Shows a refusal: the download command is disabled before or after the message.
    void Refuse(const std::string& message, bool disableFirst = false,
                MessageKind kind = MessageKind::Warning);
    bool ProbePort();
    bool OpenPort();
    void HandOver();

    const std::string& Text(std::string_view key) const { return ctx_.texts.Main(key); }

    DownloadContext& ctx_;
    const SystemImage& image_;
    DownloadConfig config_;
    ProgressAnnouncer announcer_{ctx_};
    DownloadPause pause_{ctx_, announcer_};
    Kq12Protocol kq12_{ctx_, config_, pause_};
    Kq35Protocol kq35_{ctx_};
    LinkOverride linkOverride_;
    bool portFlag_ = false;
};

}  // namespace kq
