// The model decipher component and the byte-level cipher that it and `modelcipher` share.
//
// An enciphered model is AES-256-SIV (a 512-bit key): the 16-byte synthetic IV, then the
// ciphertext, as long as the plain model. The IV authenticates the whole file, so a wrong key
// or any changed byte is refused before anything is written.
//
// The key is the setting WIREBAY_MODEL_KEY: 128 hex digits, or the path of a file holding them
// (surrounding white space ignored). It is read at every call, never kept.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/components/ComponentInterfaces.h"

constexpr std::size_t MODELCIPHER_KEY_BYTES = 64;
constexpr std::size_t MODELCIPHER_IV_BYTES = 16;
constexpr const char* MODELCIPHER_KEY_SETTING = "WIREBAY_MODEL_KEY";

using ModelKey = std::array<std::uint8_t, MODELCIPHER_KEY_BYTES>;

// 128 hex digits (either case, white space around them ignored) to a key.
std::optional<ModelKey> ParseModelKey(std::string_view hex);
std::string FormatModelKey(const ModelKey& key);  // 128 lower-case hex digits
// The key of the setting; without one, `error` (when given) says why.
std::optional<ModelKey> LoadModelKey(std::string* error = nullptr);

// The enciphered form of a plain model (IV then ciphertext); nothing for an empty model.
std::optional<std::vector<std::uint8_t>> EncipherBytes(const ModelKey& key, std::span<const std::uint8_t> plain);
// MODELCIPHER_OK with the plain model in `plain`; otherwise `plain` is left empty.
LONG DecipherBytes(const ModelKey& key, std::span<const std::uint8_t> enciphered, std::vector<std::uint8_t>& plain);

// Whole-file helpers on UTF-8 paths as the file system takes them. The read takes regular files
// of at most nMaxBytes only (FILE_LIMIT_ENCIPHERED_MODEL for an enciphered model), so nothing
// the size of the file is allocated before it is authenticated. The write goes to a temporary
// beside the target, renamed over it when complete, so a target is either the old file or the
// whole new one; a plain model is readable by its owner only unless another mode is given.
std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& utf8Path, std::uint64_t nMaxBytes);
bool WriteFileReplacing(const std::string& utf8Path, std::span<const std::uint8_t> bytes, unsigned nMode = 0600);

class CModelCipher : public ComObject<IModelCipher> {
public:
    LONG DecryptToFile(const char* source, const char* target) override;
    LONG DecryptToBuffer(BSTR source, BSTR* buffer) override;
};
