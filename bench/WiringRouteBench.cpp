// One mouse move while a wire of 100 corners is drawn, on the in-process engine: the end follows
// the cursor and the spine is brought up to date from the last corner, not rebuilt. For scale,
// the same move with a full rebuild, and the pick alone.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/vrml/VrmlEngine.h"
#include "platform/vrml/VrmlTestHooks.h"
#include "platform/win/UserInterface.h"
#include "wiring/ConnectionManage.h"

namespace {

constexpr const char* kBoard = R"(#VRML V2.0 utf8
PROTO _part_ [ exposedField SFString _object_name_ "" exposedField SFVec3f translation 0 0 0
  exposedField MFNode children [] ] { Transform { translation IS translation children IS children } }
DEF Board _part_ { _object_name_ "board$sceneProp" translation 0 0 0.02
  children [ Shape { geometry Box { size 4 3 0.2 } } ] }
DEF Node2 _part_ { _object_name_ "R1@@0" children [
  DEF R1_1 _part_ { _object_name_ "R1_1@oprate" translation -1.6 1.2 0.15
    children [ Shape { geometry Box { size 0.06 0.06 0.06 } } ] } ] }
)";

struct CPixel {
    LONG x = 0, y = 0;
};

CPixel PixelOf(IVrmlEngine* pEngine, float fX, float fY, float fZ) {
    const float afWorld[3] = {fX, fY, fZ};
    CPixel pixel;
    VrmlTestProjectPoint(pEngine, afWorld, &pixel.x, &pixel.y);
    return pixel;
}

// The board seen from the home view, and a wire of a thin cable core from R1_1 with 100
// right-angle corners in a staircase over the board, its end moving.
struct CSession {
    ComPtr<IVrmlEngine> pEngine = CreateVrmlEngine();
    std::unique_ptr<CConnectionManage> pManager = std::make_unique<CConnectionManage>();
    CPixel aEnd[2];

    CSession() {
        VrmlTestLoadScene(pEngine, kBoard);
        ComVariant varViewpoint, varBind, varEye;
        pEngine->GetViewpoint(&varViewpoint);
        ComPtr<IVrmlViewpoint> pViewpoint;
        pEngine->GetViewpointObject(varViewpoint, pViewpoint.ReleaseAndGetAddressOf());
        const float afEye[3] = {0, 0, 4.2f};
        FloatArrayToVariant(&varEye, afEye, 3);
        pViewpoint->SetPosition(varEye);
        pViewpoint->GetBindValue(&varBind);
        pEngine->BindViewpoint(varBind);
        pManager->Init(pEngine, nullptr, true, 30);
        pManager->lineTemplate.fRadius = 0.00625f;

        Move(PixelOf(pEngine, -1.6f, 1.2f, 0.18f));
        pManager->OnMouseDown(1, 2);
        float fX = -1.5f, fY = 1.2f;
        for (int i = 0; i < 100; ++i) {
            (i % 2 ? fY : fX) += i % 2 ? -0.045f : 0.045f;
            Move(PixelOf(pEngine, fX, fY, 0.12f));
            pManager->OnMouseDown(1, 2);
        }
        // Two nearby cursor positions: the last corner's arc changes but keeps its point count.
        aEnd[0] = PixelOf(pEngine, fX + 0.3f, fY - 0.1f, 0.12f);
        aEnd[1] = PixelOf(pEngine, fX + 0.3f, fY - 0.12f, 0.12f);
        Move(aEnd[0]);
    }
    void Move(const CPixel& pixel) { pManager->OnMouseMove(pixel.x, pixel.y); }
    size_t Corners() const { return pManager->pCurLine ? pManager->pCurLine->vecTrackPos.size() - 2 : 0; }
};

