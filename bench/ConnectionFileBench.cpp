// Writing and reading a connection file of 10,000 wires, against reading the same bytes raw
// into memory in the same run: reading the file should stay within three times the raw read.
// The restore into the scene (a node and two sleeves per wire) is measured apart, at a tenth of
// the size and at the whole, to show how it grows.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <list>
#include <memory>
#include <string>

#include "platform/com/Com.h"
#include "platform/vrml/VrmlEngine.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "platform/win/UserInterface.h"
#include "wiring/ConnectionManage.h"

namespace {

namespace fs = std::filesystem;

// Also the count that the parse check expects back.
constexpr int N_WIRES = 10000;

// Wires as the routing leaves them: a name, two terminals, three to six corners on one level.
std::list<CLineData> MakeWires(int nWires) {
    std::list<CLineData> listWires;
    for (int i = 0; i < nWires; ++i) {
        CLineData wire;
        wire.strLineName = Utf8ToU16("Line" + std::to_string(i) + "$BVR1.5%");
        // The different divisors vary the terminal pairs: wire 100 joins R3_1 and K11_2.
        wire.strObject1 = Utf8ToU16("R" + std::to_string(i % 97) + "_1");
        wire.strObject2 = Utf8ToU16("K" + std::to_string(i % 89) + "_2");
        wire.nId = 7;
        wire.fRadius = 0.00625f;
        wire.p3Color = {1, 0, 0};
        const float fZ = i % 2 ? WIRE_LEVEL_FRONT : WIRE_LEVEL_BACK;
        // Four consecutive wires have 3, 4, 5 and 6 points, 4.5 on average, so 10,000 wires carry
        // 45,000 points.
        const int nPoints = 3 + i % 4;
        // The track advances 0.1 in x per point while y switches between two values. Wire 0 starts
        // (-2, 1.5), (-1.9, 1.45), (-1.8, 1.5); the terms in i shift each further wire a little.
        for (int k = 0; k < nPoints; ++k)
            wire.vecTrackPos.push_back({-2.0f + 0.0004f * i + 0.1f * k, 1.5f - 0.0003f * i - 0.05f * (k % 2), fZ});
        listWires.push_back(std::move(wire));
    }
    return listWires;
}

class CBenchFolder {
public:
    CBenchFolder() {
        std::string strPattern = (fs::temp_directory_path() / "wbbench-XXXXXX").string();
        // If the folder can't be made, m_dir stays empty and the destructor removes nothing.
        if (mkdtemp(strPattern.data())) m_dir = strPattern;
    }
    ~CBenchFolder() {
        std::error_code ec;
        if (!m_dir.empty()) fs::remove_all(m_dir, ec);
    }
    std::u16string Path(const std::string& strName) const { return Utf8ToU16((m_dir / strName).string()); }

private:
    fs::path m_dir;
};

CBenchFolder& Folder() {
    static CBenchFolder folder;
    return folder;
}

// The 10,000-wire file, written once.
const std::u16string& WiresFile() {
    // Whichever benchmark asks first writes the file. The raw read and the parse then work on the
    // same bytes, which makes their rates comparable.
    static const std::u16string strPath = [] {
        std::u16string p = Folder().Path("wires.txt");
        WriteConnectionFile(MakeWires(N_WIRES), {}, p, false);
        return p;
    }();
    return strPath;
}

void BM_ReadBytesRaw(benchmark::State& state) {
    const std::u16string& strPath = WiresFile();
    std::size_t nBytes = 0;
    for (auto _ : state) {
        auto bytes = ReadFileBytes(strPath);
        // A failed read counts as zero bytes, so it shows up as a throughput of zero.
        nBytes = bytes ? bytes->size() : 0;
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * nBytes));
}
BENCHMARK(BM_ReadBytesRaw)->Unit(benchmark::kMillisecond);

void BM_ParseConnectionFile(benchmark::State& state) {
    const std::u16string& strPath = WiresFile();
    const auto nBytes = FileSize(strPath).value_or(0);
    for (auto _ : state) {
        // Fresh lists on each pass keep the wire count at 10,000 for the check below. Their
        // destruction falls within the measured time.
        std::list<CLineData> listWires;
        std::list<CCableData> listCables;
        ParseConnectionFile(listWires, listCables, strPath);
        if (listWires.size() != static_cast<std::size_t>(N_WIRES)) state.SkipWithError("wires lost");
        benchmark::DoNotOptimize(listWires);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * nBytes));
}
BENCHMARK(BM_ParseConnectionFile)->Unit(benchmark::kMillisecond);

void BM_WriteConnectionFile(benchmark::State& state) {
    // The wires are built once outside the loop, so only the writing is timed.
    const std::list<CLineData> listWires = MakeWires(N_WIRES);
    const std::list<CCableData> listCables;
    const std::u16string strPath = Folder().Path("written.txt");
    for (auto _ : state) {
        if (!WriteConnectionFile(listWires, listCables, strPath, false)) state.SkipWithError("not written");
    }
    // The size is taken after the loop because the file exists only once a pass has written it.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FileSize(strPath).value_or(0)));
}
BENCHMARK(BM_WriteConnectionFile)->Unit(benchmark::kMillisecond);

// A headless box would print to standard error on every restore.
class CQuietUserInterface : public IUserInterface {
public:
    // Answers at once as if OK had been pressed, and prints nothing.
    int MessageBox(HWND, const std::u16string&, const Caption&, UINT) override { return IDOK; }
    std::unique_ptr<IDialog> CreateModeless(int, HWND) override { return nullptr; }
    // Reports a cancelled dialog without calling either callback.
    int RunModal(int, HWND, const std::function<void(IDialog&)>&, const std::function<void(IDialog&, int)>&) override {
        return IDCANCEL;
    }
    void DebugOutput(const std::u16string&) override {}
};

void BM_RestoreIntoTheScene(benchmark::State& state) {
    const std::u16string strPath = Folder().Path("restore.txt");
    // Each size overwrites the same file before its own timing starts.
    WriteConnectionFile(MakeWires(static_cast<int>(state.range(0))), {}, strPath, false);
    SetUserInterface(std::make_shared<CQuietUserInterface>());
    for (auto _ : state) {
        state.PauseTiming();
        // Engine and manager are new on each pass, so no wires from an earlier restore are in the
        // scene. Only ReadConnectionFile runs with the timer on.
        ComPtr<IVrmlEngine> pEngine = CreateVrmlEngine();
        auto pManage = std::make_unique<CConnectionManage>();
        pManage->Init(pEngine.Get(), nullptr, true, 30);
        state.ResumeTiming();
        pManage->ReadConnectionFile(strPath);
        state.PauseTiming();
        if (pManage->listLine.size() != static_cast<std::size_t>(state.range(0))) state.SkipWithError("wires lost");
        // The manager is released before the engine it was initialized with, both outside the
        // timing.
        pManage.reset();
        pEngine.Reset();
        state.ResumeTiming();
    }
    // Takes the quiet interface out again, so it doesn't outlast this benchmark.
    SetUserInterface(nullptr);
}
// Ten times the wires: a restore that grows linearly takes about ten times as long, and a larger
// ratio shows steeper growth.
BENCHMARK(BM_RestoreIntoTheScene)->Arg(1000)->Arg(N_WIRES)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
