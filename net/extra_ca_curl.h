// A CA the libcurl transfers trust beside the system's roots: the PEM file
// that LUNVEXA_CA_FILE names, as lunvexa-get's --ca-file.
#pragma once

#include <curl/curl.h>

#include <string>

namespace lunvexa {

// Sets the transfer to trust the file LUNVEXA_CA_FILE names, if it names
// one; file keeps the name and must outlive the transfer. A file that cannot
// be read fails the transfer's TLS handshake.
void TrustExtraCa(CURL* transfer, std::string& file);

}  // namespace lunvexa