void BM_MouseMoveOnWireOf100Corners(benchmark::State& state) {
    CSession session;
    if (session.Corners() != 100) state.SkipWithError("the wire does not have 100 corners");
    int i = 0;
    for (auto _ : state) session.Move(session.aEnd[++i % 2]);
    state.counters["spine"] = static_cast<double>(
        BuildFullSpine(session.pManager->pCurLine->vecTrackPos, session.pManager->pCurLine->fRadius).size());
}
BENCHMARK(BM_MouseMoveOnWireOf100Corners)->Unit(benchmark::kMicrosecond);

// The end's move and the spine's update alone, without the pick.
void BM_MoveLastPointOnWireOf100Corners(benchmark::State& state) {
    CSession session;
    CConnectionManage& manager = *session.pManager;
    const CPoint3 p3Last = manager.pCurLine->vecTrackPos.back();
    const CPoint3 ap3End[2] = {{p3Last[0], p3Last[1] - 0.02f, 0.12f}, {p3Last[0], p3Last[1], 0.12f}};
    int i = 0;
    for (auto _ : state)
        MoveLastPoint(ap3End[++i % 2], manager.pEngine, manager.pCurNode, manager.pCurLine->vecTrackPos,
                      manager.pCurLine->fRadius);
}
BENCHMARK(BM_MoveLastPointOnWireOf100Corners)->Unit(benchmark::kMicrosecond);

// The same move when the spine has to be rebuilt in full.
void BM_FullRebuildOnWireOf100Corners(benchmark::State& state) {
    CSession session;
    CConnectionManage& manager = *session.pManager;
    const CPoint3 p3Last = manager.pCurLine->vecTrackPos.back();
    const CPoint3 ap3End[2] = {{p3Last[0], p3Last[1] - 0.02f, 0.12f}, {p3Last[0], p3Last[1], 0.12f}};
    int i = 0;
    for (auto _ : state) {
        ResetLineShapeCache();
        MoveLastPoint(ap3End[++i % 2], manager.pEngine, manager.pCurNode, manager.pCurLine->vecTrackPos,
                      manager.pCurLine->fRadius);
    }
}
BENCHMARK(BM_FullRebuildOnWireOf100Corners)->Unit(benchmark::kMicrosecond);

// One change of one spine entry: the engine's own cost of an event on the 500-point spine, of
// which a move on a bent end makes one per arc point of the last corner and one for the end.
void BM_OneSpineEntryOnWireOf100Corners(benchmark::State& state) {
    CSession session;
    CConnectionManage& manager = *session.pManager;
    ComPtr<IVrmlMFVec3f> pSpine;
    ComPtr<IVrmlFieldCollection> pFields;
    ComPtr<IVrmlField> pField;
    manager.pCurNode->GetFields(pFields.ReleaseAndGetAddressOf());
    pFields->Item(ComVariant(u"spine"), pField.ReleaseAndGetAddressOf());
    pField.As(&pSpine);
    LONG nCount = 0;
    pSpine->Count(&nCount);
    const float afPoints[2][3] = {{1, 1, 0.12f}, {1, 1.01f, 0.12f}};
    ComVariant avarPoints[2];
    FloatArrayToVariant(&avarPoints[0], afPoints[0], 3);
    FloatArrayToVariant(&avarPoints[1], afPoints[1], 3);
    int i = 0;
    for (auto _ : state) pSpine->Set1Value(nCount - 1, avarPoints[++i % 2]);
}
BENCHMARK(BM_OneSpineEntryOnWireOf100Corners)->Unit(benchmark::kMicrosecond);

// The engine's pick at the end, over the board and the wire's tube.
void BM_PickOverWireOf100Corners(benchmark::State& state) {
    CSession session;
    CConnectionManage& manager = *session.pManager;
    for (auto _ : state)
        PickLineTarget(manager.pEngine, session.aEnd[0].x, session.aEnd[0].y, manager.p3PickPos, manager.strPickName,
                       manager.pPickNode, manager.pPickHits);
}
BENCHMARK(BM_PickOverWireOf100Corners)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
