// Time per request of one GET through each web-access operation, in this
// process. Usage: http_bench URL RUNS [timed|sync|plain]
// With an operation named it makes RUNS requests of that one and prints
// nothing (for whole-process timing); otherwise it prints, per operation, the
// median, 10th and 90th percentile in milliseconds and the body size.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "net/web_access.h"

namespace {

using lunvexa::Bytes;
using lunvexa::Text;

Bytes Timed(const Text& address) { return lunvexa::WebAccessTimed({.address = address}).body; }

Bytes Sync(const Text& address) { return lunvexa::WebAccessSync({.address = address}).body; }

Bytes Plain(const Text& address) { return lunvexa::PlainPageFetch(address); }

struct Operation {
    const char* name;
    std::function<Bytes(const Text&)> get;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: http_bench URL RUNS [timed|sync|plain]\n");
        return 2;
    }
    const Text address = argv[1];
    const int runs = std::max(1, std::atoi(argv[2]));
    const std::vector<Operation> operations = {{"timed", Timed}, {"sync", Sync}, {"plain", Plain}};

    if (argc > 3) {
        for (const Operation& op : operations)
            if (op.name == std::string(argv[3])) {
                for (int i = 0; i < runs; ++i)
                    if (op.get(address).empty()) return 1;
                return 0;
            }
        return 2;
    }

    for (const Operation& op : operations) {
        const std::size_t size = op.get(address).size();  // warms the client up
        std::vector<double> ms;
        for (int i = 0; i < runs; ++i) {
            const auto start = std::chrono::steady_clock::now();
            op.get(address);
            ms.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count());
        }
        std::sort(ms.begin(), ms.end());
        std::printf("%s %.3f %.3f %.3f %zu\n", op.name, ms[ms.size() / 2], ms[ms.size() / 10],
                    ms[ms.size() * 9 / 10], size);
    }
    return 0;
}
