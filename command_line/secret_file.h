// Reading a file that holds a secret, refused where others could read it.
#pragma once

#include "foundation/text.h"
#include "foundation/wiped_text.h"

namespace lunvexa {

struct SecretFileRead {
    WipedText contents;  // wiped once the reader lets go of it
    Text refusal;        // why not, with the file's name; empty when read
};

SecretFileRead ReadSecretFile(const Text& path);

}  // namespace lunvexa
