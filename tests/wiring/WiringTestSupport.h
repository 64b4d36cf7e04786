// Shared helpers of the wiring tests: the fixture board in a real engine seen from the home view,
// a connection manager on it, pixels of world points, and readers of line nodes.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/Com.h"
#include "platform/vrml/VrmlEngine.h"
#include "platform/vrml/VrmlTestHooks.h"
#include "platform/win/RecordingUserInterface.h"
#include "scene/VrmlFieldHelper.h"
#include "tests/scene/SceneTestSupport.h"
#include "wiring/ConnectionManage.h"

inline std::string WiringData(const std::string& strName) {
    std::ifstream in(std::string(WB_TEST_DATA) + "/wiring/" + strName, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The start-up view: the eye at (0, 0, 4.2) looking at the board.
inline void HomeView(IVrmlEngine* pEngine) {
    ComVariant varViewpoint;
    ASSERT_EQ(pEngine->GetViewpoint(&varViewpoint), S_OK);
    ComPtr<IVrmlViewpoint> pViewpoint;
    ASSERT_EQ(pEngine->GetViewpointObject(varViewpoint, pViewpoint.ReleaseAndGetAddressOf()), S_OK);
    const float afEye[3] = {0, 0, 4.2f};
    ComVariant varEye;
    ASSERT_EQ(FloatArrayToVariant(&varEye, afEye, 3), 0);
    ASSERT_EQ(pViewpoint->SetPosition(varEye), S_OK);
    ComVariant varBind;
    ASSERT_EQ(pViewpoint->GetBindValue(&varBind), S_OK);
    ASSERT_EQ(pEngine->BindViewpoint(varBind), S_OK);
}

inline ComPtr<IVrmlNode> RootNode(IVrmlEngine* pEngine, const std::u16string& strName) {
    ComPtr<IVrmlNodeCollection> pRoot;
    ComPtr<IVrmlNode> pNode;
    if (SUCCEEDED(pEngine->GetRootNodes(pRoot.ReleaseAndGetAddressOf())) && pRoot)
        pRoot->Item(ComVariant(strName), pNode.ReleaseAndGetAddressOf());
    return pNode;
}

// The points of an MFVec3f or MFVec2f field (two-float entries get z 0).
inline std::vector<CPoint3> PointsOf(IVrmlNode* pNode, const char16_t* pszField, int nSize = 3) {
    std::vector<CPoint3> vecPoints;
    ComPtr<IVrmlField> pField = g_FieldHelper.GetField(pNode, pszField);
    auto pList = pField.As<IVrmlMultiValue>();
    LONG nCount = 0;
    if (!pList || FAILED(pList->Count(&nCount))) return vecPoints;
    for (LONG i = 0; i < nCount; ++i) {
        ComVariant varPoint;
        CPoint3 p{};
        if (SUCCEEDED(pList->Item(i, &varPoint))) VariantArrayToFloats(&varPoint, p.data(), nSize);
        vecPoints.push_back(p);
    }
    return vecPoints;
}
inline std::vector<CPoint3> SpineOf(IVrmlNode* pNode) { return PointsOf(pNode, u"spine"); }
inline std::vector<CPoint3> ScaleOf(IVrmlNode* pNode) { return PointsOf(pNode, u"scale", 2); }

inline CPoint3 ColorOf(IVrmlNode* pNode) {
    CPoint3 p3Color{-1, -1, -1};
    ComPtr<IVrmlField> pField = g_FieldHelper.GetField(pNode, u"col");
    if (auto pColor = pField.As<IVrmlSFColor>()) {
        pColor->GetRed(&p3Color[0]);
        pColor->GetGreen(&p3Color[1]);
        pColor->GetBlue(&p3Color[2]);
    }
    return p3Color;
}

// Node i of an MFNode field; empty past the end.

inline void ExpectPointNear(const CPoint3& a, const CPoint3& b, double dTolerance) {
    EXPECT_NEAR(a[0], b[0], dTolerance);
    EXPECT_NEAR(a[1], b[1], dTolerance);
    EXPECT_NEAR(a[2], b[2], dTolerance);
}

// The fixture board in a fresh engine, seen from the home view, with a manager initialised on
// it in the assembly mode, a host window and a recording user interface.
class CWiringBoard : public ::testing::Test {
protected:
    void SetUp() override { Load(WiringData("board.wrl")); }

    void Load(const std::string& strScene, int nMode = 30, bool bChinese = true) {
        ResetLineShapeCache();
        pEngine = CreateVrmlEngine();
        ASSERT_EQ(VrmlTestLoadScene(pEngine, strScene), S_OK);
        HomeView(pEngine);
        pManager = std::make_unique<CConnectionManage>();
        pManager->Init(pEngine, window.Handle(), bChinese, nMode);
    }

    // The pixel at which a world point is seen.
    void PixelOf(float fX, float fY, float fZ, int* px, int* py) {
        const float afWorld[3] = {fX, fY, fZ};
        LONG x = 0, y = 0;
        ASSERT_TRUE(VrmlTestProjectPoint(pEngine, afWorld, &x, &y));
        *px = x;
        *py = y;
    }
    // Moves the cursor over a point of the board's front face (or any world point).
    void MoveOver(float fX, float fY, float fZ = 0.12f) {
        int x = 0, y = 0;
        PixelOf(fX, fY, fZ, &x, &y);
        pManager->OnMouseMove(x, y);
    }
    void MoveThroughOver(float fX, float fY, float fZ = 0.12f) {
        int x = 0, y = 0;
        PixelOf(fX, fY, fZ, &x, &y);
        pManager->OnMouseMoveThroughBoard(x, y);
    }
    // A click as the control forwards it: only over a named object.
    void Click(short nButton, short nShift) { pManager->OnMouseDown(nButton, nShift); }

    const std::vector<CPoint3>& CurrentTrack() const { return pManager->pCurLine->vecTrackPos; }

    CHostWindow window{[](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; }};
    CRecordingUiScope ui;
    ComPtr<IVrmlEngine> pEngine;
    std::unique_ptr<CConnectionManage> pManager;
};
