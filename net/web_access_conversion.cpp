#include "foundation/encoding.h"
#include "net/web_access.h"

namespace lunvexa {

Bytes ConvertedBody(const Bytes& body, BodyConversion conversion) {
    switch (conversion) {
        case BodyConversion::Utf8ToGbk:
            return ToBytes(Utf8ToGbk(ToText(body)));
        case BodyConversion::Big5ToSimplifiedGbk:
            return ToBytes(Big5ToSimplifiedGbk(ToText(body)));
        case BodyConversion::None:
            break;
    }
    return body;
}

}  // namespace lunvexa
