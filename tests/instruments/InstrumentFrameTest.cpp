// What the three instruments share: COM identity, model files by their first bytes, loading
// into the real engine in the three forms, bad models, and leaving the scene with no advice.
#include "tests/instruments/InstrumentTestSupport.h"

namespace {

// One row per class: how to make one, load it, and what its load says and names.
struct CClassRow {
    const char* pszName;
    // Makes a new instrument on each call, handed out as the base class so that one loop can treat
    // all the classes alike.
    std::function<ComPtr<CInstrument>()> fnMake;
    // Hides the differing Load signatures. The cast inside goes down from CInstrument without a
    // check, so an instrument may only be passed to the fnLoad of the row that made it.
    std::function<int(CInstrument*, const std::u16string&, IVrmlEngine*)> fnLoad;
    std::string strFixture;
    // The message expected for each point at which a load can stop. Some texts are equal within a
    // row, as strNoRoot and strNoAdd are for both multimeters, so there the text alone does not
    // tell which step failed.
    std::u16string strNoEngine, strNoFile, strNoCount, strNoRoot, strNoAdd, strNoItem;
    // The start of each top node's name; the node's index from 0 follows, as in MultimeterNode0.
    // Two rows share MeterNode_, and some tests below depend on that.
    std::u16string strNodePattern;
    // Each advice also holds one reference to the instrument, so after a good load the reference
    // count is this number plus the owner's one.
    size_t nAdvised;  // advice a good load leaves
};

// Built on the first call and kept, so references to its rows stay valid. The order matters, as
// later tests pick rows by index: 0 is the digital multimeter, 1 the pointer multimeter, 2 the
// oscilloscope.
const std::vector<CClassRow>& ClassRows() {
    static const std::vector<CClassRow> rows = {
        {"CMultimeter", [] { return ComPtr<CInstrument>(MakeCom<CMultimeter>()); },
         [](CInstrument* p, const std::u16string& s, IVrmlEngine* e) {
             return static_cast<CMultimeter*>(p)->Load(s, e);
         },
         "multimeter.wrl", u"传入的引擎出错！", u"文件路径出错！", u"载入万能表失败，因为获取节点数失败！",
         u"载入万能表失败，因为获取根节点失败！", u"载入万能表失败，因为获取根节点失败！",
         u"载入万能表失败，因为获取单个节点失败！", u"MultimeterNode", 4},
        {"CPointerMultimeter", [] { return ComPtr<CInstrument>(MakeCom<CPointerMultimeter>()); },
         [](CInstrument* p, const std::u16string& s, IVrmlEngine* e) {
             // Both multimeters load through CMultimeter; what differs between their rows is the
             // model, the texts, the node names and the number of advices.
             return static_cast<CMultimeter*>(p)->Load(s, e);
         },
         "pointer_multimeter.wrl", u"传入的引擎出错！", u"文件路径出错！", u"载入指针万能表失败，因为获取节点数失败！",
         u"载入指针万能表失败，因为获取根节点失败！", u"载入指针万能表失败，因为获取根节点失败！",
         u"载入指针万能表失败，因为获取单个节点失败！", u"MeterNode_", 2},
        {"COscilloscope", [] { return ComPtr<CInstrument>(MakeCom<COscilloscope>()); },
         [](CInstrument* p, const std::u16string& s, IVrmlEngine* e) {
             // Two numbers come before the path here, which the multimeters' Load does not take.
             // They are the same in every load of this test file.
             return static_cast<COscilloscope*>(p)->Load(400, 300, s, e);
         },
         "oscilloscope.wrl", u"传入的场景或引擎出错!", u"示波器路径出错！", u"载入万能表失败，因为获取节点数失败！",
         u"载入万能表失败，因为获取根节点失败！", u"载入万能表失败，因为添加到根节点失败！",
         u"载入万能表失败，因为获取单个节点失败！", u"MeterNode_", 4},
    };
    return rows;
}

// Parses the fixture in an engine of its own, so the scene under test is not touched. The result
// is -1 if the text gives no node array, and a loop up to it then does not run at all.
LONG TopNodeCount(const std::string& strFixture) {
    ComPtr<IVrmlEngine> pScratch = CreateVrmlEngine();
    ComPtr<IVrmlNodeArray> pNodes = NodesFromText(pScratch, FixtureText(strFixture));
    LONG nCount = -1;
    if (pNodes) pNodes->Count(&nCount);
    return nCount;
}

class InstrumentFrameTest : public InstrumentTestBase {};

TEST_F(InstrumentFrameTest, EachClassAnswersTheEventCallbackAndIUnknownOnly) {
    for (const auto& row : ClassRows()) {
        SCOPED_TRACE(row.pszName);
        const LONG nLiveBefore = ComLiveObjectCount();
        // Detach hands over the reference without releasing it, so the test counts by hand and no
        // smart pointer releases the object a second time at the end.
        CInstrument* p = row.fnMake().Detach();
        EXPECT_EQ(p->RefCount(), 1u);

        // A value other than null, so that the check after the refused query proves that the
        // pointer was cleared and not just left alone.
        void* pOut = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(p->QueryInterface(IDispatch::iid, &pOut), E_NOINTERFACE);
        EXPECT_EQ(pOut, nullptr);
        EXPECT_EQ(p->QueryInterface(IUnknown::iid, &pOut), S_OK);
        EXPECT_EQ(pOut, static_cast<IUnknown*>(p));
        EXPECT_EQ(p->RefCount(), 2u);
        EXPECT_EQ(p->QueryInterface(IVRMLEventCallback::iid, &pOut), S_OK);
        EXPECT_EQ(pOut, static_cast<IVRMLEventCallback*>(p));
        // One reference from the making, one from each of the two successful queries and this one
        // make 4; the four releases that follow give them all back.
        EXPECT_EQ(p->AddRef(), 4u);
        EXPECT_EQ(p->Release(), 3u);
        EXPECT_EQ(p->Release(), 2u);
        EXPECT_EQ(p->Release(), 1u);
        // The last reference destroys it.
        EXPECT_EQ(p->Release(), 0u);
        // A count of 0 would not by itself show that the object was destroyed; the number of live
        // objects does.
        EXPECT_EQ(ComLiveObjectCount(), nLiveBefore);
    }
    EXPECT_TRUE(ui->vecBoxes.empty());
}

TEST_F(InstrumentFrameTest, ModelFilesAreToldApartByTheirFirstBytes) {
    std::vector<std::uint8_t> vecGzip = Gzip("#VRML V2.0 utf8\nGroup {}\n");
    std::vector<std::uint8_t> vecNamedGzip = vecGzip;  // a header that records a file name
    // In a gzip header byte 3 holds the flags, and 0x08 says that a file name ended by a zero byte
    // follows the 10 fixed bytes. The result is still valid gzip, but the type check looks for a
    // header without flags and does not take it as such.
    vecNamedGzip[3] = 0x08;
    vecNamedGzip.insert(vecNamedGzip.begin() + 10, {'m', '.', 'w', 'r', 'l', 0});
    // MODELFILE_ENCRYPTED is what remains when neither known beginning matches, so an empty file
    // and plain text get it too. The four characters "#VRM" are enough for MODELFILE_VRML, but
    // they must match in case and have no line break among them.
    const struct {
        const char* pszName;
        std::vector<std::uint8_t> vecBytes;
        int nType;
    } cases[] = {
        {"vrml.wrl", TextBytes("#VRML V2.0 utf8\nGroup {}\n"), MODELFILE_VRML},
        {"bare-header.wrl", TextBytes("#VRM"), MODELFILE_VRML},
        {"gzip.wrl", vecGzip, MODELFILE_GZIP},
        {"named-gzip.wrl", vecNamedGzip, MODELFILE_ENCRYPTED},
        {"enciphered.wrl", Encipher("#VRML V2.0 utf8\nGroup {}\n"), MODELFILE_ENCRYPTED},
        {"empty.wrl", {}, MODELFILE_ENCRYPTED},
        {"short-line.wrl", TextBytes("#V\nRML V2.0\n"), MODELFILE_ENCRYPTED},
        {"lower-case.wrl", TextBytes("#vrml V2.0 utf8\n"), MODELFILE_ENCRYPTED},
        {"text.txt", TextBytes("hello"), MODELFILE_ENCRYPTED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        WriteBytes(folder.Path(c.pszName), c.vecBytes);
        EXPECT_EQ(CInstrument::GetModelFileType(folder.U16(c.pszName)), c.nType);
    }
    // MODELFILE_NONE is for a path that gives no file at all; the empty file above exists and so
    // is not in this group.
    EXPECT_EQ(CInstrument::GetModelFileType(folder.U16("missing.wrl")), MODELFILE_NONE);
    EXPECT_EQ(CInstrument::GetModelFileType(u""), MODELFILE_NONE);
}

TEST_F(InstrumentFrameTest, EachFormOfEachModelLoadsNamesItsTopNodesAndLeavesNoTrace) {
    for (const auto& row : ClassRows()) {
        for (EModelForm eForm : {EModelForm::Plain, EModelForm::Gzip, EModelForm::Enciphered}) {
            SCOPED_TRACE(std::string(row.pszName) + " " + Describe(eForm));
            std::u16string strPath = PutModel(folder, row.strFixture, eForm);
            ComPtr<CInstrument> p = row.fnMake();
            // An assertion that ends the test, because names, roots and advice can only be
            // compared after a good load.
            ASSERT_EQ(row.fnLoad(p, strPath, pEngine), 0);
            EXPECT_TRUE(ui->vecBoxes.empty()) << (ui->vecBoxes.empty() ? "" : U16ToUtf8(ui->vecBoxes[0].strText));

            // Only vecRoots starts as a copy of BOARD_ROOTS; vecNames starts empty. The model's
            // names are appended to the copy, so the comparison also fixes the order: board nodes
            // first, then the model's nodes in file order.
            std::vector<std::u16string> vecNames, vecRoots = BOARD_ROOTS;
            for (LONG i = 0; i < TopNodeCount(row.strFixture); ++i)
                vecNames.push_back(row.strNodePattern + FormatInt(i));
            vecRoots.insert(vecRoots.end(), vecNames.begin(), vecNames.end());
            EXPECT_EQ(p->vecNodeNames, vecNames);
            EXPECT_EQ(Roots(), vecRoots);
            EXPECT_TRUE(Named(pEngine, vecNames[0]));  // made known to the engine
            EXPECT_EQ(p->AdviceCount(), row.nAdvised);
            EXPECT_EQ(p->RefCount(), 1u + row.nAdvised);  // the engine holds it through its advice
            EXPECT_EQ(p->GetEngine(), pEngine);

            EXPECT_EQ(p->RemoveFromScene(), 0);
            // Removal must undo all that the load did: the nodes, the recorded names, the advice
            // and with it the engine's references. The next form is loaded into the same scene and
            // relies on this.
            EXPECT_EQ(Roots(), BOARD_ROOTS);
            EXPECT_TRUE(p->vecNodeNames.empty());
            EXPECT_EQ(p->AdviceCount(), 0u);
            EXPECT_EQ(p->RefCount(), 1u);
        }
    }
}

TEST_F(InstrumentFrameTest, BadModelsShowTheCountMessageAndLeaveTheSceneAsItWas) {
    std::vector<std::uint8_t> vecDamagedGzip = Gzip(FixtureText("multimeter.wrl"));
    // The first half keeps the gzip header, so the file is still recognised as gzip and fails only
    // when it is unpacked.
    vecDamagedGzip.resize(vecDamagedGzip.size() / 2);
    std::vector<std::uint8_t> vecTampered = Encipher(FixtureText("multimeter.wrl"));
    // One bit is changed and the length and key stay right, so this differs from the case with the
    // other key, where all of the text is enciphered differently.
    vecTampered[40] ^= 0x01;
    // The cases fail at different stages. The first does not begin with "#VRM" and so goes the way
    // of an enciphered file, while the last has a good beginning and fails in the VRML parser.
    const struct {
        const char* pszName;
        std::vector<std::uint8_t> vecBytes;
    } cases[] = {
        {"none-of-the-three", TextBytes("Group { children [] }\n")},
        {"damaged-gzip", vecDamagedGzip},
        {"other-key", Encipher(FixtureText("multimeter.wrl"), SCENE_OTHER_KEY)},
        {"tampered", vecTampered},
        {"broken-vrml", TextBytes("#VRML V2.0 utf8\nGroup { children [\n")},
    };
    for (const auto& row : ClassRows()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(row.pszName) + " " + c.pszName);
            // The box list lasts for the whole test, so it is emptied before each case; otherwise
            // the exact comparison below would also meet the boxes of earlier cases.
            ui->vecBoxes.clear();
            WriteBytes(folder.Path(c.pszName), c.vecBytes);
            ComPtr<CInstrument> p = row.fnMake();
            EXPECT_EQ(row.fnLoad(p, folder.U16(c.pszName), pEngine), 1);
            // Whatever the stage, the user sees one box, the message about the node count; the
            // true cause is not told apart.
            EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{row.strNoCount});
            EXPECT_EQ(ui->vecBoxes[0].caption, Caption(u"警告"));
            ExpectBoxesOwnerless();
            EXPECT_EQ(Roots(), BOARD_ROOTS);
            EXPECT_EQ(p->AdviceCount(), 0u);
            // Removal after a failed load is allowed and succeeds, though there is nothing to take
            // out.
            EXPECT_EQ(p->RemoveFromScene(), 0);
            EXPECT_EQ(p->RefCount(), 1u);
        }
    }
}

