#pragma once
// The configuration one download runs with, read from the settings file at its start.

#include "engine/BootConfig.h"
#include "engine/FactoryValues.h"
#include "engine/LinkOptions.h"

namespace kq {

struct DownloadConfig {
    BootConfig boot = DefaultBootConfig();
    FactoryValues factory;
    LinkOptions link;
};

}  // namespace kq
