// modelcipher: prepares enciphered model files for the workbench, and reads them back.
//
//   modelcipher encrypt IN OUT   enciphers the plain model IN into OUT
//   modelcipher decrypt IN OUT   deciphers IN into OUT (nothing is written when it is refused)
//   modelcipher genkey           prints a fresh random key
//
// The key is the setting WIREBAY_MODEL_KEY: 128 hex digits, or the path of a file holding them.
#include "platform/components/ModelCipher.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win/Files.h"

namespace {

constexpr int EXIT_OK = 0;
constexpr int EXIT_REFUSED = 1;  // a wrong key, or a damaged or changed file
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_NO_KEY = 3;
constexpr int EXIT_IO = 4;      // a file that cannot be read or written
constexpr int EXIT_CIPHER = 5;  // the cipher library failed

void PrintUsage(std::FILE* to) {
    std::fprintf(to,
                 "usage: modelcipher encrypt IN OUT   encipher the plain model IN into OUT\n"
                 "       modelcipher decrypt IN OUT   decipher IN into OUT\n"
                 "       modelcipher genkey           print a fresh random key\n"
                 "The key is %s: 128 hex digits, or the path of a file holding them.\n"
                 "Exit codes: 0 done, 1 refused (wrong key or damaged file), 2 usage, 3 no key,\n"
                 "4 file not readable or writable, 5 cipher failure.\n",
                 MODELCIPHER_KEY_SETTING);
}

std::string ToolPath(const char* pszArg) { return PathToUtf8(Utf8ToU16(pszArg)); }

void Wipe(std::vector<std::uint8_t>& bytes) {
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
}

int GenerateKey() {
    ModelKey key{};
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
        std::fprintf(stderr, "modelcipher: no random bytes for a key\n");
        return EXIT_CIPHER;
    }
    std::string text = FormatModelKey(key);
    OPENSSL_cleanse(key.data(), key.size());
    std::printf("%s\n", text.c_str());
    return std::fflush(stdout) == 0 ? EXIT_OK : EXIT_IO;
}

int Transform(bool bEncrypt, const std::string& strIn, const std::string& strOut) {
    std::string strError;
    auto key = LoadModelKey(&strError);
    if (!key) {
        std::fprintf(stderr, "modelcipher: %s\n", strError.c_str());
        return EXIT_NO_KEY;
    }
    // A plain model is bound as the engine bounds it; an enciphered one is 16 bytes longer.
    auto input = ReadWholeFile(strIn, bEncrypt ? FILE_LIMIT_MODEL : FILE_LIMIT_ENCIPHERED_MODEL);
    if (!input) {
        OPENSSL_cleanse(key->data(), key->size());
        std::fprintf(stderr, "modelcipher: cannot read %s\n", strIn.c_str());
        return EXIT_IO;
    }

    int nExit = EXIT_OK;
    std::vector<std::uint8_t> output;
    if (bEncrypt) {
        if (input->empty()) {
            std::fprintf(stderr, "modelcipher: %s is empty; there is no model to encipher\n", strIn.c_str());
            nExit = EXIT_USAGE;
        } else if (auto enciphered = EncipherBytes(*key, *input)) {
            output = std::move(*enciphered);
        } else {
            std::fprintf(stderr, "modelcipher: enciphering %s failed\n", strIn.c_str());
            nExit = EXIT_CIPHER;
        }
    } else {
        LONG nResult = DecipherBytes(*key, *input, output);
        if (nResult == MODELCIPHER_DAMAGED) {
            std::fprintf(stderr, "modelcipher: %s is too short to be an enciphered model\n", strIn.c_str());
            nExit = EXIT_REFUSED;
        } else if (nResult == MODELCIPHER_REFUSED) {
            std::fprintf(stderr, "modelcipher: %s is refused: wrong key, or the file was changed\n", strIn.c_str());
            nExit = EXIT_REFUSED;
        } else if (nResult != MODELCIPHER_OK) {
            std::fprintf(stderr, "modelcipher: deciphering %s failed\n", strIn.c_str());
            nExit = EXIT_CIPHER;
        }
    }
    OPENSSL_cleanse(key->data(), key->size());

    // An enciphered model is for handing out: it gets the mode of any new file. A plain one
    // stays its owner's.
    unsigned nMode = 0600;
    if (bEncrypt) {
        mode_t nMask = ::umask(0);
        ::umask(nMask);
        nMode = 0666 & ~static_cast<unsigned>(nMask);
    }
    if (nExit == EXIT_OK && !WriteFileReplacing(strOut, output, nMode)) {
        std::fprintf(stderr, "modelcipher: cannot write %s\n", strOut.c_str());
        nExit = EXIT_IO;
    }
    Wipe(*input);
    Wipe(output);
    return nExit;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        PrintUsage(stdout);
        return EXIT_OK;
    }
    if (argc == 2 && std::strcmp(argv[1], "genkey") == 0) return GenerateKey();
    // Paths as the workbench takes them: a backslash separates folders there too.
    if (argc == 4 && std::strcmp(argv[1], "encrypt") == 0) return Transform(true, ToolPath(argv[2]), ToolPath(argv[3]));
    if (argc == 4 && std::strcmp(argv[1], "decrypt") == 0)
        return Transform(false, ToolPath(argv[2]), ToolPath(argv[3]));
    PrintUsage(stderr);
    return EXIT_USAGE;
}
