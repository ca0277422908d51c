// The opt-in record of what the program's exchanges did: with LUNVEXA_LOG
// naming a file, each record appends one line of tab-separated fields to it;
// without it (the default) nothing is written anywhere. Control bytes of a
// field are written as \xNN, so no value can add lines of its own, and
// secrets as foundation/secret_redaction.h says. The file is opened as
// foundation/log_file.h says.
#pragma once

#include <initializer_list>
#include <string_view>

#include "foundation/text.h"

namespace lunvexa {

// Appends the fields as one line, each through WithoutSecrets and LoggedValue.
void AppendLogLine(std::initializer_list<std::string_view> fields);

// One value as it goes into a line.
Text LoggedValue(std::string_view value);
// The address without the "user:password@" before its host.
Text WithoutCredentials(std::string_view address);

}  // namespace lunvexa