TEST_F(InstrumentFrameTest, LoadWithoutEngineOrFileShowsTheClassMessageAndAddsNothing) {
    std::u16string strMissing = folder.U16("missing.wrl");
    for (const auto& row : ClassRows()) {
        SCOPED_TRACE(row.pszName);
        ui->vecBoxes.clear();
        std::u16string strPath = PutModel(folder, row.strFixture, EModelForm::Plain);
        ComPtr<CInstrument> p = row.fnMake();
        // The path is good here, so the message can only be about the engine. The null engine is
        // not kept either, and the same instrument can be tried again with a real one.
        EXPECT_EQ(row.fnLoad(p, strPath, nullptr), 1);
        EXPECT_FALSE(p->GetEngine());
        EXPECT_EQ(row.fnLoad(p, strMissing, pEngine), 1);
        EXPECT_EQ(row.fnLoad(p, u"", pEngine), 1);
        // The three texts stand in the order of the three loads; an empty path and a missing file
        // are reported alike.
        EXPECT_EQ(BoxTexts(), (std::vector<std::u16string>{row.strNoEngine, row.strNoFile, row.strNoFile}));
        for (const auto& box : ui->vecBoxes) EXPECT_EQ(box.caption, Caption(u"警告"));
        ExpectBoxesOwnerless();
        EXPECT_EQ(Roots(), BOARD_ROOTS);
        EXPECT_EQ(p->RemoveFromScene(), 0);
    }
}

