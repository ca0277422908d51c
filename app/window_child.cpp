// The real main window in a program of its own, for the tests that drive it
// from outside as a user would. It logs its events, the texts of the two
// address boxes and its end, so that the driver can see what happened.
//
// usage: window_child LOG MODE [ARG]
//   run                   open the window and run until it is closed
//   end-from-worker CODE  a worker thread ends the program with CODE once LOG.go exists
//   clipboard HEX         a worker thread puts the GBK text HEX on the clipboard
//   unowned-box           a worker thread shows a box without an owner, "Unowned box"
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/controls.h"
#include "app/main_window.h"
#include "app/program_setup.h"
#include "foundation/process_files.h"
#include "foundation/services.h"
#include "foundation/unique_handle.h"
#include "toolkit/services.h"

namespace {

using namespace lunvexa;

std::string logPath;

void Log(const std::string& line) {
    if (const UniqueFileStream f{std::fopen(logPath.c_str(), "ab")})
        std::fprintf(f.get(), "%s\n", line.c_str());
}

std::string Hex(const Text& text) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

Text FromHex(const std::string& hex) {
    Text out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// The address boxes as they are now, for the driver to poll.
void WriteTexts() {
    const std::string path = logPath + ".texts";
    if (UniqueFileStream f{std::fopen((path + ".new").c_str(), "wb")}) {
        std::fprintf(f.get(), "%s %s\n", Hex(ControlText(Control::RealAddressBox)).c_str(),
                     Hex(ControlText(Control::ShareAddressBox)).c_str());
        f.reset();
        std::error_code ignored;
        std::filesystem::rename(path + ".new", path, ignored);
    }
}

void CleanUp() { Log(std::string("cleanup ui=") + (OnUiThread() ? "1" : "0")); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    logPath = std::filesystem::absolute(argv[1]).string();
    const std::string mode = argv[2];
    const std::string arg = argc > 3 ? argv[3] : "";

    UiThreadComponents components;
    EnterProgramFolder();
    Log("cwd " + std::filesystem::current_path().string());
    SetUiThread();
    AtProgramEnd(CleanUp);
    AtProgramEnd(CleanUp);  // registered once only

    WindowEvents events;
    events.created = [mode, arg] {
        Log("created");
        SetTimerPeriod(Control::UpdateTimer, 50);
        if (mode == "end-from-worker")
            StartThread([code = std::atoi(arg.c_str())] {
                // Only once the driver has seen the window, which a loaded
                // machine may take its time to show.
                for (int i = 0; i < 1200 && !std::filesystem::exists(logPath + ".go"); ++i)
                    SleepMs(50);
                EndProgram(code);
            });
        if (mode == "unowned-box")
            StartThread([] {
                const int answer = ShowMessageBox("文件更新失败！", kErrorBox, Text("Unowned box"));
                Log("box " + std::to_string(answer));
            });
        if (mode == "clipboard")
            StartThread([text = FromHex(arg)] {
                Log(std::string("clipboard ") + (SetClipboardText(text) ? "1" : "0"));
            });
    };
    events.resolveClicked = [] { Log("resolve"); };
    events.copyClicked = [] { Log("copy"); };
    events.updateClicked = [] { Log("update"); };
    events.timerTick = WriteTexts;

    MainWindow window(std::move(events));
    if (!window.Open()) return 3;
    window.RunUntilClosed();
    EndProgram(0);
}
