// Model loading with real files in a temp folder, the in-process engine and the decipher
// component.
#include <unistd.h>

#include <set>

#include "platform/vrml/VrmlTestHooks.h"
#include "platform/win/Files.h"
#include "platform/win/RecordingUserInterface.h"
#include "scene/SceneManage.h"
#include "scene/VrmlFieldHelper.h"
#include "tests/platform/FifoTestSupport.h"
#include "tests/scene/SceneTestSupport.h"

namespace {

// The prototype name is turned into UTF-8 because the model texts below are built as byte strings.
// It has to be defined before them, since they read it while they are being initialised.
const std::string STOCK1 = U16ToUtf8(STOCKPROTO_NAMES[1]);

// A device model: a first top node without an object name, then the device.
const std::string DEVICE_MODEL = "#VRML V2.0 utf8\nDEF Helper Transform {}\nDEF Device " + STOCK1 +
                                 " { _object_name_ \"R1\" translation 0 0 0.1 }\n";
// A board model: its scene properties first, then the board.
const std::string BOARD_MODEL = "#VRML V2.0 utf8\nDEF Board$sceneProp WorldInfo { title \"board\" }\nDEF Board " +
                                STOCK1 + " { _object_name_ \"quorvel_board\" }\nDEF After " + STOCK1 +
                                " { _object_name_ \"after\" }\n";

// The order of the members matters. The registry scope comes first and so ends last, the
// components are registered before the manager is constructed, and the engine exists before SetUp
// binds it. On teardown the manager goes first, while engine, folder and registry are still there.
class ModelLoadingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.Ok());
        manage.SetEngine(pEngine);
    }

    // Writes the file and returns its path in the UTF-16 form that the manager's calls take; a
    // file of the same name is put in again by tests that loop.
    std::u16string Put(const std::string& strName, const std::vector<std::uint8_t>& vecBytes) {
        WriteBytes(folder.Path(strName), vecBytes);
        return folder.U16(strName);
    }
    std::vector<std::u16string> BoxTexts() const {
        std::vector<std::u16string> vec;
        for (const auto& box : ui->vecBoxes) vec.push_back(box.strText);
        return vec;
    }
    static LONG CountOf(IVrmlNodeArray* pNodes) {
        // A null array gives -1, so it cannot be confused with an array that holds no nodes.
        LONG nCount = -1;
        if (pNodes) pNodes->Count(&nCount);
        return nCount;
    }

    // Returns a value so that it can serve as a member initialiser, which is what places the
    // registration between the registry scope and the manager.
    static bool Register() {
        RegisterOutsideComponents();
        return true;
    }

    ComRegistryScope registry;
    bool bRegistered = Register();  // before the manager is made
    CModelKeySetting key{SCENE_TEST_KEY};
    CRecordingUiScope ui;
    CTempFolder folder;
    ComPtr<IVrmlEngine> pEngine = EngineWithLibrary();
    CSceneManage manage;
};

// ---------------------------------------------------------------------------------------------
// LoadUrl and LoadProtoLibrary

TEST_F(ModelLoadingTest, EncipheredLibraryLoadsAndLeavesOnlyWhatWasThere) {
    // The fixture's engine was set up with a library, which could hide a load that did nothing. A
    // new engine makes the FindProto checks depend on this load.
    ComPtr<IVrmlEngine> pBare = CreateVrmlEngine();
    manage.SetEngine(pBare);
    std::u16string strLib = Put("lib.wrl", Encipher(ProtoLibraryText()));
    // This file sits on the name that the temporary for lib.wrl would take by swapping the
    // extension. The load must neither overwrite nor delete it.
    Put("lib.tmp", TextBytes("unrelated"));

    EXPECT_TRUE(manage.LoadProtoLibrary(strLib));
    EXPECT_TRUE(manage.FindProto(SITE_PROTO_NAME));
    EXPECT_TRUE(manage.FindProto(STOCKPROTO_NAMES[STOCKPROTO_WELDPOINT]));
    EXPECT_TRUE(RootNames(pBare).empty());  // declared, not in the scene
    EXPECT_TRUE(ui->vecBoxes.empty());
    EXPECT_EQ(folder.Files(), (std::vector<std::string>{"lib.tmp", "lib.wrl"}));
    EXPECT_EQ(ReadBytes(folder.Path("lib.tmp")), TextBytes("unrelated"));
}

