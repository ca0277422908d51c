// The start-up initialisation on its worker thread: the maker's status and
// message pages, and the announcement when the status asks for it.
#pragma once

#include "foundation/text.h"

namespace lunvexa {

void StartupInitialisation();

Text StatusPageAddress();
Text MessagePageAddress();

// Field 2 of the status fields equal to "1"; fewer than two fields (the
// server could not be reached) ask for nothing.
bool AnnouncementWanted(const TextArray& fields);

}  // namespace lunvexa
