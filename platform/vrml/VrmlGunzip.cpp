// Gzip texts: every member unpacked, with a bound on the size that costs little memory to enforce.
#include <zlib.h>

#include <algorithm>
#include <cstdint>

#include "platform/vrml/VrmlInternal.h"

namespace {

// Inflates every gzip member of the input into out (or only counts, with out null); false when
// the data is damaged or the text grows past nLimit.
EVrmlGunzip Inflate(std::string_view bytes, std::string* out, size_t nLimit, size_t* pTotal) {
    z_stream zs{};
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return EVrmlGunzip::Damaged;
    const unsigned char* pIn = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t nLeft = bytes.size();
    size_t nTotal = 0;
    char buf[65536];
    EVrmlGunzip result = EVrmlGunzip::Damaged;
    for (;;) {
        if (zs.avail_in == 0 && nLeft > 0) {
            zs.next_in = const_cast<Bytef*>(pIn);
            zs.avail_in = static_cast<uInt>(std::min<size_t>(nLeft, 1u << 30));
            pIn += zs.avail_in;
            nLeft -= zs.avail_in;
        }
        zs.next_out = reinterpret_cast<Bytef*>(buf);
        zs.avail_out = sizeof(buf);
        int rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) break;
        const size_t nGot = sizeof(buf) - zs.avail_out;
        nTotal += nGot;
        if (nTotal > nLimit) {
            result = EVrmlGunzip::TooLarge;
            break;
        }
        if (out) out->append(buf, nGot);
        if (rc == Z_STREAM_END) {
            // Another member may follow; anything else after the data is left alone.
            if (zs.avail_in == 0 && nLeft > 0) continue;
            const bool bMore = zs.avail_in >= 2 && zs.next_in[0] == 0x1F && zs.next_in[1] == 0x8B;
            if (!bMore) {
                result = EVrmlGunzip::Ok;
                break;
            }
            inflateReset(&zs);
            continue;
        }
        if (zs.avail_in == 0 && nLeft == 0 && zs.avail_out != 0) break;  // truncated
    }
    inflateEnd(&zs);
    if (pTotal) *pTotal = nTotal;
    return result;
}

}  // namespace

EVrmlGunzip VrmlGunzip(std::string_view bytes, std::string& out, size_t nLimit) {
    out.clear();
    // The last member's size (modulo 2^32) is a lower bound of the whole: past the limit, no
    // need to unpack anything.
    if (bytes.size() >= 18) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + bytes.size() - 4);
        const std::uint32_t nLastSize = p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24);
        if (nLastSize > nLimit) return EVrmlGunzip::TooLarge;
    }
    // Up to a modest size straight into the text; beyond, first counted with little memory, then
    // unpacked into a text of the right size.
    constexpr size_t kDirect = 16u << 20;
    size_t nTotal = 0;
    EVrmlGunzip r = Inflate(bytes, &out, std::min(nLimit, kDirect), &nTotal);
    if (r != EVrmlGunzip::TooLarge || nLimit <= kDirect) {
        if (r != EVrmlGunzip::Ok) out.clear();
        return r;
    }
    out.clear();
    out.shrink_to_fit();
    r = Inflate(bytes, nullptr, nLimit, &nTotal);
    if (r != EVrmlGunzip::Ok) return r;
    out.reserve(nTotal);
    r = Inflate(bytes, &out, nLimit, &nTotal);
    if (r != EVrmlGunzip::Ok) out.clear();
    return r;
}