TEST_F(InstrumentFrameTest, RootAndAddFailuresHaveTheirMessages) {
    const struct {
        const char* pszCall;
        // A pointer to a member of CClassRow, so one table of failing calls serves all classes:
        // row.*c.pText reads that member from the row at hand.
        std::u16string CClassRow::*pText;
    } cases[] = {
        {"IVrmlEngine::GetRootNodes", &CClassRow::strNoRoot},
        {"IVrmlNodeCollection::Add", &CClassRow::strNoAdd},
        {"IVrmlEngine::CreateVrmlFromStream", &CClassRow::strNoCount},
        {"IVrmlNodeArray::Count", &CClassRow::strNoCount},
    };
    for (const auto& row : ClassRows()) {
        std::u16string strPath = PutModel(folder, row.strFixture, EModelForm::Plain);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(row.pszName) + " " + c.pszCall);
            ui->vecBoxes.clear();
            ComPtr<CInstrument> p = row.fnMake();
            VrmlTestFailCall(pEngine, Utf8ToU16(c.pszCall), E_FAIL);
            EXPECT_EQ(row.fnLoad(p, strPath, pEngine), 1);
            // The failure is set in the engine that all cases share, so it is cleared before the
            // scene is looked at and before the next case loads.
            VrmlTestClearFailures(pEngine);
            // Even when the failure comes at the adding, the scene must equal the board alone, so
            // no part of the model may stay behind.
            EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{row.*c.pText});
            EXPECT_EQ(Roots(), BOARD_ROOTS);
            EXPECT_EQ(p->AdviceCount(), 0u);
        }
    }
}

