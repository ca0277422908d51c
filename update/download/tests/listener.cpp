#include "update/download/tests/listener.h"

#include <string>

namespace lunvexa::test {

std::size_t HeadBytesToTake(std::string_view head, std::string_view waiting) {
    // The empty line may have begun in what has already arrived.
    const std::size_t kept = head.size() < 3 ? head.size() : 3;
    std::string joined(head.substr(head.size() - kept));
    joined.append(waiting);
    const std::size_t end = joined.find("\r\n\r\n");
    return end == std::string::npos ? waiting.size() : end + 4 - kept;
}

bool HeadEnded(std::string_view head) { return head.ends_with("\r\n\r\n"); }

}  // namespace lunvexa::test
