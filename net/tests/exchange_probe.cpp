// Asks for one address through each request operation, the caller's cookie
// given where an operation takes one, and prints where each exchange ended:
//
//     exchange_probe ADDRESS
//     timed <step> <status text>
//     sync <step> <status text>
//     plain <step> <status text>
#include <chrono>
#include <cstdio>

#include "net/plain_page_fetch_within.h"
#include "net/web_access.h"

namespace {

void Print(const char* operation, const lunvexa::WebStatus& status) {
    std::printf("%s %s %s\n", operation, lunvexa::StepName(status.step), status.text.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace lunvexa;
    if (argc != 2) {
        std::fprintf(stderr, "usage: exchange_probe ADDRESS\n");
        return 2;
    }
    const Text address = argv[1];
    constexpr std::chrono::seconds kLimit{30};
    Print("timed", WebAccessTimed({.address = address, .cookies = "probe=kept-secret;"},
                                  {.timeLimit = kLimit})
                       .status);
    Print("sync", WebAccessSync({.address = address, .cookies = "probe=kept-secret;"},
                                {.timeLimit = kLimit})
                      .status);
    WebStatus plain;
    PlainPageFetchWithin(address, kLimit, plain);
    Print("plain", plain);
    return 0;
}
