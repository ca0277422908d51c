// What lunvexa-resolve does with each input: resolve it, then print the
// files' addresses, their long lines or aria2 input, or hand them to aria2.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string_view>

#include "command_line/aria2.h"
#include "command_line/resolve_options.h"
#include "resolve/share_resolution.h"

namespace lunvexa {

// The exit statuses of both command-line programs.
inline constexpr int kExitDone = 0;
inline constexpr int kExitSomeFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitAria2 = 3;
// lunvexa-get: a file is whole but its size or md5 differs from the listing's (the file is kept).
inline constexpr int kExitCheckFailed = 4;
// lunvexa-get: stopped by Ctrl-C or a stop signal; the state is kept to continue from.
inline constexpr int kExitStopped = 130;

// The step a resolution stopped at, in words.
const char* StepText(ResolveStep step);

// The headers a downloader sends to fetch a resolved file as the resolver did.
std::vector<Text> DownloadHeaders(const ShareResolution& resolution);

class ResolveCommand {
  public:
    using Resolver = std::function<ShareResolution(std::string_view pasted)>;
    using RpcCall = std::function<Aria2Answer(const Text& request, int id)>;

    ResolveCommand(ResolveOptions options, Resolver resolver, RpcCall rpc, std::FILE* out,
                   std::FILE* err);

    // An input as typed. False once aria2 has refused a file or could not be
    // reached: nothing more is handed to it.
    bool Resolve(std::string_view typed);

    // A line of standard input longer than the most a line may hold.
    void RefuseLongLine();

    int ExitStatus() const;

  private:
    void Failed(std::string_view typed, const Text& why);
    bool Emit(const ShareResolution& resolution, const ResolvedFile& file);

    ResolveOptions options_;
    Resolver resolver_;
    RpcCall rpc_;
    std::FILE* out_;
    std::FILE* err_;
    bool someFailed_ = false;
    bool aria2Failed_ = false;
    int nextId_ = 1;
};

// The most bytes a line of standard input holds; a share message is far shorter.
inline constexpr std::size_t kMostLineBytes = 16 * 1024;

// Reads the next line without its line end; false at the end of the input.
// A longer line is skipped whole and reported through tooLong.
bool ReadBoundedLine(std::FILE* in, Text& line, bool& tooLong);

}  // namespace lunvexa
