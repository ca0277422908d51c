// Reading a file that holds a secret, refused where others could read it.
#pragma once

#include "foundation/text.h"

namespace lunvexa {

struct SecretFileRead {
    Text contents;
    Text refusal;  // why not, with the file's name; empty when read
};

SecretFileRead ReadSecretFile(const Text& path);

}  // namespace lunvexa
