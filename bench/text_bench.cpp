// FindText and ReplaceSubtext on a 1 MiB page, each beside the standard
// library doing the same work.
#include <benchmark/benchmark.h>

#include <string>

#include "foundation/text.h"

namespace {

using lunvexa::Text;

// 1 << 20 bytes: both pages are exactly this size, so every rate is computed over the same byte
// count.
constexpr std::size_t kPageSize = 1 << 20;

// A page of markup with Chinese text, the searched mark only at its end.
const Text& Page() {
    // Built on the first call and then shared by every benchmark that searches it.
    static const Text page = [] {
        Text p;
        // Rows stop at least 32 bytes short of the size, so the 13-byte mark always fits and
        // resize pads the rest with blanks; the mark then sits in the last few dozen bytes, and a
        // search scans nearly the whole page.
        const Text row = "<div class=\"item\">中文内容 Text 12345，全角</div>\n";
        while (p.size() + row.size() < kPageSize - 32) p += row;
        p += "\"uk\":1234567,";
        p.resize(kPageSize, ' ');
        return p;
    }();
    return page;
}

// The same byte again and again: every position is a near miss.
const Text& RepetitivePage() {
    // kPageSize - 1 'a' bytes and then 'b': "aaaaaaab" matches only in the last 8 bytes, and at
    // each earlier position seven bytes agree before the mismatch.
    static const Text page = Text(kPageSize - 1, 'a') + "b";
    return page;
}

void Bytes(benchmark::State& state, const Text& page) {
    // Iterations times the page size, so the reported rate counts the whole page for each run.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}

void BM_FindText(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(lunvexa::FindText(Page(), "\"uk\":"));
    Bytes(state, Page());
}

void BM_FindTextIgnoringCase(benchmark::State& state) {
    // The uppercase pattern finds the page's lowercase mark only when the trailing true turns on
    // case folding.
    for (auto _ : state) benchmark::DoNotOptimize(lunvexa::FindText(Page(), "\"UK\":", {}, true));
    Bytes(state, Page());
}

void BM_StdFind(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Page().find("\"uk\":"));
    Bytes(state, Page());
}

void BM_FindTextRepetitive(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(lunvexa::FindText(RepetitivePage(), "aaaaaaab"));
    Bytes(state, RepetitivePage());
}

void BM_StdFindRepetitive(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(RepetitivePage().find("aaaaaaab"));
    Bytes(state, RepetitivePage());
}

void BM_ReplaceSubtext(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(lunvexa::ReplaceSubtext(Page(), "div", "span"));
    Bytes(state, Page());
}

// Replacing every occurrence with std::string::find and append.
Text StdReplaceAll(const Text& text, std::string_view from, std::string_view to) {
    Text out;
    // "span" is longer than "div", so the output can outgrow this reservation.
    out.reserve(text.size());
    std::size_t done = 0;
    // Each search resumes past the previous match, so matches never overlap: "divdiv" gives
    // "spanspan", with done moving 0, 3, 6.
    for (std::size_t at; (at = text.find(from, done)) != Text::npos; done = at + from.size()) {
        out.append(text, done, at - done);
        out.append(to);
    }
    out.append(text, done);
    return out;
}

void BM_StdReplace(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(StdReplaceAll(Page(), "div", "span"));
    Bytes(state, Page());
}

BENCHMARK(BM_FindText);
BENCHMARK(BM_StdFind);
BENCHMARK(BM_FindTextIgnoringCase);
BENCHMARK(BM_FindTextRepetitive);
BENCHMARK(BM_StdFindRepetitive);
BENCHMARK(BM_ReplaceSubtext);
BENCHMARK(BM_StdReplace);

}  // namespace

BENCHMARK_MAIN();
