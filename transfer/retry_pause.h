// The pause after a network error before a connection tries again. Tests
// shorten it; the program keeps the default.
#pragma once

namespace lunvexa {

inline constexpr int kDefaultRetryPauseMs = 5000;
inline constexpr int kMostTries = 999;

void SetRetryPauseMs(int ms);
int RetryPauseMs();

}  // namespace lunvexa
