// What a running stand-in of the service told its test fixture: its host and
// the addresses of its shares, read from the state file it wrote.
#pragma once

#include <fstream>
#include <map>
#include <string>

#include "foundation/text.h"

namespace lunvexa {

class StandinState {
  public:
    // The file named by LUNVEXA_STANDIN_STATE; false when there is none.
    bool Load() {
        const char* path = std::getenv("LUNVEXA_STANDIN_STATE");
        if (!path) return false;
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) {
            const auto eq = line.find('=');
            if (eq != std::string::npos) values_[line.substr(0, eq)] = line.substr(eq + 1);
        }
        return values_.count("host") > 0;
    }
    // What LUNVEXA_WEB_HOST and the other host settings take to reach it:
    // it serves plain http, which a bare host would not get.
    Text HostSetting() const { return ConcatText("http://", (*this)["host"]); }
    Text operator[](const std::string& key) const {
        const auto it = values_.find(key);
        return it == values_.end() ? Text() : it->second;
    }

  private:
    std::map<std::string, std::string> values_;
};

}  // namespace lunvexa
