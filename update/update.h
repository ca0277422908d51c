// The Update command, its progress display and the program-wide values it needs.
#pragma once

#include <cstdint>

#include "transfer/engine.h"

namespace lunvexa {

void PrepareGlobals();
void ReleaseGlobals();
void StartUpdate();
std::int32_t OnUpdateEvent(DownloadEvent event, Connection* source, std::int32_t value,
                           std::int32_t extra, Task* task);
void ShowUpdateProgress();

double RoundNumber(double x);
std::int32_t IntegerPart(double x);

}  // namespace lunvexa
