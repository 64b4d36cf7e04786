// Fuzz target of gzip models: any bytes as a model, plain and gzip-packed, through the engine's
// stream reader. Both forms must give the same answer and the same scene; the packed form cut
// short anywhere must be refused.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/com/Stream.h"
#include "platform/vrml/VrmlEngine.h"
#include "platform/vrml/VrmlTestHooks.h"

namespace {

[[noreturn]] void Finding(const char* what, const std::string& text) {
    std::fprintf(stderr, "%s\n----\n%s\n----\n", what, text.c_str());
    std::abort();
}

std::vector<std::uint8_t> Pack(const std::uint8_t* data, size_t size) {
    z_stream zs{};
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::vector<std::uint8_t> out(deflateBound(&zs, static_cast<uLong>(size)) + 32);
    zs.next_in = const_cast<Bytef*>(data);
    zs.avail_in = static_cast<uInt>(size);
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// The engine's answer for the bytes as a stream, and the scene it then writes.
HRESULT Read(const std::vector<std::uint8_t>& bytes, std::string& strScene) {
    strScene.clear();
    ComPtr<IVrmlEngine> engine = CreateVrmlEngine();
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes.empty() ? 1 : bytes.size());
    if (!h) return E_OUTOFMEMORY;
    if (!bytes.empty()) std::memcpy(GlobalLock(h), bytes.data(), bytes.size());
    GlobalUnlock(h);
    ComPtr<IStream> stream;
    if (FAILED(CreateStreamOnHGlobal(h, TRUE, stream.ReleaseAndGetAddressOf()))) {
        GlobalFree(h);
        return E_OUTOFMEMORY;
    }
    if (bytes.empty()) stream->SetSize(0);
    ComPtr<IVrmlNodeArray> nodes;
    HRESULT hr = engine->CreateVrmlFromStream(stream, nodes.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return hr;
    ComPtr<IVrmlNodeCollection> root;
    engine->GetRootNodes(root.ReleaseAndGetAddressOf());
    ComVariant append = ComVariant::Error(0);
    append.scode = 0;
    root->Add(nodes, append);
    VrmlWriteScene(engine, strScene);
    return hr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size > (256u << 10)) return 0;
    const std::vector<std::uint8_t> plain(data, data + size);
    const std::vector<std::uint8_t> packed = Pack(data, size);
    std::string strPlain, strPacked;
    HRESULT hrPlain = Read(plain, strPlain);
    HRESULT hrPacked = Read(packed, strPacked);
    // Bytes that are gzip themselves are unpacked once in the plain form and not at all in the other.
    const bool bGzipAlready = size >= 2 && data[0] == 0x1F && data[1] == 0x8B;
    if (!bGzipAlready) {
        if (SUCCEEDED(hrPlain) != SUCCEEDED(hrPacked))
            Finding("plain and packed forms answer differently", std::string(plain.begin(), plain.end()));
        if (strPlain != strPacked)
            Finding("plain and packed forms give different scenes", strPlain + "\n----\n" + strPacked);
    }
    // Cut short at a place the input chooses, the magic kept: never accepted.
    if (packed.size() > 2) {
        std::size_t nKeep = 2 + (size ? data[size - 1] * 7919u + size : 0) % (packed.size() - 2);
        std::string strCut;
        if (SUCCEEDED(Read(std::vector<std::uint8_t>(packed.begin(), packed.begin() + nKeep), strCut)))
            Finding("a gzip model cut short was accepted", std::string(plain.begin(), plain.end()));
    }
    return 0;
}