TEST_F(ModelLoadingTest, TemporaryFileStaysBesideTheSourceWhateverItsName) {
    // The names are chosen to upset a simple text replacement of the extension: .wrl inside a
    // folder name, .wrl twice, another extension, and a name outside ASCII.
    const char* const apszNames[] = {"lib.wrl", "models.wrl/lib.wrl", "library.dat", "a.wrl.x.wrl", "folder/无.wrl"};
    std::vector<std::uint8_t> vecEnciphered = Encipher("#VRML V2.0 utf8\nDEF A Group {} DEF B Group {}\n");
    for (const char* pszName : apszNames) {
        SCOPED_TRACE(pszName);
        // A folder of its own for each name lets the listing be compared with exactly one file, so
        // a leftover temporary anywhere below it would show.
        CTempFolder own;
        WriteBytes(own.Path(pszName), vecEnciphered);
        ComPtr<IVrmlNodeArray> pNodes = manage.LoadUrl(own.U16(pszName), true);
        EXPECT_EQ(CountOf(pNodes), 2);
        EXPECT_EQ(own.Files(), (std::vector<std::string>{pszName}));
        EXPECT_EQ(ReadBytes(own.Path(pszName)), vecEnciphered);
    }
    EXPECT_TRUE(ui->vecBoxes.empty());
}

TEST_F(ModelLoadingTest, RefusedDecipherShowsItsBoxesAndGivesNoNodes) {
    std::u16string strGood = Put("good.wrl", Encipher("#VRML V2.0 utf8\nGroup {}\n"));
    std::vector<std::uint8_t> vecChanged = Encipher("#VRML V2.0 utf8\nGroup {}\n");
    // Byte 20 lies behind the 16-byte IV, so one bit of the enciphered model itself is changed
    // while the length stays the same.
    vecChanged[20] ^= 0x01;
    struct Case {
        const char* pszName;
        std::vector<std::uint8_t> vecBytes;
        const char* pszKey;  // null: no key setting
        std::vector<std::u16string> vecBoxes;
    };
    const Case aCases[] = {
        {"changed byte", vecChanged, SCENE_TEST_KEY, {u"解密失败!"}},
        {"other key", Encipher("#VRML V2.0 utf8\nGroup {}\n", SCENE_OTHER_KEY), SCENE_TEST_KEY, {u"解密失败!"}},
        {"plain text", TextBytes("#VRML V2.0 utf8\nGroup {}\n"), SCENE_TEST_KEY, {u"解密失败!"}},
        {"no key", Encipher("#VRML V2.0 utf8\nGroup {}\n"), nullptr, {u"解密失败!", u"加载模型失败!"}},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        // The good file needs the right key for the load that fills the callback.
        CModelKeySetting::Set(SCENE_TEST_KEY);
        ASSERT_EQ(CountOf(manage.LoadUrl(strGood, true)), 1);  // the callback holds nodes now
        ui->vecBoxes.clear();
        std::u16string strBad = Put("bad.wrl", c.vecBytes);
        // The case's key is set after the good load and before the bad one; null takes the setting
        // away.
        CModelKeySetting::Set(c.pszKey);
        EXPECT_FALSE(manage.LoadUrl(strBad, true));
        // Nodes of the good load must be gone too, or a caller could take the old model for the
        // new one.
        EXPECT_FALSE(manage.pCreateCallback->GetNodes());
        // A file that does not decipher shows one box. Without a key setting a second box follows,
        // which says that the model failed to load.
        EXPECT_EQ(BoxTexts(), c.vecBoxes);
        for (const auto& box : ui->vecBoxes) {
            EXPECT_EQ(box.hwndOwner, nullptr);
            EXPECT_EQ(box.caption, Caption(u"提示"));
            EXPECT_EQ(box.uType, MB_OK);
        }
        EXPECT_EQ(folder.Files(), (std::vector<std::string>{"bad.wrl", "good.wrl"}));
        // With the key back, the file of the "no key" case deciphers again. LoadProtoLibrary still
        // answers false for it: the text holds a Group and declares no prototype.
        CModelKeySetting::Set(SCENE_TEST_KEY);
        EXPECT_FALSE(manage.LoadProtoLibrary(strBad));
    }
}

// A decipher component that refuses; it records what the target file was when it was called.
class CRefusingCipher : public ComObject<IModelCipher> {
public:
    explicit CRefusingCipher(LONG nAnswer) : m_nAnswer(nAnswer) {}
    LONG DecryptToFile(const char*, const char* pszTarget) override {
        strTarget = pszTarget;
        // The mode has to be taken during the call, because the temporary is gone by the time
        // LoadUrl returns.
        nTargetMode = FileMode(pszTarget);
        return m_nAnswer;
    }
    LONG DecryptToBuffer(BSTR, BSTR*) override { return m_nAnswer; }
    std::string strTarget;
    unsigned nTargetMode = 0;

private:
    LONG m_nAnswer;
};

