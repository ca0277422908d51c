// How wide the terminal on standard error is now, so that a progress line
// fits it after a resize too.
#pragma once

namespace lunvexa {

// Columns, or 0 when standard error is no terminal or cannot tell.
int StderrColumns();

}  // namespace lunvexa
