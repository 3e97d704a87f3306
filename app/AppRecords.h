#pragma once
// The program-wide records, owned by the one application object and passed by reference.

#include "config/MessageTexts.h"
#include "engine/DownloadProgress.h"
#include "engine/DownloadState.h"
#include "image/DownloadParameters.h"
#include "image/SystemImage.h"

namespace kq {

struct AppRecords {
    DownloadParameters params;
    DownloadState state;
    DownloadProgress progress;
    MessageTexts texts;
    SystemImage image;
};

}  // namespace kq
