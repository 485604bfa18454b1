// The C entry points: each converts its arguments and calls the C++ core,
// which reports through return codes; nothing throws across this boundary.
#include "libs/dbcipher/velkani_dbcipher.h"

#include "libs/dbcipher/cipher_vfs.h"
#include "libs/dbcipher/dbcipher_constants.h"
#include "libs/dbcipher/key_material.h"

#include <string_view>

extern "C" {

int velkani_dbcipher_init(void)
{
    return velkani::dbcipher::registerCipherVfs();
}

const char* velkani_dbcipher_version(void)
{
    return velkani::dbcipher::kVersionText;
}

int velkani_dbcipher_check_passphrase(const char* passphrase, size_t length, const char** message)
{
    const std::string_view text = passphrase ? std::string_view(passphrase, length) : std::string_view();
    const char* problem = velkani::dbcipher::passphraseProblem(text);
    if (message)
        *message = problem;
    return problem ? 1 : 0;
}

} // extern "C"