TEST_F(ModelLoadingTest, TemporaryFileIsTheOwnersOnlyAndGoesOnEveryPath) {
    std::u16string strSource = Put("m.wrl", Encipher("#VRML V2.0 utf8\nGroup {}\n"));
    // Both answers are refusals, but they differ in the boxes shown: 1 gives one box and -3 gives
    // two.
    for (LONG nAnswer : {1, -3}) {
        SCOPED_TRACE(nAnswer);
        ui->vecBoxes.clear();
        ComPtr<CRefusingCipher> pRefusing = MakeCom<CRefusingCipher>(nAnswer);
        // The component made by the manager is replaced; the local pointer stays so that the
        // recorded values can be read after the load.
        manage.pCipher = pRefusing.Get();
        EXPECT_FALSE(manage.LoadUrl(strSource, true));
        // The temporary takes the source's name with .tmp in place of .wrl, in the same folder.
        EXPECT_EQ(pRefusing->strTarget, folder.Path("m.tmp"));
        // Octal 0600 is read and write for the owner and nothing for group or others, already at
        // the moment the plain text would be written.
        EXPECT_EQ(pRefusing->nTargetMode, 0600u);
        EXPECT_EQ(folder.Files(), (std::vector<std::string>{"m.wrl"}));
        EXPECT_EQ(ui->vecBoxes.size(), nAnswer < 0 ? 2u : 1u);
    }
}

TEST_F(ModelLoadingTest, EngineRefusingAFileShowsOneBox) {
    std::u16string strGood = Put("good.wrl", TextBytes("#VRML V2.0 utf8\nGroup {}\n"));
    // The brackets are left open, so the file can be read but not parsed.
    std::u16string strBroken = Put("broken.wrl", TextBytes("#VRML V2.0 utf8\nGroup { children [ \n"));
    std::u16string strBrokenEnciphered = Put("broken2.wrl", Encipher("#VRML V2.0 utf8\nGroup { children [ \n"));
    // The same broken text goes in plain and enciphered. Deciphering succeeds in the second case,
    // so both end in the engine's refusal and show the same single box.
    for (const auto& [strPath, bDecrypt] : {std::pair{strBroken, false}, std::pair{strBrokenEnciphered, true}}) {
        ui->vecBoxes.clear();
        // The callback holds nodes again before the broken file is tried, so a stale result would
        // be noticed.
        ASSERT_EQ(CountOf(manage.LoadUrl(strGood, false)), 1);
        EXPECT_FALSE(manage.LoadUrl(strPath, bDecrypt));
        EXPECT_EQ(BoxTexts(), (std::vector<std::u16string>{u"加载模型失败!"}));
        EXPECT_EQ(ui->vecBoxes[0].caption, Caption(u"提示"));
    }
    EXPECT_EQ(folder.Files(), (std::vector<std::string>{"broken.wrl", "broken2.wrl", "good.wrl"}));
}

TEST_F(ModelLoadingTest, ACallThatReportsNoNodesGivesNone) {
    std::u16string strGood = Put("good.wrl", TextBytes("#VRML V2.0 utf8\nGroup {}\n"));
    ASSERT_EQ(CountOf(manage.LoadUrl(strGood, false)), 1);
    // The engine answers success (S_FALSE) once without calling back.
    VrmlTestFailCall(pEngine, u"IVrmlEngine::CreateVrmlFromUrl", S_FALSE, 1);
    // S_FALSE counts as success, so no box appears. The result must still be empty although the
    // load before it left a node in the callback.
    EXPECT_FALSE(manage.LoadUrl(strGood, false));
    EXPECT_TRUE(ui->vecBoxes.empty());
}

TEST_F(ModelLoadingTest, MissingFileEngineOrCipherGiveNothingSilently) {
    std::u16string strModel = Put("m.wrl", Encipher("#VRML V2.0 utf8\nGroup {}\n"));
    EXPECT_FALSE(manage.LoadUrl(folder.U16("missing.wrl"), true));
    EXPECT_FALSE(manage.LoadUrl(folder.U16("missing.wrl"), false));
    EXPECT_FALSE(manage.LoadProtoLibrary(folder.U16("missing.wrl")));

    // No engine was given to this manager, so the load has nothing to create nodes with, even
    // though the file is good.
    CSceneManage unbound;
    EXPECT_FALSE(unbound.LoadUrl(strModel, true));

    // The class is revoked before noCipher is constructed, because a manager obtains its component
    // when it is made; the fixture's manager already has one.
    CoRevokeClass(CLSID_ModelCipher);
    CSceneManage noCipher;
    noCipher.SetEngine(pEngine);
    EXPECT_FALSE(noCipher.pCipher);
    EXPECT_FALSE(noCipher.LoadUrl(strModel, true));
    ComPtr<IStream> pStream;
    EXPECT_FALSE(noCipher.OpenModelStream(strModel, pStream.ReleaseAndGetAddressOf(), true));
    EXPECT_TRUE(ui->vecBoxes.empty());
    EXPECT_EQ(folder.Files(), (std::vector<std::string>{"m.wrl"}));
}

// ---------------------------------------------------------------------------------------------
// Streams and nodes