TEST_F(InstrumentFrameTest, ThirdNodeThatCannotBeHadStopsTheNamingAndRemovalStillTakesEveryNode) {
    for (const auto& row : ClassRows()) {
        SCOPED_TRACE(row.pszName);
        ui->vecBoxes.clear();
        std::u16string strPath = PutModel(folder, row.strFixture, EModelForm::Plain);
        ComPtr<CInstrument> p = row.fnMake();
        // Two calls of Item go through and the next one fails, so the nodes with index 0 and 1 get
        // names and the load stops at index 2.
        VrmlTestFailCall(pEngine, u"IVrmlNodeArray::Item", E_FAIL, 1, 2);
        EXPECT_EQ(row.fnLoad(p, strPath, pEngine), 1);
        VrmlTestClearFailures(pEngine);
        EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{row.strNoItem});
        EXPECT_EQ(p->vecNodeNames, (std::vector<std::u16string>{row.strNodePattern + u"0", row.strNodePattern + u"1"}));
        // Every node of the model went into the scene.
        EXPECT_EQ(Roots().size(), BOARD_ROOTS.size() + static_cast<size_t>(TopNodeCount(row.strFixture)));
        // The nodes enter the scene before they are named, so here the scene holds more of them
        // than vecNodeNames does. Removal by the recorded names would leave the unnamed ones
        // behind.
        EXPECT_EQ(p->RemoveFromScene(), 0);
        EXPECT_EQ(Roots(), BOARD_ROOTS);
        EXPECT_EQ(p->RefCount(), 1u);
    }
}

