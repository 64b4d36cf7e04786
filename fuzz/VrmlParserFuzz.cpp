// Fuzz target of the engine's parser: any bytes (plain or gzip VRML97) go through
// CreateVrmlFromStream with the test PROTO library in the table; what parses is put in the
// scene, written out, and must read back to a scene that writes the same text again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/com/Stream.h"
#include "platform/vrml/VrmlEngine.h"
#include "platform/vrml/VrmlTestHooks.h"

namespace {

std::string ReadAll(const std::string& path) {
    std::string s;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) s.append(buf, n);
        std::fclose(f);
    }
    return s;
}

// The library is parsed once, by an engine of its own; every input's engine takes its PROTOs.
IVrmlNodeArray* Library() {
    static ComPtr<IVrmlEngine> s_pEngine = CreateVrmlEngine();
    static ComPtr<IVrmlNodeArray> s_pNodes = [] {
        ComPtr<IVrmlNodeArray> p;
        ComBstr text = ComBstr::FromUtf8(ReadAll(std::string(WB_FUZZ_DATA) + "/protolib.wrl") + "\n" +
                                         ReadAll(std::string(WB_FUZZ_DATA) + "/wireline.wrl"));
        s_pEngine->CreateVrmlFromString(text, p.ReleaseAndGetAddressOf());
        return p;
    }();
    return s_pNodes.Get();
}

[[noreturn]] void Finding(const char* what, const std::string& text) {
    std::fprintf(stderr, "%s\n----\n%s\n----\n", what, text.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    ComPtr<IVrmlEngine> engine = CreateVrmlEngine();
    ComPtr<IVrmlProtoTable> table;
    engine->GetProtoTable(table.ReleaseAndGetAddressOf());
    table->Add(Library());
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, size ? size : 1);
    if (!h) return 0;
    if (size) std::memcpy(GlobalLock(h), data, size);
    GlobalUnlock(h);
    ComPtr<IStream> stream;
    if (FAILED(CreateStreamOnHGlobal(h, TRUE, stream.ReleaseAndGetAddressOf()))) {
        GlobalFree(h);
        return 0;
    }
    if (size == 0) stream->SetSize(0);
    ComPtr<IVrmlNodeArray> nodes;
    if (FAILED(engine->CreateVrmlFromStream(stream, nodes.ReleaseAndGetAddressOf()))) return 0;

    table->Add(nodes);
    ComPtr<IVrmlNodeCollection> root;
    engine->GetRootNodes(root.ReleaseAndGetAddressOf());
    ComVariant append = ComVariant::Error(0);
    append.scode = 0;
    root->Add(nodes, append);

    std::string text;
    if (FAILED(VrmlWriteScene(engine, text))) Finding("the scene could not be written", text);
    ComPtr<IVrmlEngine> copy = CreateVrmlEngine();
    if (FAILED(VrmlTestLoadScene(copy, text))) Finding("the written scene does not read back", text);
    std::string again;
    VrmlWriteScene(copy, again);
    if (again != text) Finding("the scene read back writes differently", again);
    return 0;
}