std::vector<std::uint8_t> StreamBytes(IStream* pStream) {
    ULONGLONG nSize = 0;
    pStream->GetSize(&nSize);
    std::vector<std::uint8_t> vec(static_cast<std::size_t>(nSize));
    // The read position may be anywhere when the stream is handed over, so it is moved to the
    // start first.
    pStream->Seek(0, STREAM_SEEK_SET, nullptr);
    ULONG nRead = 0;
    if (!vec.empty()) pStream->Read(vec.data(), static_cast<ULONG>(vec.size()), &nRead);
    // Cutting the vector to the bytes really read makes a short read visible in the comparison.
    vec.resize(nRead);
    return vec;
}

TEST_F(ModelLoadingTest, OpenModelStreamHoldsThePlainModel) {
    const std::string strText = "#VRML V2.0 utf8\nGroup {}\n";
    std::vector<std::uint8_t> vecEnciphered = Encipher(strText);
    // Sixteen bytes are the IV alone, and seventeen add a single enciphered byte. The real
    // component refuses the second as well, so neither gives a stream.
    std::vector<std::uint8_t> vecSixteen(vecEnciphered.begin(), vecEnciphered.begin() + 16);
    std::vector<std::uint8_t> vecSeventeen(vecEnciphered.begin(), vecEnciphered.begin() + 17);
    struct Case {
        const char* pszName;
        std::vector<std::uint8_t> vecFile;
        bool bDecrypt;
        bool bMade;
        std::vector<std::uint8_t> vecStream;
    };
    const Case aCases[] = {
        {"plain", TextBytes(strText), false, true, TextBytes(strText)},
        {"gzip as it is", Gzip(strText), false, true, Gzip(strText)},
        {"enciphered", vecEnciphered, true, true, TextBytes(strText)},
        {"empty plain file", {}, false, false, {}},
        {"enciphered of 16 bytes", vecSixteen, true, false, {}},
        {"enciphered of 17 bytes", vecSeventeen, true, false, {}},
        {"plain text deciphered", TextBytes(strText), true, false, {}},
    };
    // The count of live global memory blocks is taken before any stream exists. It must be the
    // same at the end, which shows that neither the refused cases nor the released streams leave a
    // block behind.
    std::size_t nBlocksBefore = GlobalLiveBlocks();
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        std::u16string strPath = Put("m.wrl", c.vecFile);
        // The pointer starts as a non-null dummy, so a null after a refusal proves that the output
        // was cleared.
        IStream* pRaw = reinterpret_cast<IStream*>(1);
        EXPECT_EQ(manage.OpenModelStream(strPath, &pRaw, c.bDecrypt), c.bMade);
        ComPtr<IStream> pStream;
        // Attach takes over the reference the call returned; it is released at the end of the
        // round, before the blocks are counted.
        pStream.Attach(pRaw);
        if (c.bMade) {
            ASSERT_TRUE(pStream);
            EXPECT_EQ(StreamBytes(pStream), c.vecStream);
        } else {
            EXPECT_FALSE(pStream);
        }
    }
    IStream* pRaw = nullptr;
    EXPECT_FALSE(manage.OpenModelStream(folder.U16("missing.wrl"), &pRaw, false));
    EXPECT_FALSE(manage.OpenModelStream(folder.U16(""), &pRaw, false));  // a folder
    EXPECT_EQ(GlobalLiveBlocks(), nBlocksBefore);
    EXPECT_TRUE(ui->vecBoxes.empty());
}

// A decipher component that says yes to everything and counts the buffers it is handed.
class CAgreeingCipher : public ComObject<IModelCipher> {
public:
    LONG DecryptToFile(const char*, const char*) override { return 0; }
    LONG DecryptToBuffer(BSTR, BSTR* pBuffer) override {
        ++nBufferCalls;
        // The length is taken in bytes, because the buffer carries raw bytes and need not hold
        // whole UTF-16 units. The buffer itself is left as it came, so the stream receives exactly
        // what was handed in.
        nLastBufferBytes = pBuffer ? SysStringByteLen(*pBuffer) : 0;
        return 0;
    }
    int nBufferCalls = 0;
    UINT nLastBufferBytes = 0;
};

// 16 bytes leave no room for a model after the IV, whatever the component answers.
TEST_F(ModelLoadingTest, SixteenBytesAreNoModelEvenWhenTheCipherAgrees) {
    ComPtr<CAgreeingCipher> pAgreeing = MakeCom<CAgreeingCipher>();
    // The sizes lie around the limit: 15 and 16 give no stream, and 17 leaves 17 - 16 = 1 byte for
    // the model.
    for (std::size_t nBytes : {std::size_t{15}, std::size_t{16}, std::size_t{17}}) {
        SCOPED_TRACE(nBytes);
        std::u16string strPath = Put("m.wrl", std::vector<std::uint8_t>(nBytes, 'x'));
        IStream* pRaw = nullptr;
        bool bMade = CSceneManage::OpenModelStream(pAgreeing.Get(), strPath, &pRaw, true);
        ComPtr<IStream> pStream;
        pStream.Attach(pRaw);
        EXPECT_EQ(bMade, nBytes == 17);
        if (nBytes == 17) {
            ASSERT_TRUE(pStream);
            EXPECT_EQ(StreamBytes(pStream).size(), 1u);
            EXPECT_EQ(pAgreeing->nLastBufferBytes, 1u);
        }
    }
    // One call in three rounds means that the two short files were turned down before the
    // component was asked.
    EXPECT_EQ(pAgreeing->nBufferCalls, 1);
}

