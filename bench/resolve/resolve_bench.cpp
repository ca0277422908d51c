// Time per resolution against the local stand-in, in process: prints the
// median and the spread of many runs. Usage: resolve_bench SHARE REAL [RUNS]
// with LUNVEXA_WEB_HOST and LUNVEXA_STORAGE_HOST pointing at the stand-in
// (http://host:port).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "resolve/resolver.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s SHARE_ADDRESS REAL_ADDRESS [RUNS]\n", argv[0]);
        return 2;
    }
    const lunvexa::Text share = argv[1];
    const lunvexa::Text real = argv[2];
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 200;

    if (lunvexa::ResolveShareLink(share) != real) {  // warm-up, and a check
        std::fprintf(stderr, "resolution did not give the real address\n");
        return 1;
    }
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const lunvexa::Text got = lunvexa::ResolveShareLink(share);
        const auto stop = std::chrono::steady_clock::now();
        if (got != real) {
            std::fprintf(stderr, "run %d failed\n", i + 1);
            return 1;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%.2f %.2f %.2f %d\n", ms[ms.size() / 2], ms[ms.size() / 10],
                ms[ms.size() * 9 / 10], runs);
    return 0;
}
