/*
 * Lets a libcurl transfer trust the PEM file LUNVEXA_CA_FILE names: TrustExtraCa keeps the name in
 * the caller's string and registers AddCa, which loads it into OpenSSL's context.
 */
#include "net/extra_ca_curl.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cstdlib>

namespace lunvexa {
namespace {

// libcurl has loaded the system's roots into the context by now.
CURLcode AddCa(CURL*, void* context, void* file) {
    if (SSL_CTX_load_verify_locations(static_cast<SSL_CTX*>(context),
                                      static_cast<const std::string*>(file)->c_str(), nullptr) == 1)
        return CURLE_OK;
    // Empties OpenSSL's error queue so this failure stays out of later checks; libcurl then fails
    // the handshake.
    ERR_clear_error();
    return CURLE_SSL_CACERT_BADFILE;
}

}  // namespace

void TrustExtraCa(CURL* transfer, std::string& file) {
    const char* named = std::getenv("LUNVEXA_CA_FILE");
    file = named ? named : "";
    if (file.empty()) return;
    curl_easy_setopt(transfer, CURLOPT_SSL_CTX_FUNCTION, &AddCa);
    curl_easy_setopt(transfer, CURLOPT_SSL_CTX_DATA, &file);
}

}  // namespace lunvexa