// No model is larger than the bound: nothing of the file's size is read or allocated for it,
// and the component is not asked.
TEST_F(ModelLoadingTest, AModelOverTheBoundIsNotRead) {
    ComPtr<CAgreeingCipher> pAgreeing = MakeCom<CAgreeingCipher>();
    std::u16string strPlain = Put("plain.wrl", {}), strEnciphered = Put("enc.wrl", {});
    // truncate extends the empty file to one byte over the bound without writing any content, so
    // the test needs no buffer of that size.
    ASSERT_EQ(::truncate(folder.Path("plain.wrl").c_str(), static_cast<off_t>(FILE_LIMIT_MODEL + 1)), 0);
    ASSERT_EQ(::truncate(folder.Path("enc.wrl").c_str(), static_cast<off_t>(FILE_LIMIT_ENCIPHERED_MODEL + 1)), 0);
    IStream* pRaw = nullptr;
    EXPECT_FALSE(CSceneManage::OpenModelStream(pAgreeing.Get(), strPlain, &pRaw, false));
    EXPECT_FALSE(CSceneManage::OpenModelStream(pAgreeing.Get(), strEnciphered, &pRaw, true));
    // Neither refusal may leave a stream in the output.
    EXPECT_EQ(pRaw, nullptr);
    EXPECT_EQ(pAgreeing->nBufferCalls, 0);
    EXPECT_FALSE(manage.CreateModelNodes(strPlain, false));
}

TEST_F(ModelLoadingTest, AFifoIsNoModelAndDoesNotBlock) {
    // Opening a FIFO for reading normally waits until someone opens it for writing. The FIFO bears
    // a model's name, so a loader that opens it like an ordinary file would hang.
    CFifo fifo(folder.Path("model.wrl"));
    ASSERT_TRUE(fifo.Ok());
    std::u16string strPath = folder.U16("model.wrl");
    // The load runs through Call, which passes its result on; Blocked then tells whether it got
    // stuck. This is repeated for the plain and the enciphered route of LoadUrl.
    EXPECT_FALSE(fifo.Call([&] { return manage.LoadDeviceModel(strPath, nullptr, nullptr, nullptr, nullptr); }));
    EXPECT_FALSE(fifo.Blocked());
    EXPECT_FALSE(fifo.Call([&] { return manage.LoadUrl(strPath, false); }));
    EXPECT_FALSE(fifo.Blocked());
    EXPECT_FALSE(fifo.Call([&] { return manage.LoadUrl(strPath, true); }));
    EXPECT_FALSE(fifo.Blocked());
    EXPECT_EQ(folder.Files(), std::vector<std::string>{});  // no temporary left (the FIFO is no file)
}

// The system joins the model folder and the name with a backslash.
TEST_F(ModelLoadingTest, EncipheredModelThroughABackslashPathLoads) {
    ASSERT_TRUE(std::filesystem::create_directory(folder.Path("models")));
    Put("models/R.wrl", Encipher(DEVICE_MODEL));
    // The folder itself keeps its normal separators and the last two steps use backslashes, so the
    // path must be converted before the file and its temporary are opened.
    std::u16string strPath = Utf8ToU16(folder.Dir()) + u"\\models\\R.wrl";
    // Both top nodes count here, the Helper as well as the Device; LoadDeviceModel below picks out
    // the Device.
    EXPECT_EQ(CountOf(manage.LoadUrl(strPath, true)), 2);
    ComPtr<IVrmlNode> pSite, pNode;
    EXPECT_TRUE(manage.LoadDeviceModel(strPath, nullptr, nullptr, &pSite, &pNode));
    EXPECT_EQ(NodeName(pNode), u"Device");
    EXPECT_TRUE(ui->vecBoxes.empty());
    EXPECT_EQ(folder.Files(), std::vector<std::string>{"models/R.wrl"});
}

