// A plain driver for the fuzz targets, for CI without libFuzzer: the seed files, then a fixed
// number of inputs made from them by a deterministic mutator (some of them gzip-packed, unless
// the target says otherwise). A target may give its own words to insert.
//   <target>_run COUNT DIR...
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// Supplied by the target linked with the driver. A finding ends the process with abort, so a
// return means the input passed. Size 0 must be accepted, because mutation can empty an input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size);
// Optional: the target's own words for the mutator (null-terminated list), and whether some
// inputs are to be gzip-packed (the parser's do, by default).
extern "C" __attribute__((weak)) const char* const* WbFuzzTokens();
// A weak function that no target defines has a null address, so the address must be tested before
// the call; the test also picks the default.
extern "C" __attribute__((weak)) int WbFuzzPackSome();

namespace {

// Xorshift generator with a fixed start, so every run draws the same numbers. The state must not
// be zero, because shifts and xors would keep it zero for good. Adding, dropping or reordering a
// draw changes the inputs that follow.
class CRandom {
public:
    std::uint64_t Next() {
        m_n ^= m_n << 13;
        m_n ^= m_n >> 7;
        m_n ^= m_n << 17;
        return m_n;
    }
    // Gives 0 to n - 1. For n = 0 it gives 0 without drawing, which avoids a division by zero but
    // is no valid index, so an empty container must be ruled out before indexing.
    size_t Below(size_t n) { return n ? static_cast<size_t>(Next() % n) : 0; }

private:
    std::uint64_t m_n = 0x9E3779B97F4A7C15ull;
};

const char* const kVrmlTokens[] = {
    "{",
    "}",
    "[",
    "]",
    " ",
    ",",
    "\"",
    "\\",
    "#",
    "\n",
    ".",
    "DEF a ",
    "USE a ",
    "DEF b ",
    "USE b ",
    "NULL ",
    "TRUE ",
    "FALSE ",
    "IS ",
    "ROUTE a.children TO b.children ",
    "ROUTE a.translation_changed TO b.set_translation ",
    "PROTO P [ exposedField SFFloat f 1 ] { Transform {} } ",
    "P { f 2 } ",
    "EXTERNPROTO ",
    "Group { children [ ",
    "] } ",
    "Transform { ",
    "Shape { geometry Box {} } ",
    "Script { field SFNode n USE a } ",
    "0x7FFFFFFF ",
    "-1e38 ",
    "1e39 ",
    ".5 ",
    "-.0 ",
    "2147483648 ",
    "_object_site_ { children [ ",
    "_part_ { _object_site_ USE a } ",
    "WireLine { spine [ 0 0 0, 1 1 1 ] } ",
    "eventIn SFBool x ",
    "eventOut SFVec3f red_box ",
    "field MFNode m [ ",
    "exposedField ",
    "SFImage 1 1 1 0xFF ",
    "#VRML V2.0 utf8\n",
    "\xef\xbf\xbd",
    "\xff",
    "$%&*@^-",
    nullptr,
};

std::vector<std::string> Tokens() {
    std::vector<std::string> vec;
    for (const char* const* p = WbFuzzTokens ? WbFuzzTokens() : kVrmlTokens; *p; ++p) vec.push_back(*p);
    return vec;
}

// Copies a random seed and applies one to four random edits to the copy, each working on the
// result of the one before. Both seeds and tokens must hold at least one element, since Below(0)
// would still index element 0.
std::vector<std::uint8_t> Mutate(CRandom& rnd, const std::vector<std::vector<std::uint8_t>>& seeds,
                                 const std::vector<std::string>& tokens) {
    std::vector<std::uint8_t> s = seeds[rnd.Below(seeds.size())];
    size_t nSteps = 1 + rnd.Below(4);
    for (size_t k = 0; k < nSteps; ++k) {
        switch (rnd.Below(7)) {
            case 0:  // flip bits
                if (!s.empty()) s[rnd.Below(s.size())] ^= static_cast<std::uint8_t>(1u << rnd.Below(8));
                break;
            case 1: {  // insert a token
                const std::string& t = tokens[rnd.Below(tokens.size())];
                s.insert(s.begin() + static_cast<long>(rnd.Below(s.size() + 1)), t.begin(), t.end());
                break;
            }
            case 2: {  // delete a range
                if (s.empty()) break;
                // a is below the size, so at least one byte goes, and the minimum keeps the range
                // inside: with 10 bytes, a = 8 and a drawn length of 5, n is min(2, 5) = 2.
                size_t a = rnd.Below(s.size()), n = std::min(s.size() - a, 1 + rnd.Below(32));
                s.erase(s.begin() + static_cast<long>(a), s.begin() + static_cast<long>(a + n));
                break;
            }
            case 3: {  // duplicate a range
                if (s.empty() || s.size() > 200000) break;
                size_t a = rnd.Below(s.size()), n = std::min(s.size() - a, 1 + rnd.Below(64));
                // Copied out first, because a vector must not be given its own elements as the
                // range to insert.
                std::vector<std::uint8_t> part(s.begin() + static_cast<long>(a), s.begin() + static_cast<long>(a + n));
                s.insert(s.begin() + static_cast<long>(rnd.Below(s.size() + 1)), part.begin(), part.end());
                break;
            }
            case 4:  // change a digit
                for (size_t tries = 0; tries < 16 && !s.empty(); ++tries) {
                    size_t i = rnd.Below(s.size());
                    if (s[i] >= '0' && s[i] <= '9') {
                        s[i] = static_cast<std::uint8_t>('0' + rnd.Below(10));
                        break;
                    }
                }
                break;
            case 5: {  // splice with another seed
                const auto& o = seeds[rnd.Below(seeds.size())];
                // Joins the first a bytes of s to the tail of o from b. s is a copy, so o stays
                // intact even when it is the seed s came from.
                size_t a = rnd.Below(s.size() + 1), b = rnd.Below(o.size() + 1);
                s.resize(a);
                s.insert(s.end(), o.begin() + static_cast<long>(b), o.end());
                break;
            }
            default:  // truncate
                s.resize(rnd.Below(s.size() + 1));
                break;
        }
    }
    return s;
}

std::vector<std::uint8_t> Gzip(const std::vector<std::uint8_t>& in) {
    z_stream zs{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the largest size the output can reach, so the single deflate call with
    // Z_FINISH has room to complete.
    std::vector<std::uint8_t> out(deflateBound(&zs, static_cast<uLong>(in.size())) + 32);
    zs.next_in = const_cast<Bytef*>(in.data());
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s COUNT DIR...\n", argv[0]);
        return 2;
    }
    long nCount = std::strtol(argv[1], nullptr, 10);
    std::vector<std::vector<std::uint8_t>> seeds;
    for (int i = 2; i < argc; ++i) {
        std::error_code ec;
        std::vector<std::filesystem::path> files;
        for (const auto& e : std::filesystem::directory_iterator(argv[i], ec))
            if (e.is_regular_file() && e.path().extension() != ".md") files.push_back(e.path());
        // Directory order is unspecified; sorting fixes each seed's index, and with it what the
        // generator's draws select.
        std::sort(files.begin(), files.end());
        for (const auto& p : files) {
            std::vector<std::uint8_t> bytes;
            if (FILE* f = std::fopen(p.string().c_str(), "rb")) {
                int c;
                while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<std::uint8_t>(c));
                std::fclose(f);
            }
            seeds.push_back(std::move(bytes));
        }
    }
    if (seeds.empty()) {
        std::fprintf(stderr, "no seeds\n");
        return 2;
    }
    for (const auto& s : seeds) LLVMFuzzerTestOneInput(s.data(), s.size());
    const std::vector<std::string> tokens = Tokens();
    const bool bPack = WbFuzzPackSome ? WbFuzzPackSome() != 0 : true;
    CRandom rnd;
    for (long i = 0; i < nCount; ++i) {
        std::vector<std::uint8_t> s = Mutate(rnd, seeds, tokens);
        // Inputs 0, 16, 32 and so on are packed, and of these 0, 32, 64 also get one bit flipped:
        // of 64 inputs, 4 are packed and 2 of them damaged.
        if (bPack && i % 16 == 0) {
            s = Gzip(s);
            if (i % 32 == 0 && !s.empty()) s[rnd.Below(s.size())] ^= 0x20;  // and sometimes damaged
        }
        LLVMFuzzerTestOneInput(s.data(), s.size());
    }
    std::printf("%zu seeds, %ld mutated inputs: no finding\n", seeds.size(), nCount);
    return 0;
}