TEST_F(InstrumentFrameTest, WithoutTheDecipherComponentOnlyEncipheredModelsFail) {
    // The class must be revoked before an instrument is made, since the check on pCipher follows
    // directly on the making.
    CoRevokeClass(CLSID_ModelCipher);
    for (const auto& row : ClassRows()) {
        SCOPED_TRACE(row.pszName);
        ui->vecBoxes.clear();
        ComPtr<CInstrument> p = row.fnMake();
        EXPECT_FALSE(p->pCipher);
        EXPECT_EQ(row.fnLoad(p, PutModel(folder, row.strFixture, EModelForm::Enciphered), pEngine), 1);
        // Two boxes come from one load: first the missing cipher, then the general message that
        // any unreadable model gives.
        EXPECT_EQ(BoxTexts(), (std::vector<std::u16string>{u"加解密接口指针初始化错误", row.strNoCount}));
        EXPECT_EQ(ui->vecBoxes[0].caption, Caption(u"警告"));
        // The same instrument then loads a gzip model, so the failed load has left it usable, and
        // a form that needs no deciphering works without the component.
        EXPECT_EQ(row.fnLoad(p, PutModel(folder, row.strFixture, EModelForm::Gzip), pEngine), 0);
        EXPECT_EQ(p->RemoveFromScene(), 0);
        EXPECT_EQ(Roots(), BOARD_ROOTS);
    }
}

TEST_F(InstrumentFrameTest, RemovalTakesOnlyItsOwnNodesWhenTwoInstrumentsShareTheirNames) {
    auto pPointer = MakeCom<CPointerMultimeter>();
    auto pScope = MakeCom<COscilloscope>();
    ASSERT_EQ(pPointer->Load(PutModel(folder, "pointer_multimeter.wrl", EModelForm::Plain), pEngine), 0);
    ASSERT_EQ(pScope->Load(400, 300, PutModel(folder, "oscilloscope.wrl", EModelForm::Plain), pEngine), 0);
    // The lambda is run on the spot so that the list can be const. It is taken while both
    // instruments are loaded and holds what must remain once the oscilloscope has gone.
    const std::vector<std::u16string> vecPointerRoots = [&] {
        std::vector<std::u16string> vec = BOARD_ROOTS;
        vec.insert(vec.end(), pPointer->vecNodeNames.begin(), pPointer->vecNodeNames.end());
        return vec;
    }();
    // The test rests on this clash: with different names, removal by name alone would pass too.
    ASSERT_EQ(pPointer->vecNodeNames[0], pScope->vecNodeNames[0]);  // MeterNode_0 twice

    EXPECT_EQ(pScope->RemoveFromScene(), 0);
    EXPECT_EQ(Roots(), vecPointerRoots);
    // The pointer multimeter's nodes are the ones still there, and still answer its events.
    ComPtr<IVrmlNodeCollection> pRoot;
    pEngine->GetRootNodes(pRoot.ReleaseAndGetAddressOf());
    ComPtr<IVrmlNode> pFirst;
    ASSERT_EQ(pRoot->Item(ComVariant(u"MeterNode_0"), pFirst.ReleaseAndGetAddressOf()), S_OK);
    // The name could belong to either instrument's node, so the object itself is compared with the
    // one the pointer multimeter holds.
    EXPECT_TRUE(IsSameObject(pFirst, pPointer->pRangeNode));
    // The oscilloscope's withdrawal must end its own advice only; both of the pointer multimeter's
    // are still there.
    EXPECT_EQ(pPointer->AdviceCount(), 2u);

    EXPECT_EQ(pPointer->RemoveFromScene(), 0);
    EXPECT_EQ(Roots(), BOARD_ROOTS);
    EXPECT_TRUE(ui->vecBoxes.empty());
    EXPECT_EQ(pPointer->RefCount(), 1u);
    EXPECT_EQ(pScope->RefCount(), 1u);
}