TEST_F(ModelLoadingTest, StreamStepsWorkWithAnotherEngineAndCipher) {
    std::u16string strModel = Put("m.wrl", Encipher("#VRML V2.0 utf8\nDEF A Group {} DEF B Group {}\n"));
    ComPtr<IVrmlEngine> pOtherEngine = CreateVrmlEngine();
    ComPtr<IModelCipher> pOtherCipher;
    // A second component is created from the class the fixture registered, so nothing of the
    // manager's own takes part in the static calls.
    ASSERT_EQ(CoCreateInstanceAs(CLSID_ModelCipher, &pOtherCipher), S_OK);

    ComPtr<IVrmlNodeArray> pNodes = CSceneManage::CreateModelNodes(pOtherEngine, pOtherCipher, strModel, true);
    EXPECT_EQ(CountOf(pNodes), 2);
    // Without a component or without an engine the result is empty, though the file itself is
    // good.
    EXPECT_FALSE(CSceneManage::CreateModelNodes(pOtherEngine, nullptr, strModel, true));
    EXPECT_FALSE(CSceneManage::CreateModelNodes(nullptr, pOtherCipher, strModel, true));
    IStream* pRaw = nullptr;
    EXPECT_TRUE(CSceneManage::OpenModelStream(pOtherCipher, strModel, &pRaw, true));
    pRaw->Release();
    EXPECT_FALSE(CSceneManage::OpenModelStream(nullptr, strModel, &pRaw, true));
    // The stream was released above but the variable still held its old address. Null here shows
    // that a refused call clears the output.
    EXPECT_EQ(pRaw, nullptr);
    EXPECT_FALSE(CSceneManage::OpenModelStream(pOtherCipher, strModel, nullptr, true));

    // The members are the same steps with the manager's own engine and cipher.
    EXPECT_EQ(CountOf(manage.CreateModelNodes(strModel, true)), 2);
    EXPECT_FALSE(manage.CreateModelNodes(strModel, false));  // enciphered bytes are no VRML
}

// ---------------------------------------------------------------------------------------------
// Device and board models

TEST_F(ModelLoadingTest, DeviceModelSitsInAFreshlyNamedSite) {
    std::u16string strModel = Put("R.wrl", TextBytes(DEVICE_MODEL));
    ComBstr bstrSite, bstrObject;
    BSTR bSite = nullptr, bObject = nullptr;
    ComPtr<IVrmlNode> pSite, pNode;
    // A fixed counter makes the generated names predictable.
    manage.nNodeCounter = 10;
    ASSERT_TRUE(manage.LoadDeviceModel(strModel, &bSite, &bObject, &pSite, &pNode));
    bstrSite.Attach(bSite);
    bstrObject.Attach(bObject);

    // Helper comes first in the file but has no object name, so the search goes on to the next top
    // node.
    EXPECT_EQ(NodeName(pNode), u"Device");
    EXPECT_EQ(bstrObject.Str(), u"R1");
    EXPECT_EQ(NodeType(pSite), u"_object_site_");
    // The link is kept in both directions: the site lists the device as its child and the device
    // points back to its site.
    EXPECT_EQ(ChildOf(pSite, SITE_FIELD_CHILDREN, 0), pNode);
    EXPECT_EQ(LinkOf(pNode, MODEL_FIELD_SITE), pSite);
    BSTR bSiteObject = nullptr;
    g_FieldHelper.AccessSFString(SITE_FIELD_OBJECT_NAME, pSite, &bSiteObject, 1);
    EXPECT_EQ(BstrToU16(bSiteObject), DEVICE_SITE_OBJECT_NAME);
    // Reading the field hands out a string that the caller has to free.
    SysFreeString(bSiteObject);
    // Two numbers: one when the site was made, the one it keeps after the attach.
    EXPECT_EQ(bstrSite.Str(), u"Node12");
    EXPECT_EQ(NodeName(pSite), u"Node12");
    // The root holds the site alone; the device hangs below it and the Helper is not added.
    EXPECT_EQ(RootNames(pEngine), (std::vector<std::u16string>{u"Node12"}));
    EXPECT_TRUE(ui->vecBoxes.empty());
}

TEST_F(ModelLoadingTest, DeviceModelWithoutAnObjectNameIsRefused) {
    // Three ways to have no device: nodes without an object name, a valid file without nodes, and
    // text that does not parse.
    for (const std::string& strText : {std::string("#VRML V2.0 utf8\nDEF A Transform {} DEF B Group {}\n"),
                                       std::string("#VRML V2.0 utf8\n"), std::string("not vrml")}) {
        std::u16string strModel = Put("x.wrl", TextBytes(strText));
        EXPECT_FALSE(manage.LoadDeviceModel(strModel, nullptr, nullptr, nullptr, nullptr)) << strText;
    }
    EXPECT_FALSE(manage.LoadDeviceModel(folder.U16("missing.wrl"), nullptr, nullptr, nullptr, nullptr));
    // A refused model must not leave an empty site in the scene.
    EXPECT_TRUE(RootNames(pEngine).empty());
    EXPECT_TRUE(ui->vecBoxes.empty());
}

