#include "engine/LinkOptions.h"

#include "config/Settings.h"

namespace kq {

namespace {

// The settings file reads a missing key as "1": only a value written there may switch on.
bool On(const Settings& settings, const char* key) {
    const std::optional<std::string> value = settings.FindSetting(kLinkSection, key);
    return value && *value == "1";
}

}  // namespace

LinkOptions ReadLinkOptions(const Settings& settings) {
    return LinkOptions{.fast = On(settings, kLinkFastKey), .verify = On(settings, kLinkVerifyKey)};
}

LinkOptions Overridden(LinkOptions options, const LinkOverride& override) {
    options.fast = override.fast.value_or(options.fast);
    options.verify = override.verify.value_or(options.verify);
    return options;
}

}  // namespace kq
