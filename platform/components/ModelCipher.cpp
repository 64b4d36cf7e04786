/*
 * Deciphers models into a file or a caller's buffer, and holds the matching encipher, key and
 * whole-file routines. Both decrypt calls take the same path: load the key anew, read the whole
 * source within a size limit, decipher it in memory, and hand out plain bytes only once the
 * library has accepted the tag. The loaded key and the plain bytes are wiped before those calls
 * return, on failures too.
 */
#include "platform/components/ModelCipher.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/com/RegularFile.h"
#include "platform/win/Files.h"
#include "platform/win/Settings.h"
#include "platform/win/Text.h"

namespace {

// A key file is a line of hex digits; anything much longer is not one.
constexpr std::size_t KEY_FILE_LIMIT = 4096;

struct CipherFree {
    void operator()(EVP_CIPHER* p) const { EVP_CIPHER_free(p); }
};
struct ContextFree {
    void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
};
using CipherPtr = std::unique_ptr<EVP_CIPHER, CipherFree>;
using ContextPtr = std::unique_ptr<EVP_CIPHER_CTX, ContextFree>;

// Null when the library offers no such cipher, so both callers test the result before use.
CipherPtr FetchSiv() { return CipherPtr(EVP_CIPHER_fetch(nullptr, "AES-256-SIV", nullptr)); }

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    return s;
}

// Gives 0 to 15, or -1 for any other character: 'b' is 1 past 'a', so 1 + 10 = 11.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Keeps a deciphered model or a key from lingering in freed memory.
void Wipe(std::vector<std::uint8_t>& bytes) {
    // OPENSSL_cleanse is used because a plain memset before the memory is freed may be optimised
    // away. It must run before clear(), after which size() is 0 and nothing would be overwritten.
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
    bytes.clear();
}
void Wipe(ModelKey& key) { OPENSSL_cleanse(key.data(), key.size()); }

// The system's paths (ANSI, backslashes as separators) as the file system takes them.
std::string AnsiPathToUtf8(const char* path) { return PathToUtf8(AnsiToU16(path)); }

}  // namespace

std::optional<ModelKey> ParseModelKey(std::string_view hex) {
    hex = Trim(hex);
    // Fixing the length at 2 * 64 = 128 here keeps the index 2 * i + 1 in range for every i below.
    if (hex.size() != 2 * MODELCIPHER_KEY_BYTES) return std::nullopt;
    ModelKey key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        int hi = HexValue(hex[2 * i]), lo = HexValue(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) {
            // The bytes decoded so far are part of a key, so they are wiped as well.
            Wipe(key);
            return std::nullopt;
        }
        // The first digit of a pair is the high half: "4f" gives 4 * 16 + 15 = 79.
        key[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return key;
}

std::string FormatModelKey(const ModelKey& key) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * key.size());
    for (std::uint8_t b : key) {
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 15]);
    }
    return text;
}

