// The service's web and storage hosts stood in for by a recording server of
// the test's own, over plain http.
#pragma once

#include "testing/environment_variable.h"
#include "testing/recording_server.h"

namespace lunvexa::testing {

inline void ServeServiceFrom(const RecordingServer& server) {
    SetVariable("LUNVEXA_WEB_HOST", "http://" + server.HostPort());
    SetVariable("LUNVEXA_STORAGE_HOST", "http://" + server.HostPort());
}

}  // namespace lunvexa::testing
