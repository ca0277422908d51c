// The Update command: the self-update wired to the window's controls, and the
// program-wide values the window's start and end prepare and release.
#pragma once

#include <cstdint>

#include "transfer/engine.h"

namespace lunvexa {

void PrepareGlobals();
void ReleaseGlobals();
// Updates from the address in ShareAddressBox.
void StartUpdate();
// The update timer's tick.
void ShowUpdateProgress();
// What the engine tells the update.
std::int32_t OnUpdateEvent(DownloadEvent event, Connection* source, std::int32_t value,
                           std::int32_t extra, Task* task);

}  // namespace lunvexa