// The setting is tried as digits first and only then as a path, so a value of 128 hex digits is
// never looked up as a file.
std::optional<ModelKey> LoadModelKey(std::string* error) {
    auto fail = [error](std::string why) -> std::optional<ModelKey> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    auto value = GetSetting(MODELCIPHER_KEY_SETTING);
    if (!value) return fail(std::string(MODELCIPHER_KEY_SETTING) + " is not set");
    if (auto key = ParseModelKey(*value)) return key;

    // Not a key itself: the path of a key file (a FIFO or an overlong file is no key file).
    std::string strPath = PathToUtf8(Utf8ToU16(*value));
    std::error_code ec;
    // Asking for the size first only gives an overlong file its own message. The read below
    // applies the same limit itself, and an error here is left for it to report.
    auto nSize = std::filesystem::file_size(strPath, ec);
    if (!ec && nSize > KEY_FILE_LIMIT) return fail("the key file " + *value + " does not hold 128 hex digits");
    auto bytes = ReadWholeFile(strPath, KEY_FILE_LIMIT);
    if (!bytes)
        return fail(std::string(MODELCIPHER_KEY_SETTING) + " is neither 128 hex digits nor a readable key file");
    std::optional<ModelKey> key =
        ParseModelKey(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    // The file's text is the key in another form, so it is wiped whether or not it parsed.
    Wipe(*bytes);
    if (!key) return fail("the key file " + *value + " does not hold 128 hex digits");
    return key;
}

std::optional<std::vector<std::uint8_t>> EncipherBytes(const ModelKey& key, std::span<const std::uint8_t> plain) {
    // The cipher library computes no IV for an empty input, and an empty model is no model.
    if (plain.empty() || plain.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    CipherPtr cipher = FetchSiv();
    ContextPtr ctx(EVP_CIPHER_CTX_new());
    if (!cipher || !ctx) return std::nullopt;

    // The tag's room comes first: 100 plain bytes give 116, with the tag in bytes 0 to 15 and the
    // ciphertext in 16 to 115.
    std::vector<std::uint8_t> out(MODELCIPHER_IV_BYTES + plain.size());
    int nOut = 0, nFinal = 0;
    // The order matters: the synthetic IV is computed from the whole plain text, so it can be
    // fetched only after the update. The text goes in with a single update, as SIV needs all of it
    // at once; hence the INT_MAX limit above, since the library takes lengths as int.
    bool bOk =
        EVP_EncryptInit_ex2(ctx.get(), cipher.get(), key.data(), nullptr, nullptr) == 1 &&
        EVP_EncryptUpdate(ctx.get(), out.data() + MODELCIPHER_IV_BYTES, &nOut, plain.data(),
                          static_cast<int>(plain.size())) == 1 &&
        static_cast<std::size_t>(nOut) == plain.size() &&
        EVP_EncryptFinal_ex(ctx.get(), out.data() + MODELCIPHER_IV_BYTES + nOut, &nFinal) == 1 && nFinal == 0 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, static_cast<int>(MODELCIPHER_IV_BYTES), out.data()) == 1;
    if (!bOk) return std::nullopt;
    return out;
}

LONG DecipherBytes(const ModelKey& key, std::span<const std::uint8_t> enciphered, std::vector<std::uint8_t>& plain) {
    // Emptying the result first means that every early return below leaves it empty.
    Wipe(plain);
    // A file of 16 bytes is refused here; one of 17 would hold a single plain byte.
    if (enciphered.size() <= MODELCIPHER_IV_BYTES) return MODELCIPHER_DAMAGED;
    std::size_t nPlain = enciphered.size() - MODELCIPHER_IV_BYTES;
    if (nPlain > static_cast<std::size_t>(INT_MAX)) return MODELCIPHER_DAMAGED;
    CipherPtr cipher = FetchSiv();
    ContextPtr ctx(EVP_CIPHER_CTX_new());
    if (!cipher || !ctx) return MODELCIPHER_CIPHER_ERROR;

    // The IV is the tag: the library checks it while deciphering and refuses a mismatch.
    std::uint8_t tag[MODELCIPHER_IV_BYTES];
    // Copied because the library's control call takes a non-const pointer and the input is const.
    std::memcpy(tag, enciphered.data(), sizeof tag);
    // The tag must be set before the update, because the check takes place while the text is
    // deciphered.
    if (EVP_DecryptInit_ex2(ctx.get(), cipher.get(), key.data(), nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, static_cast<int>(sizeof tag), tag) != 1)
        return MODELCIPHER_CIPHER_ERROR;

    std::vector<std::uint8_t> out(nPlain);
    int nOut = 0, nFinal = 0;
    bool bOk = EVP_DecryptUpdate(ctx.get(), out.data(), &nOut, enciphered.data() + MODELCIPHER_IV_BYTES,
                                 static_cast<int>(nPlain)) == 1 &&
               static_cast<std::size_t>(nOut) == nPlain &&
               EVP_DecryptFinal_ex(ctx.get(), out.data() + nOut, &nFinal) == 1 && nFinal == 0;
    // Any failure from the update on counts as a refusal. The output may already hold deciphered
    // bytes that were not authenticated, so it is wiped and never reaches the caller.
    if (!bOk) {
        Wipe(out);
        return MODELCIPHER_REFUSED;
    }
    // Moving hands over the buffer itself, so no second plain copy is left to wipe.
    plain = std::move(out);
    return MODELCIPHER_OK;
}

std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& utf8Path, std::uint64_t nMaxBytes) {
    return ReadRegularFile(utf8Path, nMaxBytes);
}