TEST_F(InstrumentFrameTest, NodesAlreadyGoneStopThePointerAndTheScopeButNotTheDigitalMultimeter) {
    for (const auto& row : ClassRows()) {
        SCOPED_TRACE(row.pszName);
        ui->vecBoxes.clear();
        ComPtr<CInstrument> p = row.fnMake();
        ASSERT_EQ(row.fnLoad(p, PutModel(folder, row.strFixture, EModelForm::Plain), pEngine), 0);
        // Loading the board again replaces the whole scene, so the model's nodes vanish without
        // the instrument being told, while it still holds its advice on them.
        ASSERT_EQ(VrmlTestLoadScene(pEngine, FixtureText("board.wrl")), S_OK);  // a new scene
        // The shared name pattern picks out the pointer multimeter and the oscilloscope; the
        // digital multimeter uses MultimeterNode and is expected to succeed without a box.
        const bool bStops = row.strNodePattern == u"MeterNode_";
        EXPECT_EQ(p->RemoveFromScene(), bStops ? 1 : 0);
        EXPECT_EQ(BoxTexts(), bStops ? std::vector<std::u16string>{u"移除失败!"} : std::vector<std::u16string>{});
        if (bStops) {
            EXPECT_EQ(ui->vecBoxes[0].caption, Caption(u"提示"));
        }
        ExpectBoxesOwnerless();
        // The advice went first, whatever became of the nodes.
        EXPECT_EQ(p->AdviceCount(), 0u);
        EXPECT_EQ(p->RefCount(), 1u);
        EXPECT_EQ(Roots(), BOARD_ROOTS);
    }
}

TEST_F(InstrumentFrameTest, RemovalWithoutEngineWithdrawsTheAdviceAndSucceeds) {
    for (const auto& row : ClassRows()) {
        SCOPED_TRACE(row.pszName);
        ComPtr<CInstrument> pNever = row.fnMake();
        // An instrument that was never loaded has no engine, and its removal is no error.
        EXPECT_EQ(pNever->RemoveFromScene(), 0);

        ComPtr<CInstrument> p = row.fnMake();
        ASSERT_EQ(row.fnLoad(p, PutModel(folder, row.strFixture, EModelForm::Plain), pEngine), 0);
        // Takes the engine away behind the instrument's back while advice is still held. The
        // counts below show that withdrawing it does not depend on this pointer.
        p->pEngine.Reset();
        EXPECT_EQ(p->RemoveFromScene(), 0);
        EXPECT_EQ(p->AdviceCount(), 0u);
        EXPECT_EQ(p->RefCount(), 1u);
    }
}

