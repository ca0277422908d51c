/*
 * Builds the message for a refused server certificate: a fixed sentence for each CertificateFault,
 * naming the host only for a name mismatch, then the system's own detail in brackets.
 */
#include "transfer/tls_stream.h"

namespace lunvexa {

Text CertificateRefusal(CertificateFault fault, const std::string& host, std::string_view detail) {
    Text reason;
    switch (fault) {
        case CertificateFault::NameMismatch:
            reason = "the server's certificate is not for " + host;
            break;
        case CertificateFault::UntrustedIssuer:
            reason = "the server's certificate is not from a trusted authority";
            break;
        case CertificateFault::Expired:
            reason = "the server's certificate is out of its dates";
            break;
        case CertificateFault::Other:
            reason = "the server's certificate is refused";
            break;
    }
    return ConcatText(reason, " (", detail, ")");
}

}  // namespace lunvexa
