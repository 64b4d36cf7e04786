// Saving and restoring an assembly of 1,000 devices and 2,000 weld points on the in-process
// engine. The restore should be bound by the engine's model loading: the same file read by an
// object without an engine (the file and the line parsers alone) is the comparison.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "assembly/AssembleObj.h"
#include "platform/com/Components.h"
#include "platform/components/ComponentInterfaces.h"
#include "platform/vrml/VrmlEngine.h"
#include "platform/vrml/VrmlTestHooks.h"

namespace {

namespace fs = std::filesystem;

constexpr int kDevices = 1000;
constexpr int kWelds = 2000;

// The scene every restore starts from. The weld prototype switches between two spheres, of radius
// 0.02 for choice 0 and 0.015 for choice 1, the values AddWeldPoint writes for front and back. The
// board is 0.22 thick and centred on the origin, so its faces lie at z 0.11 and -0.11.
const char* const kProtos =
    "#VRML V2.0 utf8\n"
    "PROTO _object_site_ [ exposedField SFString _object_name_ \"\" exposedField SFNode _parent_site_ NULL\n"
    "  exposedField MFNode children [] exposedField SFVec3f translation 0 0 0 ]\n"
    "{ Transform { translation IS translation children IS children } }\n"
    "PROTO Part [ exposedField SFString _object_name_ \"\" exposedField SFNode _object_site_ NULL\n"
    "  exposedField SFVec3f translation 0 0 0 exposedField SFRotation rotation 0 0 1 0\n"
    "  exposedField MFNode children [] ]\n"
    "{ Transform { translation IS translation rotation IS rotation children IS children } }\n"
    "PROTO _C0A00BDC-8419-47AF-BB73-1F0B8CE4F4F2 [ exposedField SFString _object_name_ \"\"\n"
    "  exposedField SFNode _object_site_ NULL exposedField SFInt32 whichChoice 0 ]\n"
    "{ Switch { whichChoice IS whichChoice choice [ Shape { geometry Sphere { radius 0.02 } }\n"
    "  Shape { geometry Sphere { radius 0.015 } } ] } }\n"
    "DEF Board Transform { children Shape { geometry Box { size 4 4 0.22 } } }\n";

// One device with two nested parts, R_1 and R_2. These are its terminals, and the restore check
// counts on exactly two per device.
const char* const kModel =
    "#VRML V2.0 utf8\n"
    "DEF Device Part { _object_name_ \"R\" children [\n"
    "  Shape { geometry Box { size 0.2 0.06 0.04 } }\n"
    "  Part { _object_name_ \"R_1\" translation -0.12 0 0.02 children [ Shape { geometry Box { size 0.03 0.03 0.03 } } "
    "] }\n"
    "  Part { _object_name_ \"R_2\" translation 0.12 0 0.02 children [ Shape { geometry Box { size 0.03 0.03 0.03 } } "
    "] }\n"
    "] }\n";

// A folder with the model and one save file per size (n devices, 2n weld points), made once.
struct CBenchFolder {
    CBenchFolder() {
        std::string strPattern = (fs::temp_directory_path() / "wbbench-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so the string must be writable. Without the
        // folder no run can work, hence the abort.
        if (!mkdtemp(strPattern.data())) std::abort();
        dir = strPattern;
        std::ofstream(dir / "resistor.wrl", std::ios::binary) << kModel;
    }
    ~CBenchFolder() {
        // The overload with an error code reports a failed removal without throwing, which a
        // destructor must not do.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::u16string SaveFile(int nDevices) {
        std::string strName = "save" + std::to_string(nDevices) + ".txt";
        // The name carries the size, so a later call with the same size reuses the file. The
        // stream closes at the end of the block, before the path is returned.
        if (!fs::exists(dir / strName)) {
            std::ofstream save(dir / strName, std::ios::binary);
            // Devices fill rows of 40, 0.1 apart in x and 0.15 in y. Device 41 is the second in
            // the second row: x -1.9, y -1.75, TRUE, and one quarter turn.
            for (int i = 0; i < nDevices; ++i)
                save << "Device:R" << i << ";" << (i % 40) * 0.1 - 2 << ";" << (i / 40) * 0.15 - 1.9 << ";0.12;"
                     << (i % 3 ? "TRUE" : "FALSE") << ";resistor.wrl;" << i % 4 << ";\r\n";
            // Two weld points per device, named after its terminals: i = 5 gives R2_2 at x -1.6, y
            // -2. Odd ones get the height 0.12, even ones -0.0800002.
            for (int i = 0; i < 2 * nDevices; ++i)
                save << "Schweisspunkt:R" << i / 2 << "_" << i % 2 + 1 << ";" << (i % 50) * 0.08 - 2 << ";"
                     << (i / 50) * 0.1 - 2 << ";" << (i % 2 ? "0.12" : "-0.0800002") << ";\r\n";
        }
        return Utf8ToU16((dir / strName).string());
    }
    std::u16string U16(const char* pszName) const { return Utf8ToU16((dir / pszName).string()); }
    std::u16string ModelFolder() const { return Utf8ToU16(dir.string()); }
    fs::path dir;
};

CBenchFolder& Folder() {
    // Made on first use and destroyed at normal exit, which removes the folder and its files.
    static CBenchFolder folder;
    return folder;
}

struct CRestored {
    CRestored() {
        // The prototypes must be in the scene before a load creates devices and weld points from
        // them.
        VrmlTestLoadScene(pEngine, kProtos);
        obj->Init(pEngine, nullptr, 30);
        obj->SetModelPath(Folder().ModelFolder());
    }
    // Declared before obj, so the engine exists when the constructor body runs and this reference
    // outlives the object.
    ComPtr<IVrmlEngine> pEngine = CreateVrmlEngine();
    std::unique_ptr<CAssembleObj> obj = std::make_unique<CAssembleObj>();
};

void RegisterOnce() {
    // The initializer of a static local runs once, so further calls register nothing.
    static bool bDone = [] {
        RegisterOutsideComponents();
        return true;
    }();
    (void)bDone;
}

// The full assembly restored once and kept for the save runs.
CRestored& FullScene() {
    // Held by a plain pointer and never deleted, so the scene stays alive for repeated runs of the
    // save benchmark.
    static CRestored* pScene = [] {
        RegisterOnce();
        auto* p = new CRestored();
        p->pEngine->SetRedraw(0);
        p->obj->LoadAssemble(Folder().SaveFile(kDevices));
        p->pEngine->SetRedraw(1);
        return p;
    }();
    return *pScene;
}

void BM_SaveAssemble(benchmark::State& state) {
    // Fetched before the loop, so the restore it may trigger is not part of the measured time.
    CRestored& scene = FullScene();
    // A device record can exist without a model, so the first one's node is checked as well.
    if (scene.obj->vecDevices.empty() || !scene.obj->vecDevices[0].pNode) state.SkipWithError("restore failed");
    for (auto _ : state) scene.obj->SaveAssemble(Folder().U16("again.txt"));
    state.counters["devices"] = static_cast<double>(scene.obj->vecDevices.size());
    state.counters["welds"] = static_cast<double>(scene.obj->vecWeldPoints.size());
}
BENCHMARK(BM_SaveAssemble)->Unit(benchmark::kMillisecond);

// n devices and 2n weld points into a fresh scene, with drawing suspended as the control's
// restore does it.
void BM_RestoreAssemble(benchmark::State& state) {
    RegisterOnce();
    const int nDevices = static_cast<int>(state.range(0));
    std::u16string strFile = Folder().SaveFile(nDevices);
    for (auto _ : state) {
        state.PauseTiming();
        // Each pass needs an empty scene; building it is kept out of the timing.
        auto pScene = std::make_unique<CRestored>();
        state.ResumeTiming();
        pScene->pEngine->SetRedraw(0);
        pScene->obj->LoadAssemble(strFile);
        pScene->pEngine->SetRedraw(1);
        state.PauseTiming();
        // Two terminals per device must have sensors: 100 devices give 200. Fewer would mean that
        // models failed to load and the time is not that of a full restore.
        if (pScene->obj->vecTerminalSensors.size() != 2u * static_cast<unsigned>(nDevices))
            state.SkipWithError("restore incomplete");
        // Tearing the scene down happens while the timer is stopped.
        pScene.reset();
        state.ResumeTiming();
    }
}
// The fixed iteration counts stop the library from repeating these long runs until its own minimum
// time is reached.
BENCHMARK(BM_RestoreAssemble)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_RestoreAssemble)->Arg(kDevices)->Unit(benchmark::kMillisecond)->Iterations(1);

// The file and the parsers alone: no engine, so no model is loaded and no weld model made.
void BM_ReadAssembleFileOnly(benchmark::State& state) {
    CAssembleObj obj;
    // The same file as the largest restore reads, so the difference between the two times is the
    // cost of the scene work.
    std::u16string strFile = Folder().SaveFile(kDevices);
    for (auto _ : state) {
        obj.LoadAssemble(strFile);
        benchmark::DoNotOptimize(obj.vecWeldPoints.data());
    }
    state.counters["devices"] = static_cast<double>(obj.vecDevices.size());
    state.counters["welds"] = static_cast<double>(obj.vecWeldPoints.size());
}
BENCHMARK(BM_ReadAssembleFileOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
