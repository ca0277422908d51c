/*
 * Turns each pasted input into printed lines or aria2 calls, and keeps the failure state that
 * decides the exit status. Resolve runs the resolver once per input and passes every returned file
 * to Emit, even when the resolution as a whole failed, flushing after each. It then reports any
 * failure, adding the sign-in hint when the service wants a login. Emit checks the address, builds
 * a file name and, for the aria2 forms, folders and headers, then prints or sends them. Once an
 * aria2 call fails, every later Resolve returns false at once.
 */
#include "command_line/resolve_command.h"

#include <cinttypes>

#include "command_line/file_names.h"
#include "command_line/login_choice.h"
#include "command_line/terminal_text.h"
#include "resolve/address_expiry.h"

namespace lunvexa {
namespace {

constexpr const char* kProgram = "lunvexa-resolve";

// At most this many bytes of an input are repeated in a message, cut
// between characters.
Text Shortened(std::string_view gbk) {
    // Cuts only between characters, using IsLeadByte: with 199 single bytes followed by a lead
    // byte, next would be 201, so the cut stays at 199 and the pair is left out whole.
    constexpr std::size_t kMost = 200;
    if (gbk.size() <= kMost) return Text(gbk);
    std::size_t end = 0;
    while (end < gbk.size()) {
        const std::size_t next = end + (IsLeadByte(static_cast<unsigned char>(gbk[end])) ? 2 : 1);
        if (next > kMost) break;
        end = next;
    }
    return Text(gbk.substr(0, end)) + "...";
}

}  // namespace

// Each ResolveStep has its case; the final return serves a value outside the named ones.
const char* StepText(ResolveStep step) {
    switch (step) {
        case ResolveStep::Done:
            return "no step";
        case ResolveStep::NotAShare:
            return "finding a share address in the text";
        case ResolveStep::Verify:
            return "checking the extraction code";
        case ResolveStep::WrongCode:
            return "checking the extraction code (the code is wrong)";
        case ResolveStep::CodeNeeded:
            return "checking the extraction code (the share is protected and none was given)";
        case ResolveStep::PictureCode:
            return "checking the extraction code (the service asks for a picture code)";
        case ResolveStep::SharePage:
            return "reading the share page";
        case ResolveStep::PageFormat:
            return "reading the share page (it is in none of the known forms)";
        case ResolveStep::ShareGone:
            return "reading the share page (the share no longer exists)";
        case ResolveStep::ShareDownload:
            return "asking the share-download interface";
        case ResolveStep::FolderList:
            return "listing a folder";
        case ResolveStep::TooLarge:
            return "walking the share (more than 1,000 files or 200 folder pages)";
        case ResolveStep::TooDeep:
            return "walking the share (folders deeper than 10 levels)";
        case ResolveStep::PlantCookie:
            return "obtaining the storage cookie";
        case ResolveStep::FinalRequest:
            return "the final request for the address";
    }
    return "an unknown step";
}

// A header is added only when its value is non-empty, so a resolution without a cookie sends no
// Cookie line.
std::vector<Text> DownloadHeaders(const ShareResolution& resolution) {
    std::vector<Text> headers;
    if (!resolution.cookie.empty()) headers.push_back("Cookie: " + resolution.cookie);
    if (!resolution.referer.empty()) headers.push_back("Referer: " + resolution.referer);
    if (!resolution.userAgent.empty()) headers.push_back("User-Agent: " + resolution.userAgent);
    return headers;
}

ResolveCommand::ResolveCommand(ResolveOptions options, Resolver resolver, RpcCall rpc,
                               std::FILE* out, std::FILE* err)
    : options_(std::move(options)),
      resolver_(std::move(resolver)),
      rpc_(std::move(rpc)),
      out_(out),
      err_(err) {}

void ResolveCommand::Failed(std::string_view typed, const Text& why) {
    someFailed_ = true;
    // The input is cut to 200 bytes in its GBK form before it is converted for the terminal.
    const Text shown = GbkForTerminal(Shortened(FromTerminal(typed)));
    std::fprintf(err_, "%s: %s: %s\n", kProgram, shown.c_str(), why.c_str());
}

void ResolveCommand::RefuseLongLine() {
    someFailed_ = true;
    std::fprintf(err_, "%s: a line of standard input is longer than %zu bytes; it is skipped\n",
                 kProgram, kMostLineBytes);
}

bool ResolveCommand::Emit(const ShareResolution& resolution, const ResolvedFile& file) {
    const Text shownName = GbkForTerminal(file.name);
    // A file that cannot be emitted is reported and skipped, but true is returned: only an aria2
    // refusal stops the run.
    if (!IsPlainHttpAddress(file.address)) {
        someFailed_ = true;
        std::fprintf(err_, "%s: %s: the service gave no plain address; the file is left out\n",
                     kProgram, shownName.c_str());
        return true;
    }
    if (options_.output == ResolveOutput::Addresses) {
        std::fprintf(out_, "%s\n", file.address.c_str());
        return true;
    }
    // aria2 may run on another system: its names keep the stricter rules.
    const NameRules rules =
        options_.output == ResolveOutput::Long ? kLocalNameRules : NameRules::Windows;
    const auto name = SafeFileName(GbkToUtf8(file.name), rules);
    if (!name) {
        someFailed_ = true;
        std::fprintf(err_, "%s: \"%s\" cannot be a file name; the file is left out\n", kProgram,
                     shownName.c_str());
        return true;
    }
    if (options_.output == ResolveOutput::Long) {
        std::fprintf(out_, "%s\t%" PRIu64 "\t%s\t%s\n", ForTerminal(*name).c_str(),
                     static_cast<std::uint64_t>(file.size), file.address.c_str(),
                     ExpiryText(AddressExpiry(file.address)).c_str());
        return true;
    }
    // The share's folders come along, made safe as the name is.
    const auto folders = SafeFolders(GbkToUtf8(file.path), rules);
    if (!folders) {
        someFailed_ = true;
        std::fprintf(err_, "%s: \"%s\": its folder cannot be a path; the file is left out\n",
                     kProgram, shownName.c_str());
        return true;
    }
    const Aria2Entry entry{file.address, *name, DownloadHeaders(resolution), *folders, file.md5};
    if (const auto fault = Aria2EntryFault(entry)) {
        someFailed_ = true;
        std::fprintf(err_, "%s: %s: %s; the file is left out\n", kProgram, shownName.c_str(),
                     fault->c_str());
        return true;
    }
    if (options_.output == ResolveOutput::Aria2Input) {
        // The dereference relies on Aria2EntryFault having passed the same entry just above.
        std::fputs(Aria2InputLines(entry)->c_str(), out_);
        return true;
    }
    // Ids rise from 1, one per call, so each answer can be matched to its request.
    const int id = nextId_++;
    const Aria2Answer answer =
        rpc_(*Aria2AddUriRequest(*options_.rpc, options_.rpcSecret, entry, id), id);
    // An empty gid means aria2 refused or could not be reached; aria2Failed_ stops later calls and
    // takes precedence in the exit status.
    if (answer.gid.empty()) {
        aria2Failed_ = true;
        std::fprintf(err_, "%s: aria2 at %s did not take %s: %s\n", kProgram,
                     GbkForTerminal(FromTerminal(options_.rpcAddress)).c_str(), shownName.c_str(),
                     answer.error.c_str());
        return false;
    }
    std::fprintf(out_, "%s\n", answer.gid.c_str());
    return true;
}

bool ResolveCommand::Resolve(std::string_view typed) {
    // After an aria2 failure, no further input is even resolved.
    if (aria2Failed_) return false;
    const ShareResolution resolution = resolver_(FromTerminal(typed));
    for (const ResolvedFile& file : resolution.files) {
        if (!Emit(resolution, file)) return false;
        std::fflush(out_);
    }
    // Files already emitted stay printed; the failure is reported after them.
    if (!resolution.Succeeded()) {
        Failed(typed, GbkForTerminal(FailureText(resolution)));
        if (WantsLogin(resolution)) std::fprintf(err_, "%s: %s\n", kProgram, kSignInHint);
        if (options_.verbose) {
            std::fprintf(err_, "%s: failed at %s", kProgram, StepText(resolution.step));
            if (!resolution.reason.empty())
                std::fprintf(err_, ": %s", GbkForTerminal(resolution.reason).c_str());
            std::fputc('\n', err_);
        }
    }
    return true;
}

int ResolveCommand::ExitStatus() const {
    // An aria2 failure gives 3, else any failed input gives 1, else 0.
    return aria2Failed_ ? kExitAria2 : someFailed_ ? kExitSomeFailed : kExitDone;
}

// Reads byte by byte and keeps at most kMostLineBytes + 1 bytes. The rest of a long line is still
// consumed, so the next call starts on the next line. The CR of a CRLF end is dropped before the
// length check, so 16384 bytes followed by CR pass. An empty line returns true with empty text.
bool ReadBoundedLine(std::FILE* in, Text& line, bool& tooLong) {
    line.clear();
    tooLong = false;
    int c = std::fgetc(in);
    if (c == EOF) return false;
    for (; c != EOF && c != '\n'; c = std::fgetc(in)) {
        if (line.size() < kMostLineBytes + 1) line.push_back(static_cast<char>(c));
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > kMostLineBytes) {
        tooLong = true;
        line.clear();
    }
    return true;
}

}  // namespace lunvexa
