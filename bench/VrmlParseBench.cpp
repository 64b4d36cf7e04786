// The in-process engine on large inputs: an exporter's mesh against the raw read of its bytes,
// DEF'd scenes of growing size (the time should grow linearly), one file loaded six times into
// one engine (each load should take as long as the first), and freeing a scene against parsing it.
// Every input is generated here into a temporary folder.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <string>

#include "platform/com/Com.h"
#include "platform/vrml/VrmlEngine.h"
#include "platform/win/Files.h"

namespace {

namespace fs = std::filesystem;

// The process id in the folder name keeps two runs started at the same time from sharing or
// deleting each other's inputs.
class CBenchFolder {
public:
    CBenchFolder() {
        m_path = fs::temp_directory_path() / ("wb-vrml-bench-" + std::to_string(::getpid()));
        fs::create_directories(m_path);
    }
    ~CBenchFolder() {
        // The error_code overload reports a failed removal in ec, which is ignored, instead of
        // throwing; an exception leaving a destructor would end the process.
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

// The folder is made on the first call and removed when static objects are destroyed after main,
// so files written by one benchmark stay available to the later ones.
CBenchFolder& Folder() {
    static CBenchFolder folder;
    return folder;
}

// A mesh as exporters write it: "%f" coordinates with commas, then the face indices.
std::string MeshText(size_t nBytesWanted) {
    std::string s =
        "#VRML V2.0 utf8\n\nTransform {\n  children [\n    Shape {\n      appearance Appearance {\n"
        "        material Material { diffuseColor 0.800000 0.800000 0.800000 }\n      }\n"
        "      geometry IndexedFaceSet {\n        coord Coordinate {\n          point [\n";
    // The extra 4096 bytes take the last line's overshoot and the closing brackets without another
    // reallocation.
    s.reserve(nBytesWanted + 4096);
    // Three fifths of the size go to points and the rest to faces. For 86 MiB, 90177536 bytes, the
    // points stop at about 54106521.
    const size_t nPointBytes = nBytesWanted * 3 / 5;
    size_t nPoints = 0;
    char buf[128];
    while (s.size() < nPointBytes) {
        // The coordinates form a repeating grid: x runs through 1000 steps from -6.5 to 7.065421,
        // y moves one step per 1000 points, and z repeats every 777 points. Point 1000 is
        // therefore back at x -6.5, with y at -12.225319.
        double x = (nPoints % 1000) * 0.013579 - 6.5, y = (nPoints / 1000 % 1000) * 0.024681 - 12.25,
               z = (nPoints % 777) * -0.031415 + 3.0;
        int n = std::snprintf(buf, sizeof(buf), "            %f %f %f,\n", x, y, z);
        s.append(buf, static_cast<size_t>(n));
        ++nPoints;
    }
    s += "          ]\n        }\n        coordIndex [\n";
    for (size_t i = 0; s.size() < nBytesWanted; ++i) {
        // Wrapping at nPoints - 2 keeps a + 2 within the point list: with 5 points a runs 0, 1, 2,
        // and the last face is 2, 3, 4. The requested size must be large enough to give at least
        // three points.
        size_t a = i % (nPoints - 2);
        int n = std::snprintf(buf, sizeof(buf), "          %zu, %zu, %zu, -1,\n", a, a + 1, a + 2);
        s.append(buf, static_cast<size_t>(n));
    }
    s += "        ]\n      }\n    }\n  ]\n}\n";
    return s;
}

// nNodes nodes: nNodes / 5 DEF'd Transform { Shape { Appearance { Material } Box } } and
// nNodes / 10 USE of them.
std::string DefText(int nNodes) {
    std::string s = "#VRML V2.0 utf8\n";
    // One DEF line holds five nodes: Transform, Shape, Appearance, Material and Box. For nNodes 10
    // that gives T0 and T1, followed by one USE.
    const int nDefs = nNodes / 5;
    for (int i = 0; i < nDefs; ++i) {
        s += "DEF T" + std::to_string(i) + " Transform { translation " + std::to_string(i % 100) +
             " 0 0 children Shape { appearance Appearance { material Material { diffuseColor 1 0 0 } } "
             "geometry Box { size 1 2 3 } } }\n";
        // Each odd i refers back to the even one before it, so i = 1 writes USE T0 and the name is
        // already defined when the parser reaches it.
        if (i % 2 == 1) s += "USE T" + std::to_string(i - 1) + "\n";
    }
    return s;
}

// Writes the text once per name and returns the path. An existing file is kept without comparing
// its content, so a name must stand for one text; the benchmarks put the node count in it for that
// reason.
std::u16string WriteInput(const std::string& name, const std::string& text) {
    fs::path p = Folder().Path() / name;
    if (!fs::exists(p)) std::ofstream(p, std::ios::binary) << text;
    return p.u16string();
}

// The smallest callback that can receive a load: OnCreate keeps the created nodes in pNodes, and
// the IDispatch methods offer no type information or invocation.
class CNullCallback : public ComObject<ICreateVrmlFromUrlCallback> {
public:
    HRESULT GetTypeInfoCount(UINT* p) override { return p ? (*p = 0, S_OK) : E_POINTER; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
    HRESULT OnCreate(BSTR, IUnknown*, IVrmlNodeArray* nodes, LONG) override {
        pNodes = nodes;
        return S_OK;
    }
    HRESULT QueryValue(INT* value, LONG) override { return value ? (*value = 1, S_OK) : E_POINTER; }
    HRESULT OnNotify(LONG) override { return S_OK; }
    ComPtr<IVrmlNodeArray> pNodes;
};

// Loads the file into the engine's scene, as a world is loaded.
bool LoadIntoScene(IVrmlEngine* engine, const std::u16string& path) {
    auto cb = MakeCom<CNullCallback>();
    // A load counts only if the call succeeds and OnCreate has delivered nodes by the time it
    // returns.
    if (FAILED(engine->CreateVrmlFromUrl(ComBstr(path), cb.Get())) || !cb->pNodes) return false;
    ComPtr<IVrmlNodeCollection> root;
    engine->GetRootNodes(root.ReleaseAndGetAddressOf());
    ComVariant append = ComVariant::Error(0);
    append.scode = 0;
    return SUCCEEDED(root->Add(cb->pNodes.Get(), append));
}

// Both mesh benchmarks call this before their timing loops, so generating the 86 MiB file is not
// measured, and both work on the same bytes.
const std::u16string& MeshFile() {
    static const std::u16string path = WriteInput("mesh.wrl", MeshText(86u << 20));
    return path;
}

void BM_MeshRawRead(benchmark::State& state) {
    const std::u16string& path = MeshFile();
    for (auto _ : state) {
        auto bytes = ReadFileBytes(path, std::numeric_limits<std::uint64_t>::max());
        if (!bytes) state.SkipWithError("read failed");
        // Keeps the compiler from discarding a read whose result is otherwise unused.
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(*FileSize(path)));
}
BENCHMARK(BM_MeshRawRead)->Unit(benchmark::kMillisecond);

// Times engine creation and parsing only; the nodes stay with the callback and are not added to
// the scene.
void BM_MeshParse(benchmark::State& state) {
    const std::u16string& path = MeshFile();
    for (auto _ : state) {
        auto engine = CreateVrmlEngine();
        auto cb = MakeCom<CNullCallback>();
        if (FAILED(engine->CreateVrmlFromUrl(ComBstr(path), cb.Get()))) {
            state.SkipWithError("parse failed");
            // SkipWithError does not leave a range-based loop by itself, so the break is needed.
            break;
        }
        // Releasing the nodes and the engine would otherwise be counted as parsing.
        state.PauseTiming();
        cb->pNodes.Reset();
        engine.Reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(*FileSize(path)));
}
BENCHMARK(BM_MeshParse)->Unit(benchmark::kMillisecond);

void BM_DefNodes(benchmark::State& state) {
    const int nNodes = static_cast<int>(state.range(0));
    const std::u16string path = WriteInput("defs" + std::to_string(nNodes) + ".wrl", DefText(nNodes));
    for (auto _ : state) {
        auto engine = CreateVrmlEngine();
        if (!LoadIntoScene(engine.Get(), path)) {
            state.SkipWithError("load failed");
            break;
        }
        state.PauseTiming();
        engine.Reset();
        state.ResumeTiming();
    }
    // The flags turn the node count into time per node: 100000 nodes in 50 ms per iteration give
    // 500 ns. Similar values for both sizes mean linear growth.
    state.counters["ns/node"] = benchmark::Counter(
        static_cast<double>(nNodes), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DefNodes)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// One engine, the same file six times: the counters are the seconds of each load.
void BM_SixReloads(benchmark::State& state) {
    const int nNodes = static_cast<int>(state.range(0));
    const std::u16string path = WriteInput("defs" + std::to_string(nNodes) + ".wrl", DefText(nNodes));
    // Sums the seconds by load number, 1 to 6, over all iterations.
    std::map<int, double> seconds;
    for (auto _ : state) {
        auto engine = CreateVrmlEngine();
        for (int i = 1; i <= 6; ++i) {
            auto t0 = std::chrono::steady_clock::now();
            // Nothing is removed between loads, so the sixth one runs with five copies already in
            // the scene.
            if (!LoadIntoScene(engine.Get(), path)) {
                state.SkipWithError("load failed");
                // A break would leave only the inner loop; returning also skips the counters,
                // which would be incomplete.
                return;
            }
            seconds[i] += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        }
        state.PauseTiming();
        engine.Reset();
        state.ResumeTiming();
    }
    // kAvgIterations divides each sum by the iteration count: 0.6 s over three iterations is shown
    // as 0.2 s.
    for (auto& [i, s] : seconds)
        state.counters["load" + std::to_string(i)] = benchmark::Counter(s, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SixReloads)->Arg(45000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

// A 45,000-node scene: parsing it, and freeing it (the scene emptied and the engine released).
void BM_Parse45k(benchmark::State& state) {
    const std::u16string path = WriteInput("defs45000.wrl", DefText(45000));
    for (auto _ : state) {
        auto engine = CreateVrmlEngine();
        if (!LoadIntoScene(engine.Get(), path)) {
            state.SkipWithError("load failed");
            break;
        }
        state.PauseTiming();
        engine.Reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Parse45k)->Unit(benchmark::kMillisecond);

// The reverse of BM_Parse45k: creating and loading are paused, while emptying and releasing are
// timed.
void BM_Free45k(benchmark::State& state) {
    const std::u16string path = WriteInput("defs45000.wrl", DefText(45000));
    for (auto _ : state) {
        state.PauseTiming();
        auto engine = CreateVrmlEngine();
        bool bLoaded = LoadIntoScene(engine.Get(), path);
        state.ResumeTiming();
        // Checked only after timing has resumed, so each pause is matched before the loop can be
        // left.
        if (!bLoaded) {
            state.SkipWithError("load failed");
            break;
        }
        ComPtr<IVrmlNodeCollection> root;
        engine->GetRootNodes(root.ReleaseAndGetAddressOf());
        root->RemoveAll();
        // Dropped before the engine, so this function holds no part of the scene when the engine
        // is released.
        root.Reset();
        engine.Reset();
    }
}
BENCHMARK(BM_Free45k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
