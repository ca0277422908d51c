// What goes with a file's download address: the agent it is asked for with,
// and when it stops working.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "resolve/address_expiry.h"
#include "resolve/download_agent.h"
#include "testing/environment_variable.h"

namespace lunvexa {
namespace {

// An option, even an empty one, is judged instead of the setting, and an empty setting gives the
// default. A refused value gives no agent rather than falling back.
TEST(DownloadAgent, AnOptionOrTheSettingStandsWhenItCanStandOnALine) {
    // 256 bytes is the longest accepted agent; one byte more is refused.
    const std::string longest(256, 'a');
    const std::string tooLong(257, 'a');
    const struct {
        std::optional<const char*> option;
        const char* setting;
        std::optional<Text> agent;
    } cases[] = {
        {std::nullopt, "", "netdisk;11.4.5.14"},
        {std::nullopt, "Probe/1 (x)", "Probe/1 (x)"},
        {"Option/2", "Probe/1", "Option/2"},
        {"", "", std::nullopt},
        {"a\r\nX-Evil: 1", "", std::nullopt},
        {"a\nb", "", std::nullopt},
        {std::nullopt, "a\rb", std::nullopt},
        {"tab\there", "", std::nullopt},
        {"del\x7F", "", std::nullopt},
        {"\xD6\xD0", "", std::nullopt},
        {" lead", "", std::nullopt},
        {"trail ", "", std::nullopt},
        {std::nullopt, longest.c_str(), longest},
        {tooLong.c_str(), "", std::nullopt},
    };
    for (const auto& c : cases) {
        // Names each case by its option, or by a placeholder when there is none.
        SCOPED_TRACE(c.option.value_or("(no option)"));
        testing::SetVariable("LUNVEXA_USER_AGENT", c.setting);
        // An absent option is passed as nullopt, not as an empty view, because an empty option is
        // itself refused.
        const AgentChoice chosen = ChooseDownloadAgent(
            c.option ? std::optional<std::string_view>(*c.option) : std::nullopt);
        EXPECT_EQ(chosen.agent, c.agent);
        // A reason is expected exactly when no agent is chosen.
        EXPECT_EQ(chosen.why.empty(), c.agent.has_value());
    }
    // Clears the setting so later tests in the same process get the default agent again.
    testing::SetVariable("LUNVEXA_USER_AGENT", "");
}

// Expected values are time= plus the lifetime in seconds, e.g. 1700000000 + 30m (1800) =
// 1700001800. A '#time=' fragment is ignored. A doubled key, a missing or upper-case unit, a sign,
// a zero lifetime, or bad or too many digits gives nothing.
TEST(AddressExpiry, TheLifetimeCountsFromTheSigningTime) {
    const struct {
        const char* address;
        std::optional<long long> expiry;
    } cases[] = {
        {"https://d.example/file/ab?fid=1&time=1700000000&expires=8h&rt=sh", 1700028800},
        {"https://d.example/file/ab?fid=1&dstime=1700000000&rt=sh&expires=1h", 1700003600},
        {"https://d.example/f?expires=1h&time=1700000000#time=1", 1700003600},
        {"https://d.example/f?time=1700000000&expires=30m", 1700001800},
        {"https://d.example/f?time=1700000000&expires=90s", 1700000090},
        {"https://d.example/f?time=1700000000&expires=1d", 1700086400},
        // The real address's own time goes before the link's.
        {"https://d.example/f?dstime=1&time=1700000000&expires=1h", 1700003600},
        {"https://d.example/f?time=1700000000", std::nullopt},
        {"https://d.example/f?expires=8h", std::nullopt},
        {"https://d.example/f", std::nullopt},
        {"https://d.example/f?time=1700000000&expires=0h", std::nullopt},
        {"https://d.example/f?time=1700000000&expires=8", std::nullopt},
        {"https://d.example/f?time=1700000000&expires=8H", std::nullopt},
        {"https://d.example/f?time=1700000000&expires=-8h", std::nullopt},
        {"https://d.example/f?time=1700000000&expires=367d", std::nullopt},
        {"https://d.example/f?time=1700000000&expires=99999h", std::nullopt},
        {"https://d.example/f?time=1700000000&expires=8h&expires=1h", std::nullopt},
        {"https://d.example/f?time=1700000000&time=1&expires=8h", std::nullopt},
        {"https://d.example/f?time=17e8&expires=8h", std::nullopt},
        {"https://d.example/f?time=&expires=8h", std::nullopt},
        {"https://d.example/f?time=999999999999&expires=8h", std::nullopt},
        {"https://d.example/f?xtime=1700000000&expires=8h", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(AddressExpiry(c.address), c.expiry) << c.address;
}

// Covers the epoch itself, a leap day and a nonzero time of day; no value and a negative value
// both give '-'.
TEST(AddressExpiry, ItsTextIsUtc) {
    EXPECT_EQ(ExpiryText(1700028800), "2023-11-15T06:13:20Z");
    EXPECT_EQ(ExpiryText(0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(ExpiryText(951782400), "2000-02-29T00:00:00Z");
    EXPECT_EQ(ExpiryText(std::nullopt), "-");
    EXPECT_EQ(ExpiryText(-1), "-");
}

}  // namespace
}  // namespace lunvexa
