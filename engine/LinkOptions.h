#pragma once
// How a download uses the line beyond the default tick schedule, chosen per download:
// - fast: every reply is acted on the moment it is complete, woken by the port, not at the next
//   100 ms tick; every time limit keeps its length in wall time;
// - verify (series 1 and 2): after the last page every written page is read back and compared
//   with the bytes sent.
// Both are off unless the settings file says [Link] Fast=1 or Verify=1, or a face overrides
// them for one download (the command line's --fast and --verify).

#include <optional>

namespace kq {

class Settings;

// Where the settings file keeps them: [Link] Fast and [Link] Verify.
inline constexpr const char* kLinkSection = "Link";
inline constexpr const char* kLinkFastKey = "Fast";
inline constexpr const char* kLinkVerifyKey = "Verify";

struct LinkOptions {
    bool fast = false;
    bool verify = false;
};

// A face's choice for one download; a value left empty keeps the settings file's.
struct LinkOverride {
    std::optional<bool> fast;
    std::optional<bool> verify;
};

// [Link] Fast and [Link] Verify: exactly "1" is on; any other value, and a missing key, off.
LinkOptions ReadLinkOptions(const Settings& settings);

// The settings file's options with a face's override applied.
LinkOptions Overridden(LinkOptions options, const LinkOverride& override);

}  // namespace kq