bool WriteFileReplacing(const std::string& utf8Path, std::span<const std::uint8_t> bytes, unsigned nMode) {
    if (utf8Path.empty()) return false;
    // The temporary shares the target's folder so that the rename stays within one file system,
    // where it replaces the target in one step. mkstemp needs the six X characters at the very
    // end.
    std::string temp = utf8Path + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    // Sets the exact permission bits, which the process umask does not reduce, before any content
    // is written.
    bool bOk = ::fchmod(fd, static_cast<mode_t>(nMode & 0777)) == 0;
    std::size_t nDone = 0;
    while (bOk && nDone < bytes.size()) {
        // A write may take fewer bytes than asked, so the loop goes on from nDone; an interrupted
        // write is simply repeated.
        ssize_t n = ::write(fd, bytes.data() + nDone, bytes.size() - nDone);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            bOk = false;
        else
            nDone += static_cast<std::size_t>(n);
    }
    // Closing can report a delayed write error, so it comes before the rename and can still
    // prevent it.
    if (::close(fd) != 0) bOk = false;
    if (bOk && ::rename(temp.c_str(), utf8Path.c_str()) != 0) bOk = false;
    if (!bOk) ::unlink(temp.c_str());
    return bOk;
}

LONG CModelCipher::DecryptToFile(const char* source, const char* target) {
    // Arguments are checked first, then the key, then the source, so a missing key is reported
    // even when the source is missing too.
    if (!source || !target || !*source || !*target) return MODELCIPHER_BAD_ARGUMENT;
    auto key = LoadModelKey();
    if (!key) return MODELCIPHER_NO_KEY;
    auto enciphered = ReadWholeFile(AnsiPathToUtf8(source), FILE_LIMIT_ENCIPHERED_MODEL);
    if (!enciphered) {
        Wipe(*key);
        return MODELCIPHER_UNREADABLE;
    }
    std::vector<std::uint8_t> plain;
    LONG nResult = DecipherBytes(*key, *enciphered, plain);
    Wipe(*key);
    if (nResult == MODELCIPHER_OK && !WriteFileReplacing(AnsiPathToUtf8(target), plain))
        nResult = MODELCIPHER_UNWRITABLE;
    Wipe(plain);
    return nResult;
}

LONG CModelCipher::DecryptToBuffer(BSTR source, BSTR* buffer) {
    if (!source || !buffer) return MODELCIPHER_BAD_ARGUMENT;
    auto key = LoadModelKey();
    if (!key) return MODELCIPHER_NO_KEY;
    auto enciphered = ReadWholeFile(PathToUtf8(BstrToU16(source)), FILE_LIMIT_ENCIPHERED_MODEL);
    if (!enciphered) {
        Wipe(*key);
        return MODELCIPHER_UNREADABLE;
    }
    // This answer stands for a file of 16 bytes or less, which skips the block below.
    LONG nResult = MODELCIPHER_DAMAGED;
    if (enciphered->size() > MODELCIPHER_IV_BYTES) {
        // Checked before deciphering: the buffer is never written beyond its own length.
        std::size_t nPlain = enciphered->size() - MODELCIPHER_IV_BYTES;
        // For a file of 1016 bytes the buffer must have exactly 1000 bytes; a longer one is
        // refused just like a shorter one.
        if (SysStringByteLen(*buffer) != nPlain) {
            nResult = MODELCIPHER_BAD_ARGUMENT;
        } else {
            std::vector<std::uint8_t> plain;
            nResult = DecipherBytes(*key, *enciphered, plain);
            // On success DecipherBytes yields exactly the nPlain bytes compared above, so the copy
            // fills the buffer to its end.
            if (nResult == MODELCIPHER_OK) std::memcpy(*buffer, plain.data(), plain.size());
            Wipe(plain);
        }
    }
    Wipe(*key);
    return nResult;
}
