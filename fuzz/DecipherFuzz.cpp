// Fuzz target of the model decipher: random bytes are never accepted as an enciphered model, and
// a real enciphered model changed anywhere by the input is refused, while unchanged it deciphers
// to the model.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/components/ModelCipher.h"

namespace {

[[noreturn]] void Finding(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// A key for the fuzzing only.
const ModelKey& Key() {
    static const ModelKey s_key = *ParseModelKey(
        "8899aabbccddeeff00112233445566778899aabbccddeeff0011223344556677"
        "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
    return s_key;
}

const std::vector<std::uint8_t>& Plain() {
    static const std::vector<std::uint8_t> s_plain = [] {
        std::vector<std::uint8_t> v;
        for (int i = 0; i < 300; ++i) v.push_back(static_cast<std::uint8_t>(i * 37 + 11));
        return v;
    }();
    return s_plain;
}

const std::vector<std::uint8_t>& Enciphered() {
    static const std::vector<std::uint8_t> s_enciphered = *EncipherBytes(Key(), Plain());
    return s_enciphered;
}

}  // namespace

extern "C" int WbFuzzPackSome() { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size > (64u << 10)) return 0;
    std::vector<std::uint8_t> plain;
    if (DecipherBytes(Key(), std::vector<std::uint8_t>(data, data + size), plain) == MODELCIPHER_OK)
        Finding("random bytes were accepted");
    if (!plain.empty()) Finding("a refusal left bytes behind");

    // The input as changes to a real enciphered model: pairs of (position, xor mask).
    std::vector<std::uint8_t> changed = Enciphered();
    for (std::size_t i = 0; i + 2 < size; i += 3)
        changed[(data[i] | (data[i + 1] << 8)) % changed.size()] ^= data[i + 2];
    if (size % 5 == 1 && size / 5 < changed.size()) changed.resize(changed.size() - size / 5 - 1);  // cut short too
    LONG nResult = DecipherBytes(Key(), changed, plain);
    if (changed == Enciphered()) {
        if (nResult != MODELCIPHER_OK || plain != Plain()) Finding("the unchanged model did not decipher");
    } else if (nResult == MODELCIPHER_OK) {
        Finding("a changed model was accepted");
    }
    return 0;
}
