// What aria2 is handed for one file: the lines of its input file, and the
// aria2.addUri call of its JSON-RPC interface with the reply it gives.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "foundation/text.h"
#include "transfer/address.h"

namespace lunvexa {

struct Aria2Entry {
    Text address;
    Text outName;                 // UTF-8, already a safe file name
    std::vector<Text> headers;    // "Name: value"
    std::vector<Text> folders{};  // the share's folders the file lies in, each a safe name
    Text md5{};                   // 32 lowercase hex digits, empty when not known
};

// Where aria2 puts the file: its folders and name joined by '/'.
Text Aria2OutPath(const Aria2Entry& entry);

// An http:// or https:// address of printable ASCII without blanks, which
// can stand alone on a line or in a request.
bool IsPlainHttpAddress(std::string_view address);

// Why the entry cannot be handed over, or nothing when it can: an address
// that is not a plain http(s) one, a name or header holding a control byte
// (which would start another line or option), a header without its name, a
// folder that is no plain name, an md5 that is not 32 hex digits.
std::optional<Text> Aria2EntryFault(const Aria2Entry& entry);

// The entry as aria2's input file reads it, each line ended by LF; nothing
// when Aria2EntryFault finds a fault.
std::optional<Text> Aria2InputLines(const Aria2Entry& entry);

// The whole HTTP request of an aria2.addUri call with the entry's out and
// header options, the secret as "token:" when given; nothing when the entry
// has a fault.
std::optional<Text> Aria2AddUriRequest(const Address& rpc, std::string_view secret,
                                       const Aria2Entry& entry, int id);

// The most bytes of an RPC reply that are read.
inline constexpr std::size_t kMostRpcReplyBytes = 64 * 1024;

struct Aria2Answer {
    Text gid;    // 16 hexadecimal digits when aria2 took the file
    Text error;  // otherwise why not, in printable ASCII
};

// Reads a whole HTTP reply of an addUri call with the given id.
Aria2Answer ReadAddUriReply(std::string_view reply, int id);

// JSON string contents for UTF-8 text: quotes, backslashes and control bytes
// escaped.
Text JsonEscaped(std::string_view utf8);

}  // namespace lunvexa
