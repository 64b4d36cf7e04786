// One probe drag of a digital multimeter over a board of 200 components: the engine's sensor
// event, the probe vector, the control's contact callback with its ray pick, the host message,
// the canned reading and the five display writes.
//   ContactChanges: every drag goes to the other of two terminals (a new contact each time).
//   DragWithoutMeter: the same drag with the multimeter gone: what the engine's sensor drive
//   costs by itself.
//   OnOneTerminal: the probe stays on one terminal. Every second drag the callback finds the
//   contact it already has and answers false, so the multimeter runs its own ray pick as well
//   (which finds no marked terminal and drops the contact, so the next drag tells it again).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "control/CannedReadings.h"
#include "control/ProbeContacts.h"
#include "control/WirebayMain.h"
#include "instruments/Multimeter.h"
#include "platform/components/ComponentInterfaces.h"
#include "platform/vrml/VrmlEngine.h"
#include "platform/vrml/VrmlTestHooks.h"
#include "platform/win/Window.h"

namespace {

constexpr int kColumns = 20;
constexpr int kRows = 10;

float ColumnX(int c) { return -2.85f + 0.3f * static_cast<float>(c); }
float RowY(int r) { return -1.8f + 0.4f * static_cast<float>(r); }

// A board with 200 two-pin components named as placed devices are.
std::string BoardText() {
    std::string strText =
        "#VRML V2.0 utf8\n"
        "PROTO B_Part [ exposedField SFString _object_name_ \"\" exposedField SFVec3f translation 0 0 0 "
        "exposedField MFNode children [] ] { Transform { translation IS translation children IS children } }\n"
        "B_Part { _object_name_ \"board$sceneProp\" children [ Shape { geometry Box { size 6 4 0.2 } } ] }\n";
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            strText += "B_Part { _object_name_ \"R";
            strText += std::to_string(r * kColumns + c + 1);
            strText += "@@0\" translation ";
            strText += std::to_string(ColumnX(c));
            strText += " ";
            strText += std::to_string(RowY(r));
            strText +=
                " 0 children [\n"
                "  Transform { translation 0 0 0.125 children Shape { geometry Box { size 0.1 0.1 0.05 } } }\n"
                "  B_Part { _object_name_ \"R_1\" translation -0.08 0 0.15 children Shape { geometry Box { size "
                "0.06 0.06 0.1 } } }\n"
                "  B_Part { _object_name_ \"R_2\" translation 0.08 0 0.15 children Shape { geometry Box { size "
                "0.06 0.06 0.1 } } }\n"
                "] }\n";
        }
    }
    return strText;
}

std::u16string MeterModelPath() {
    std::filesystem::path path = std::filesystem::path(__FILE__).parent_path().parent_path() / "tests" / "data" /
                                 "instruments" / "multimeter.wrl";
    return Utf8ToU16(path.string());
}

// The engine, the control with a host window, and a multimeter given the control's callbacks.
struct CProbeBench {
    CProbeBench() {
        RegisterOutsideComponents();
        VrmlTestSetViewport(pEngine, 800, 600);
        VrmlTestLoadScene(pEngine, BoardText());
        pControl->hHostWnd = host.Handle();
        pControl->put_PageID(ComBstr(u"564"));
        pMeter->Load(MeterModelPath(), pEngine);
        pMeter->pfnMeasure = MeasureMultimeter;
        pMeter->pfnRedProbe = MultimeterRedProbeContact;
        pMeter->pfnBlackProbe = MultimeterBlackProbeContact;
        ComPtr<IVrmlNodeCollection> pNamed;
        pEngine->GetNamedNodes(pNamed.ReleaseAndGetAddressOf());
        pNamed->Item(ComVariant(u"MM_RedProbe"), pRedProbe.ReleaseAndGetAddressOf());
    }
    ~CProbeBench() { pMeter->RemoveFromScene(); }

    // A drag onto pin 1 or 2 of the component in column c, row r (the ray is raised by 0.03).
    void Drag(int c, int r, int nPin) {
        const float x = ColumnX(c) + (nPin == 1 ? -0.08f : 0.08f), y = RowY(r) - PROBE_UP_OFFSET;
        const float afFrom[3] = {x + 0.1f, y, 0.15f}, afTo[3] = {x, y, 0.15f};
        VrmlTestDragPlaneSensor(pEngine, pRedProbe, afFrom, afTo);
    }

    ComPtr<IVrmlEngine> pEngine = CreateVrmlEngine();
    std::unique_ptr<CWirebayMain> pControl = std::make_unique<CWirebayMain>();
    int nShown = 0;
    CHostWindow host{[this](HWND, UINT, WPARAM, LPARAM) -> LRESULT {
        ++nShown;
        return 0;
    }};
    ComPtr<CMultimeter> pMeter = MakeCom<CMultimeter>();
    ComPtr<IVrmlNode> pRedProbe;
};

void ContactChanges(benchmark::State& state) {
    CProbeBench bench;
    int nPin = 1;
    for (auto _ : state) {
        bench.Drag(kColumns / 2, kRows / 2, nPin);
        nPin = 3 - nPin;
    }
    if (bench.pMeter->strRedPoint.empty() || bench.nShown == 0) state.SkipWithError("the probe found no terminal");
    state.counters["shown"] = static_cast<double>(bench.nShown);
}
BENCHMARK(ContactChanges)->Unit(benchmark::kMicrosecond);

void OnOneTerminal(benchmark::State& state) {
    CProbeBench bench;
    for (auto _ : state) bench.Drag(kColumns / 2, kRows / 2, 1);
    if (bench.nShown == 0) state.SkipWithError("the probe found no terminal");
    state.counters["shown"] = static_cast<double>(bench.nShown);
}
BENCHMARK(OnOneTerminal)->Unit(benchmark::kMicrosecond);

void DragWithoutMeter(benchmark::State& state) {
    CProbeBench bench;
    bench.pMeter->RemoveFromScene();
    int nPin = 1;
    for (auto _ : state) {
        bench.Drag(kColumns / 2, kRows / 2, nPin);
        nPin = 3 - nPin;
    }
    if (bench.nShown != 0) state.SkipWithError("the removed multimeter still listened");
}
BENCHMARK(DragWithoutMeter)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