TEST_F(ModelLoadingTest, BoardModelKeepsItsScenePropertiesAndStopsAtTheBoard) {
    std::u16string strModel = Put("quorvel_board.wrl", TextBytes(BOARD_MODEL));
    ComBstr bstrNode, bstrObject;
    BSTR bNode = nullptr, bObject = nullptr;
    ComPtr<IVrmlNode> pNode;
    manage.nNodeCounter = 10;
    ASSERT_TRUE(manage.LoadModel(strModel, &bNode, &bObject, &pNode, MODELLOAD_DIRECT));
    bstrNode.Attach(bNode);
    bstrObject.Attach(bObject);
    // The scene properties enter the root under their own name, and the board gets the next
    // number, 11. The After node also has an object name but is missing, because the search ends
    // at the first match.
    EXPECT_EQ(RootNames(pEngine), (std::vector<std::u16string>{u"Board$sceneProp", u"Node11"}));
    EXPECT_EQ(bstrNode.Str(), u"Node11");
    EXPECT_EQ(NodeName(pNode), u"Node11");
    EXPECT_EQ(bstrObject.Str(), u"quorvel_board");

    // The mode is checked too: 2 and 0 are both refused, and the root keeps its two entries.
    EXPECT_FALSE(manage.LoadModel(strModel, nullptr, nullptr, nullptr, 2));
    EXPECT_FALSE(manage.LoadModel(strModel, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(RootNames(pEngine).size(), 2u);

    // Without an object name nothing is loaded, but the scene properties met stay.
    std::u16string strNone = Put("none.wrl", TextBytes("#VRML V2.0 utf8\nDEF P$sceneProp WorldInfo {}\nGroup {}\n"));
    // Nodes are added while the file is walked, so the properties found before the search fails
    // are not taken out again.
    EXPECT_FALSE(manage.LoadModel(strNone, nullptr, nullptr, nullptr, MODELLOAD_DIRECT));
    EXPECT_EQ(RootNames(pEngine), (std::vector<std::u16string>{u"Board$sceneProp", u"Node11", u"P$sceneProp"}));
    EXPECT_TRUE(ui->vecBoxes.empty());
}

// A refused attach or root add still loads the model, but the generated name is not given.
TEST_F(ModelLoadingTest, RefusedAttachOrAddLoadsWithoutRenaming) {
    const HRESULT hrRefused = MakeHr(0x80041234u);
    std::u16string strDevice = Put("R.wrl", TextBytes(DEVICE_MODEL));
    std::u16string strBoard = Put("quorvel_board.wrl", TextBytes(BOARD_MODEL));
    manage.nNodeCounter = 10;

    BSTR bSite = nullptr;
    ComPtr<IVrmlNode> pSite, pNode;
    // The refusal hits the step that puts the device into its site. The model still counts as
    // loaded and both nodes are returned, but the site name output stays null and the second
    // number is not given out as a name.
    VrmlTestFailCall(pEngine, u"IVrmlMFNode::Add", hrRefused, 1);
    EXPECT_TRUE(manage.LoadDeviceModel(strDevice, &bSite, nullptr, &pSite, &pNode));
    EXPECT_EQ(bSite, nullptr);
    EXPECT_EQ(NodeName(pSite), u"Node11");  // the name CreateSite gave
    EXPECT_EQ(NodeName(pNode), u"Device");
    EXPECT_EQ(RootNames(pEngine), (std::vector<std::u16string>{u"Node11"}));

    // The scene properties' add goes through, the board's is refused.
    BSTR bNode = nullptr;
    // The last argument lets one call pass before the failure starts: the first add is the scene
    // properties, the second is the board.
    VrmlTestFailCall(pEngine, u"IVrmlNodeCollection::Add", hrRefused, 1, 1);
    EXPECT_TRUE(manage.LoadModel(strBoard, &bNode, nullptr, &pNode, MODELLOAD_DIRECT));
    EXPECT_EQ(bNode, nullptr);
    EXPECT_EQ(NodeName(pNode), u"Board");
    // The board is returned through pNode under its own name Board, yet it is not among the root
    // nodes.
    EXPECT_EQ(RootNames(pEngine), (std::vector<std::u16string>{u"Node11", u"Board$sceneProp"}));

    std::u16string strLibrary = Put("lib.wrl", Encipher(ProtoLibraryText()));
    // One prototype that cannot be declared fails the whole library. The same file loads once the
    // failure is cleared, so the first try leaves nothing that blocks a second.
    VrmlTestFailCall(pEngine, u"IVrmlProtoTable::Add", hrRefused, 1);
    EXPECT_FALSE(manage.LoadProtoLibrary(strLibrary));
    VrmlTestClearFailures(pEngine);
    EXPECT_TRUE(manage.LoadProtoLibrary(strLibrary));
    EXPECT_TRUE(ui->vecBoxes.empty());
}

TEST_F(ModelLoadingTest, PlainGzipAndEncipheredModelsAllLoad) {
    struct Case {
        const char* pszName;
        std::vector<std::uint8_t> vecBytes;
    };
    const Case aCases[] = {
        {"plain", TextBytes(BOARD_MODEL)},
        {"gzip", Gzip(BOARD_MODEL)},
        {"enciphered", Encipher(BOARD_MODEL)},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        std::u16string strModel = Put(std::string(c.pszName) + ".wrl", c.vecBytes);
        ComPtr<IVrmlNode> pNode, pSite;
        // The same text serves both loaders: each takes the first node with an object name, once
        // placed directly in the root and once in a site. Format detection therefore gets tested
        // on both routes.
        EXPECT_TRUE(manage.LoadModel(strModel, nullptr, nullptr, &pNode, MODELLOAD_DIRECT));
        EXPECT_TRUE(manage.LoadDeviceModel(strModel, nullptr, nullptr, &pSite, &pNode));
    }
    EXPECT_TRUE(ui->vecBoxes.empty());
}

// The control's manager and the assembly object's count apart on one engine.
TEST_F(ModelLoadingTest, TwoManagersNeverShareARootName) {
    // Both are bound to the host's world at the same moment, so both count from its 7 names.
    ASSERT_EQ(VrmlTestLoadScene(pEngine,
                                "#VRML V2.0 utf8\nDEF A Group {} DEF B Group {} DEF C Group {}\n"
                                "DEF D Group {} DEF E Group {} DEF F Group {} DEF G Group {}\n"),
              S_OK);
    // Binding sets the counter from the names already in the scene. SetUp did this while the scene
    // was empty, so it is repeated now that the host's nodes are there.
    manage.SetEngine(pEngine);
    CSceneManage assembly;
    assembly.SetEngine(pEngine);
    ASSERT_EQ(manage.nNodeCounter, 7);
    ASSERT_EQ(assembly.nNodeCounter, 7);
    std::u16string strBoard = Put("quorvel_board.wrl", TextBytes(BOARD_MODEL));
    std::u16string strDevice = Put("R.wrl", TextBytes(DEVICE_MODEL));

    BSTR bBoard = nullptr, bDeviceSite = nullptr, bWeldSite = nullptr, bVirtual = nullptr;
    // Both counters stand at 7, so counting alone would give both managers the name Node8. The
    // loads alternate between the managers to provoke such a clash.
    ASSERT_TRUE(manage.LoadModel(strBoard, &bBoard, nullptr, nullptr, MODELLOAD_DIRECT));
    ASSERT_TRUE(assembly.LoadDeviceModel(strDevice, &bDeviceSite, nullptr, nullptr, nullptr));
    ASSERT_EQ(assembly.CreateStockProto(STOCKPROTO_WELDPOINT, nullptr, &bWeldSite, nullptr, 0), S_OK);
    ASSERT_TRUE(manage.LoadModel(strBoard, &bVirtual, nullptr, nullptr, MODELLOAD_DIRECT));
    ComBstr bstrBoard, bstrDeviceSite, bstrWeldSite, bstrVirtual;
    // The returned strings belong to the caller; Attach hands them to objects that free them.
    bstrBoard.Attach(bBoard);
    bstrDeviceSite.Attach(bDeviceSite);
    bstrWeldSite.Attach(bWeldSite);
    bstrVirtual.Attach(bVirtual);

    std::set<std::u16string> setNames{bstrBoard.Str(), bstrDeviceSite.Str(), bstrWeldSite.Str(), bstrVirtual.Str()};
    // A set drops duplicates, so four entries mean that the four names differ.
    EXPECT_EQ(setNames.size(), 4u);
    std::vector<std::u16string> vecRoot = RootNames(pEngine);
    // The multiset keeps duplicates, so a count of 1 also shows that no other root node, including
    // the host's seven, bears a generated name.
    std::multiset<std::u16string> setRoot(vecRoot.begin(), vecRoot.end());
    for (const auto& strName : setNames) EXPECT_EQ(setRoot.count(strName), 1u) << U16ToUtf8(strName);

    // Removing the weld by its site's name takes the weld and nothing else.
    assembly.RemoveFromRoot(ComVariant(bstrWeldSite.Str()));
    // The names are read again after the removal, because the earlier list is a copy of the old
    // state.
    vecRoot = RootNames(pEngine);
    EXPECT_EQ(std::count(vecRoot.begin(), vecRoot.end(), bstrWeldSite.Str()), 0);
    EXPECT_EQ(std::count(vecRoot.begin(), vecRoot.end(), bstrBoard.Str()), 1);
    EXPECT_EQ(std::count(vecRoot.begin(), vecRoot.end(), bstrDeviceSite.Str()), 1);
    EXPECT_EQ(std::count(vecRoot.begin(), vecRoot.end(), bstrVirtual.Str()), 1);
}

}  // namespace