TEST_F(InstrumentFrameTest, EveryRangeNodeMetIsAdvisedAndEveryAdviceIsWithdrawn) {
    // Two "result" top nodes: the digital multimeter advises each range node it meets.
    std::string strText = FixtureText("multimeter.wrl");
    strText += "DEF MM_Result2 MM_Part { _object_name_ \"result\" children [ DEF MM_Range2 MM_Range { } ] }\n";
    WriteBytes(folder.Path("two-ranges.wrl"), TextBytes(strText));
    auto pMeter = MakeCom<CMultimeter>();
    ASSERT_EQ(pMeter->Load(folder.U16("two-ranges.wrl"), pEngine), 0);
    // The range node met last is the one kept in pRangeNode, although the first is advised as
    // well. Advice tied to pRangeNode alone would thus miss the first node at removal.
    EXPECT_TRUE(IsSameObject(pMeter->pRangeNode, Named(pEngine, u"MM_Range2")));
    // Four for each of the two range nodes; with the owner's own reference that makes a count of
    // 9.
    EXPECT_EQ(pMeter->AdviceCount(), 8u);
    EXPECT_EQ(pMeter->RefCount(), 9u);
    EXPECT_EQ(pMeter->RemoveFromScene(), 0);
    EXPECT_EQ(pMeter->RefCount(), 1u);
    // No event of the first range node reaches the instrument any more: it would write the
    // probe vector to the range node it holds.
    auto pLog = MakeCom<CFieldLog>();
    // The log watches the second range node while the event is fired on the first. Advice left on
    // the first would make the instrument write "red" to the node it holds, and the log would have
    // an entry.
    pLog->Watch(pMeter->pRangeNode, {u"red"});
    const float afHit[3] = {0, 0, 0.15f};
    ComVariant varPoint;
    g_FieldHelper.FloatsToVariant(&varPoint, afHit, 3);
    // The first range node can still be found by name and can still raise events after removal, so
    // only the withdrawal of the advice keeps the instrument from hearing it.
    EXPECT_EQ(VrmlTestFireEvent(Named(pEngine, u"MM_Range"), u"red_box", varPoint, afHit), S_OK);
    EXPECT_TRUE(pLog->vecEntries.empty());
    pLog->Unwatch();
}

TEST_F(InstrumentFrameTest, AModelMissingANodeItNeedsShowsItsBoxAndLeavesNothingBehind) {
    const struct {
        const char* pszWhat;
        size_t nRow;  // of ClassRows
        std::string strCut;
        std::u16string strBox;
        std::u16string strCaption;
        // The range node is advised whether or not the body is found: without a body the usual 4
        // or 2 remain, while a missing range node or dial leaves 0.
        size_t nAdvised;
    } cases[] = {
        {"no range node under result", 0, "DEF MM_Range MM_Range { }", u"获取档位节点失败！", u"提示", 0},
        {"no body under AB", 0, "DEF MM_Body Transform", u"获取万用表主体失败！", u"提示", 4},
        {"no body under PointMultimeter", 1, "DEF PM_Body Transform", u"获取指针万用表主体失败！", u"提示", 2},
        {"no dial under result", 2, "DEF OS_Dial OS_Dial { }", u"获取表盘节点失败!", u"警告", 0},
    };
    for (const auto& c : cases) {
        const CClassRow& row = ClassRows()[c.nRow];
        SCOPED_TRACE(std::string(row.pszName) + ": " + c.pszWhat);
        ui->vecBoxes.clear();
        std::string strText = FixtureText(row.strFixture);
        // Cut the node out, and with a body its own children too.
        size_t nAt = strText.find(c.strCut);
        // Ends the test if the fixture no longer holds this text, since the arithmetic below needs
        // a real position.
        ASSERT_NE(nAt, std::string::npos);
        // A node written as "{ }" ends with the searched text itself. A body runs on to the close
        // of its children: of the found "] } ]" the first four characters go too, and the last
        // bracket stays because it closes the parent's list.
        size_t nEnd = c.strCut.ends_with("{ }") ? nAt + c.strCut.size() : strText.find("] } ]", nAt) + 4;
        strText.erase(nAt, nEnd - nAt);
        WriteBytes(folder.Path("cut.wrl"), TextBytes(strText));
        ComPtr<CInstrument> p = row.fnMake();
        // A missing part is reported in a box, yet the load counts as good and the model stays in
        // the scene until it is removed.
        EXPECT_EQ(row.fnLoad(p, folder.U16("cut.wrl"), pEngine), 0);
        EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{c.strBox});
        EXPECT_EQ(ui->vecBoxes[0].caption, Caption(c.strCaption));
        ExpectBoxesOwnerless();
        EXPECT_EQ(p->AdviceCount(), c.nAdvised);
        EXPECT_EQ(p->RemoveFromScene(), 0);
        EXPECT_EQ(Roots(), BOARD_ROOTS);
        EXPECT_EQ(p->RefCount(), 1u);
    }
}

