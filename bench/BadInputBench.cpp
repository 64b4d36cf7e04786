// Bad input that once cost time or memory without bound: a schematic of one net of 3,000 (and
// 10,000) pins, which would require 4.5 (50) million connections, is refused as a damaged file
// before any is made. peak_rss_MB is the process's peak resident memory after the run (the
// refusals run first, in a process of their own).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "circuit/SchematicHost.h"
#include "platform/com/Bstr.h"
#include "platform/win/RecordingUserInterface.h"

namespace {

namespace fs = std::filesystem;

// Element i has one pin on line i; a junction on line i meets line i + 1, so all pins form one net.
void WriteOneNetSchematic(const fs::path& path, int nPins) {
    std::ofstream out(path, std::ios::binary);
    auto line = [&out](const std::string& s) { out << s << "\r\n"; };
    const int nJunctionBase = 10 * nPins;
    line("<TouchPointArray_Begin>");
    for (int i = 1; i <= nPins; ++i) {
        line("This : " + std::to_string(i));
        line("PConnectLine : " + std::to_string(i));
        line("PConnectObject : " + std::to_string(i));
        line("NConnectObjectType : 2");
        if (i == nPins) continue;
        line("This : " + std::to_string(nJunctionBase + i));
        line("PConnectLine : " + std::to_string(i));
        line("PConnectObject : " + std::to_string(i + 1));
        line("NConnectObjectType : 1");
    }
    line("<TouchPointArray_End>");
    line("<ElectricLineArray_Begin>");
    for (int i = 1; i <= nPins; ++i) {
        line("This : " + std::to_string(i));
        line("PointArray : (" + std::to_string(i) + (i < nPins ? "," + std::to_string(nJunctionBase + i) : "") + ")");
    }
    line("<ElectricLineArray_End>");
    line("<ElectricElementArray_Begin>");
    for (int i = 1; i <= nPins; ++i) {
        line("This : " + std::to_string(i));
        line("EleName : P" + std::to_string(i));
        line("TPointArrayRelate : (" + std::to_string(i) + ")");
        line("(1,=,=,=,0,,),true,true,,0");
    }
    line("<ElectricElementArray_End>");
}

class CBenchFolder {
public:
    CBenchFolder() {
        std::string pattern = (fs::temp_directory_path() / "wb-badinput-bench-XXXXXX").string();
        if (char* p = mkdtemp(pattern.data())) m_dir = p;
    }
    ~CBenchFolder() {
        std::error_code ec;
        if (!m_dir.empty()) fs::remove_all(m_dir, ec);
    }
    std::string FileFor(int nPins) {
        std::string name = "net" + std::to_string(nPins) + ".txt";
        if (m_written.emplace(nPins, true).second) WriteOneNetSchematic(m_dir / name, nPins);
        return name;
    }
    const fs::path& Folder() const { return m_dir; }

private:
    fs::path m_dir;
    std::map<int, bool> m_written;
};

CBenchFolder g_folder;

double PeakRssMegabytes() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_RefuseOneLargeNet(benchmark::State& state) {
    const int nPins = static_cast<int>(state.range(0));
    const std::string strName = g_folder.FileFor(nPins);
    CRecordingUiScope ui;
    for (auto _ : state) {
        CSchematicHost host;
        host.bstrCurPath = ComBstr(Utf8ToU16(g_folder.Folder().string() + "/"));
        host.strFileName = Utf8ToU16(strName);
        ui->vecBoxes.clear();
        host.LoadSchematic();
        benchmark::DoNotOptimize(host.vecSchematicConnections.data());
        if (ui->vecBoxes.size() != 1 || !host.vecSchematicConnections.empty()) state.SkipWithError("not refused");
    }
    state.counters["required_M"] = static_cast<double>(nPins) * (nPins - 1) / 2 / 1e6;
    state.counters["peak_rss_MB"] = PeakRssMegabytes();
}

}  // namespace

BENCHMARK(BM_RefuseOneLargeNet)->Arg(3000)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
