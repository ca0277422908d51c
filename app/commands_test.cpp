/*
 * Checks two decisions that need no window: the code that VersionCodeOf gives for a reported major
 * and minor version, and when the status page's dash-bounded fields ask for the announcement. Each
 * table row is one case, and the streamed text names the row that fails.
 */
#include <gtest/gtest.h>

#include "app/resolve_commands.h"
#include "app/startup.h"
#include "extract/regex_extract.h"

namespace lunvexa {
namespace {

// Rows such as 4.10, 5.10 and 0.0 pin what VersionCodeOf returns for pairs outside the listed
// ones; 6.3 and 10.0 give -1.
TEST(WindowsVersionCodeTest, MapsReportedVersionsToCodes) {
    const struct {
        int major, minor, code;
    } cases[] = {
        {5, 0, 1},  {5, 1, 2},   {5, 2, 3},  {6, 0, 4},  {6, 1, 5},  {6, 2, 6},
        {6, 3, -1}, {10, 0, -1}, {4, 10, 1}, {5, 10, 4}, {0, 0, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VersionCodeOf(c.major, c.minor), c.code) << c.major << "." << c.minor;
#ifndef _WIN32
    // Off Windows the live lookup is expected to give -1.
    EXPECT_EQ(WindowsVersionCode(), -1);
#endif
}

TEST(AnnouncementTest, OnlyASecondFieldOfExactlyOneAsksForIt) {
    const struct {
        const char* status;
        bool wanted;
    } cases[] = {
        {"-0--1-", true},
        {"-0-1-", false},  // the middle mark closes the first field
        {"-0--1 -", false},
        {"-0--01-", false},
        {"-1-", false},
        {"", false},  // the server could not be reached
        {"<html>-x--1-</html>", true},
    };
    for (const auto& c : cases) {
        TextArray fields;
        // The fields are the texts between one '-' and the next. By these cases only a second
        // field of exactly "1" is wanted, and text around the dashes does not matter.
        RegexExtractAll(c.status, "-", "-", fields);
        EXPECT_EQ(AnnouncementWanted(fields), c.wanted) << c.status;
    }
}

}  // namespace
}  // namespace lunvexa