TEST_F(InstrumentFrameTest, OnlyTheDigitalMultimeterTakesItsModelAlongWhenItGoes) {
    // Models that raise no events, so that the last reference is the owner's.
    for (size_t nRow : {0u, 1u}) {
        const CClassRow& row = ClassRows()[nRow];
        SCOPED_TRACE(row.pszName);
        // Each round begins with the board alone, so that all further roots counted below come
        // from this round's model.
        ASSERT_EQ(VrmlTestLoadScene(pEngine, FixtureText("board.wrl")), S_OK);
        std::string strText = FixtureText(row.strFixture);
        // The last object name of that kind is overwritten, quotes included, which is why the
        // lengths are 8 and 9. With no node called "result" or "result_" left, no range node is
        // looked for and nothing is advised.
        strText.replace(strText.rfind(nRow == 0 ? "\"result\"" : "\"result_\""), nRow == 0 ? 8 : 9, "\"other\"");
        WriteBytes(folder.Path("deaf.wrl"), TextBytes(strText));
        ComPtr<CInstrument> p = row.fnMake();
        ASSERT_EQ(row.fnLoad(p, folder.U16("deaf.wrl"), pEngine), 0);
        // Needed for what follows: with advice the engine would hold references too, and Reset
        // would not destroy the instrument.
        ASSERT_EQ(p->AdviceCount(), 0u);
        const size_t nModelRoots = Roots().size() - BOARD_ROOTS.size();
        p.Reset();
        // For row 0 destroying the instrument also takes its nodes out of the scene; for row 1 all
        // of them stay, so an owner who wants them gone must call RemoveFromScene first.
        EXPECT_EQ(Roots().size(), BOARD_ROOTS.size() + (nRow == 0 ? 0 : nModelRoots));
    }
}

TEST_F(InstrumentFrameTest, AMultimeterModelWithoutRangeNodeLoadsButHearsNothing) {
    // The smallest model that loads: an "AB" node with one child to serve as the body, and a
    // viewpoint. It has no "result" node at all, unlike the earlier case where "result" is there
    // but empty, and so no box is shown.
    std::string strText =
        "#VRML V2.0 utf8\n"
        "PROTO P [ exposedField SFString _object_name_ \"\" exposedField MFNode children [] ] { Group { children IS "
        "children } }\n"
        "DEF A P { _object_name_ \"AB\" children [ Transform { } ] }\n"
        "DEF V P { _object_name_ \"Viewpoint\" }\n";
    WriteBytes(folder.Path("no-range.wrl"), TextBytes(strText));
    auto pMeter = MakeCom<CMultimeter>();
    EXPECT_EQ(pMeter->Load(folder.U16("no-range.wrl"), pEngine), 0);
    EXPECT_FALSE(pMeter->pRangeNode);
    EXPECT_TRUE(pMeter->pBodyNode);
    EXPECT_EQ(pMeter->AdviceCount(), 0u);
    // SetMode must accept a null pRangeNode, which is the state after loading such a model.
    pMeter->SetMode(2);  // nothing to write to
    EXPECT_TRUE(ui->vecBoxes.empty());
    EXPECT_EQ(pMeter->RemoveFromScene(), 0);
    EXPECT_EQ(Roots(), BOARD_ROOTS);
}

TEST_F(InstrumentFrameTest, MeasureWithoutCallbackGivesNoReadingAndWritesNothing) {
    auto pMeter = MakeCom<CMultimeter>();
    ASSERT_EQ(pMeter->Load(PutModel(folder, "multimeter.wrl", EModelForm::Plain), pEngine), 0);
    auto pLog = MakeCom<CFieldLog>();
    // The log starts after the load, so that the load's own writes are not recorded and an empty
    // log speaks for the measuring alone.
    pLog->Watch(pMeter->pRangeNode, {u"Set_V", u"A", u"R", u"connect", u"reset"});
    EXPECT_EQ(pMeter->Measure(0), nullptr);
    // S_FALSE is a success code, so a caller that tests only for failure does not see that nothing
    // was displayed.
    EXPECT_EQ(pMeter->UpdateDisplay(), S_FALSE);
    auto pScope = MakeCom<COscilloscope>();
    ASSERT_EQ(pScope->Load(400, 300, PutModel(folder, "oscilloscope.wrl", EModelForm::Plain), pEngine), 0);
    EXPECT_EQ(pScope->Measure(), nullptr);
    EXPECT_EQ(pScope->UpdateDisplay(), S_FALSE);
    EXPECT_TRUE(pLog->vecEntries.empty());
    pLog->Unwatch();
    // Removal is called by hand because the engine holds references through the advice; letting
    // the two pointers go out of scope would not end them.
    pMeter->RemoveFromScene();
    pScope->RemoveFromScene();
}

}  // namespace
