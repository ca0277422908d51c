// Leaves "update-marker.txt" in its working directory, holding that
// directory, and ends.
#include <cstdio>

#include "foundation/unique_handle.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

// Makes the program large enough for the download engine to fetch it in
// several parts.
extern const unsigned char kBulk[96 * 1024];
const unsigned char kBulk[96 * 1024] = {1};

int main() {
    char directory[4096] = {};
#ifdef _WIN32
    if (GetCurrentDirectoryA(sizeof directory, directory) == 0) return 1;
#else
    if (getcwd(directory, sizeof directory) == nullptr) return 1;
#endif
    lunvexa::UniqueFileStream marker(std::fopen("update-marker.txt", "wb"));
    if (!marker) return 1;
    std::fprintf(marker.get(), "%s\n", directory);
    return marker.close() && kBulk[0] == 1 ? 0 : 1;
}
