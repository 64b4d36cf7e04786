// Loading a schematic and checking a correct wiring of it, at growing sizes: both should grow
// no faster than n log n while nets stay small. Reading the file raw and as lines shows what the
// load costs beyond the reading.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "circuit/SchematicHost.h"
#include "circuit/WiringValidator.h"
#include "platform/com/Bstr.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"

namespace {

namespace fs = std::filesystem;

// A ring of nElements two-pin elements: pin 2 of each element joins pin 1 of the next. Every pin
// has a line of its own, and a junction on the first pin's line reaches the other one. Every
// fourth element has interchangeable pins.
void WriteRingSchematic(const fs::path& path, int nElements) {
    std::ofstream out(path, std::ios::binary);
    auto line = [&out](const std::string& s) { out << s << "\r\n"; };
    auto pinId = [](int e, int p) { return 2 * e + p; };  // e from 0, p 1 or 2
    const int nJunctionBase = 2 * nElements + 10;

    line("////bench schematic");
    line("<TouchPointArray_Begin>");
    for (int e = 0; e < nElements; ++e) {
        for (int p = 1; p <= 2; ++p) {
            line("This : " + std::to_string(pinId(e, p)));
            line("PConnectLine : " + std::to_string(pinId(e, p)));
            line("PConnectObject : " + std::to_string(e + 1));
            line("NConnectObjectType : 2");
        }
    }
    // Net k joins pin 2 of element k and pin 1 of element k + 1; the last net closes the ring
    // from pin 1 of the first element, which comes first in element order.
    for (int k = 0; k < nElements; ++k) {
        const bool bLast = k == nElements - 1;
        line("This : " + std::to_string(nJunctionBase + k));
        line("PConnectLine : " + std::to_string(bLast ? pinId(0, 1) : pinId(k, 2)));
        line("PConnectObject : " + std::to_string(bLast ? pinId(k, 2) : pinId(k + 1, 1)));
        line("NConnectObjectType : 1");
    }
    line("<TouchPointArray_End>");
    line("<ElectricLineArray_Begin>");
    for (int e = 0; e < nElements; ++e) {
        for (int p = 1; p <= 2; ++p) {
            std::string points = std::to_string(pinId(e, p));
            if (p == 2 && e < nElements - 1) points += "," + std::to_string(nJunctionBase + e);
            if (p == 1 && e == 0) points += "," + std::to_string(nJunctionBase + nElements - 1);
            line("This : " + std::to_string(pinId(e, p)));
            line("PointArray : (" + points + ")");
        }
    }
    line("<ElectricLineArray_End>");
    line("<ElectricElementArray_Begin>");
    for (int e = 0; e < nElements; ++e) {
        line("This : " + std::to_string(e + 1));
        line("EleName : E" + std::to_string(e + 1));
        line("EleTypeName : Part");
        line("PropertyArray : (false,false,false,false,false)");
        if (e % 4 == 0) line("Equivalent2D : (1,2)");
        line("TPointArrayRelate : (" + std::to_string(pinId(e, 1)) + "," + std::to_string(pinId(e, 2)) + ")");
        line("(1,=,=,=,0,,),true,true,,0");
        line("(2,=,=,=,0,,),true,true,,0");
    }
    line("<ElectricElementArray_End>");
}

// One schematic file per size, written once, in a temp folder removed at exit.
class CBenchFiles {
public:
    ~CBenchFiles() {
        std::error_code ec;
        if (!m_dir.empty()) fs::remove_all(m_dir, ec);
    }
    const fs::path& Folder() {
        if (m_dir.empty()) {
            std::string pattern = (fs::temp_directory_path() / "wb-validator-bench-XXXXXX").string();
            if (char* p = mkdtemp(pattern.data())) m_dir = p;
        }
        return m_dir;
    }
    std::string FileFor(int nElements) {
        std::string name = "ring" + std::to_string(nElements) + ".txt";
        if (m_written.emplace(nElements, true).second) WriteRingSchematic(Folder() / name, nElements);
        return name;
    }

private:
    fs::path m_dir;
    std::map<int, bool> m_written;
};

CBenchFiles g_files;

std::unique_ptr<CSchematicHost> Load(int nElements) {
    auto host = std::make_unique<CSchematicHost>();
    host->bstrCurPath = ComBstr(Utf8ToU16(g_files.Folder().string() + "/"));
    host->strFileName = Utf8ToU16(g_files.FileFor(nElements));
    host->LoadSchematic();
    return host;
}

void BM_LoadSchematic(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    g_files.FileFor(n);
    for (auto _ : state) {
        std::unique_ptr<CSchematicHost> host = Load(n);
        benchmark::DoNotOptimize(host->vecSchematicGroups.data());
        state.PauseTiming();
        if (host->vecSchematicGroups.size() != static_cast<std::size_t>(n)) state.SkipWithError("schematic not loaded");
        host.reset();
        state.ResumeTiming();
    }
    state.SetComplexityN(n);
}

// The same file's bytes read raw into memory, and read as lines of text: what loading costs
// beyond the reading.
void BM_ReadRaw(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::u16string strPath = Utf8ToU16((g_files.Folder() / g_files.FileFor(n)).string());
    for (auto _ : state) {
        std::optional<std::vector<std::uint8_t>> bytes = ReadFileBytes(strPath, FILE_LIMIT_TEXT);
        benchmark::DoNotOptimize(bytes);
        if (!bytes) state.SkipWithError("not read");
    }
}

void BM_ReadTextLines(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::u16string strPath = Utf8ToU16((g_files.Folder() / g_files.FileFor(n)).string());
    for (auto _ : state) {
        std::optional<std::vector<std::u16string>> lines = ReadTextLines(strPath, TextEncoding::Ansi);
        benchmark::DoNotOptimize(lines);
        if (!lines) state.SkipWithError("not read");
    }
}

void BM_Validate(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::unique_ptr<CSchematicHost> host = Load(n);
    if (host->vecSchematicGroups.size() != static_cast<std::size_t>(n)) {
        state.SkipWithError("schematic not loaded");
        return;
    }
    CWiringValidator validator;
    validator.SetInputs(&host->vecSavedElements, &host->vecSchematicGroups, &host->vecElements,
                        &host->vecWireMaterials);
    std::vector<std::u16string> vecError, vecMaterial, vecMissing;
    std::vector<ConnectGroup> vecGroups;
    for (auto _ : state) {
        validator.Validate(host->vecSchematicConnections, vecError, vecMaterial, vecMissing, vecGroups);
        benchmark::DoNotOptimize(vecGroups.data());
    }
    if (vecError.size() != 1 || vecMaterial.size() != 1 || vecMissing.size() != 1)
        state.SkipWithError("the correct wiring was not found correct");
    state.SetComplexityN(n);
}

}  // namespace

BENCHMARK(BM_LoadSchematic)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oNLogN);
BENCHMARK(BM_ReadRaw)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTextLines)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Validate)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oNLogN);

BENCHMARK_MAIN();
