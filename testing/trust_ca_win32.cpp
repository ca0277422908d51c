// Trusts, or stops trusting, a CA of a test run in the current user's root
// store of the system: under Wine, the prefix's, where the system's HTTP
// clients look for the roots an https server's certificate must lead to.
//
//     trust_test_ca add|remove CA.pem
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/unique_handle.h"

namespace {

struct StorePolicy {
    static HCERTSTORE Invalid() noexcept { return nullptr; }
    static bool Close(HCERTSTORE store) noexcept { return CertCloseStore(store, 0) != FALSE; }
};
using Store = lunvexa::UniqueHandle<HCERTSTORE, StorePolicy>;
using Certificate = lunvexa::UniquePointer<const CERT_CONTEXT, CertFreeCertificateContext>;

int Fail(const char* step) {
    std::fprintf(stderr, "trust_test_ca: %s failed (error %lu)\n", step, GetLastError());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string action = argc == 3 ? argv[1] : "";
    if (action != "add" && action != "remove") {
        std::fprintf(stderr, "usage: trust_test_ca add|remove CA.pem\n");
        return 2;
    }
    std::ifstream file(argv[2], std::ios::binary);
    std::stringstream read;
    read << file.rdbuf();
    const std::string pem = read.str();
    if (!file || pem.empty()) return Fail("reading the CA file");
    DWORD size = 0;
    if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                              nullptr, &size, nullptr, nullptr))
        return Fail("decoding the PEM text");
    std::vector<BYTE> der(size);
    if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                              der.data(), &size, nullptr, nullptr))
        return Fail("decoding the PEM text");

    const Store root(
        CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, "Root"));
    if (!root) return Fail("opening the root store");
    if (action == "add") {
        if (!CertAddEncodedCertificateToStore(root.get(), X509_ASN_ENCODING, der.data(), size,
                                              CERT_STORE_ADD_REPLACE_EXISTING, nullptr))
            return Fail("adding the CA");
        return 0;
    }
    const Certificate wanted(CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), size));
    if (!wanted) return Fail("reading the certificate");
    for (;;) {
        Certificate found(CertFindCertificateInStore(root.get(), X509_ASN_ENCODING, 0,
                                                     CERT_FIND_EXISTING, wanted.get(), nullptr));
        if (!found) break;
        // The delete frees the context it is given, whether it succeeds or not.
        if (!CertDeleteCertificateFromStore(found.release())) return Fail("removing the CA");
    }
    // A delete reaches the registry only when the store is written back.
    if (!CertControlStore(root.get(), 0, CERT_STORE_CTRL_COMMIT, nullptr))
        return Fail("writing the root store back");
    return 0;
}
