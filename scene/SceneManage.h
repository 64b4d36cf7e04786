// The program's handle on the engine's scene: generated DEF names, site nodes, the root
// collection, the stock PROTOs, scene export, and loading model files into nodes.
//
// Scene conventions relied on (the PROTO library provides them):
// - the PROTO "_object_site_", whose instances have an SFString "_object_name_", an SFNode
//   "_parent_site_" and an MFNode "children": the grouping node every placed object sits in;
// - model nodes with an SFString "_object_name_" and an SFNode "_object_site_" (a site child
//   without "_object_site_" is linked through its "_parent_site_");
// - the twelve stock PROTOs of STOCKPROTO_NAMES.
//
// Two managers (the control's and the assembly object's) work on one engine; generated names
// skip every name the engine already holds, so the two never hand out the same one.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/com/Com.h"
#include "platform/components/ComponentInterfaces.h"
#include "platform/vrml/VrmlInterfaces.h"
#include "scene/CreateVrmlFromUrl.h"

constexpr int STOCKPROTO_WELDPOINT = 6;  // the weld-point model
constexpr int STOCKPROTO_COUNT = 12;

inline constexpr std::array<const char16_t*, STOCKPROTO_COUNT> STOCKPROTO_NAMES = {
    u"_23D11AA5-25B6-4D2D-84D7-64BC502D3CE6", u"_03825391-BFBE-4B3E-A327-62362E40D7ED",
    u"_40F175F5-05C1-4D76-8848-8FC46D0CC36E", u"_40F175F5-05C1-4D76-9290-89846D1CC34E",
    u"_AE413D82-431B-4A0D-973B-224BD24CF181", u"_6C863B54-7FF3-4886-AA43-BF965D7DF8F9",
    u"_C0A00BDC-8419-47AF-BB73-1F0B8CE4F4F2", u"_0DD3C611-65C5-4b18-A848-37DD99BED2FF",
    u"_09CE8D59-933A-486A-BBCB-A3117AF1A7D3", u"_9B527F4C-7075-48A1-91B6-AFA32BB7062B",
    u"_892CCAF8-5CCC-4C09-B433-4B92A72413A8", u"_8B781A01-D7C9-11D5-BAD8-000244078FB4",
};

constexpr int MODELLOAD_DIRECT = 1;  // the only way LoadModel loads

inline constexpr const char16_t* SITE_PROTO_NAME = u"_object_site_";
inline constexpr const char16_t* SITE_FIELD_OBJECT_NAME = u"_object_name_";
inline constexpr const char16_t* SITE_FIELD_PARENT = u"_parent_site_";
inline constexpr const char16_t* SITE_FIELD_CHILDREN = u"children";
inline constexpr const char16_t* MODEL_FIELD_SITE = u"_object_site_";
inline constexpr const char16_t* DEVICE_SITE_OBJECT_NAME = u"EleParent";

// Out parameters of type ComPtr<T>* may be null where the caller does not want the value; what
// they held is released when they receive a new value. BSTR* outs are replaced (the old string
// is freed). Strings passed in as const OLECHAR* stay the caller's; null means "not given".
class CSceneManage {
public:
    CSceneManage();
    virtual ~CSceneManage();
    CSceneManage(const CSceneManage&) = delete;
    CSceneManage& operator=(const CSceneManage&) = delete;

    void SetEngine(IVrmlEngine* pNewEngine);
    int GetNamedNodeCount();
    // "Node%d" with the next number, skipping names the engine already holds.
    void NextNodeName(BSTR* pbstrName);
    bool NameNode(IVrmlNode* pNode);
    ComPtr<IVrmlProto> FindProto(std::u16string_view strName);
    ComPtr<IVrmlNode> CreateSite(IVrmlNode* pParentSite, const OLECHAR* pszObjectName);
    HRESULT AttachToSite(IVrmlNode* pSite, IVrmlNode* pChild, int bAppend);
    HRESULT SetSiteLink(IVrmlNode* pSite, IVrmlNode* pChild);
    void GetSiteLink(IVrmlNode* pNode, ComPtr<IVrmlNode>* ppSite);
    HRESULT AddToRoot(IVrmlNode* pNode);  // -1 for an empty node or without a root
    // Takes the VARIANT over and clears it.
    void RemoveFromRoot(VARIANT varName);
    // The caller keeps its VARIANT.
    void RemoveFromRoot(const ComVariant& varName);
    HRESULT FindObjectNode(IVrmlNodeArray* pNodes, BSTR* pbstrObjectName, BSTR* pbstrDefName);
    // -1 for an index outside the stock table.
    HRESULT CreateStockProto(int nStockProto, ComPtr<IVrmlNode>* ppNode, BSTR* pbstrSiteName,
                             const OLECHAR* pszObjectName, int bInSite);
    bool ExportScene(const std::u16string& strPath);
    ComPtr<IVrmlField> GetField(IVrmlNode* pNode, std::u16string_view strName);

    // Model loading.
    ComPtr<IVrmlNodeArray> LoadUrl(const std::u16string& strPath, bool bDecrypt);
    bool LoadProtoLibrary(const std::u16string& strPath);
    bool OpenModelStream(const std::u16string& strPath, IStream** ppStream, bool bDecrypt);
    ComPtr<IVrmlNodeArray> CreateModelNodes(const std::u16string& strPath, bool bDecrypt);
    bool LoadDeviceModel(const std::u16string& strPath, BSTR* pbstrSiteName, BSTR* pbstrObjectName,
                         ComPtr<IVrmlNode>* ppSite, ComPtr<IVrmlNode>* ppNode);
    bool LoadModel(const std::u16string& strPath, BSTR* pbstrNodeName, BSTR* pbstrObjectName, ComPtr<IVrmlNode>* ppNode,
                   int nMode);

    // The same two steps with any engine and cipher (the instruments load with their own).
    // A stream over global memory holding the plain model: deciphered (the file's size less 16
    // bytes) or the file as it is. *ppStream is null on failure, with nothing left allocated.
    static bool OpenModelStream(IModelCipher* pModelCipher, const std::u16string& strPath, IStream** ppStream,
                                bool bDecrypt);
    static ComPtr<IVrmlNodeArray> CreateModelNodes(IVrmlEngine* pModelEngine, IModelCipher* pModelCipher,
                                                   const std::u16string& strPath, bool bDecrypt);

    ComPtr<IVrmlEngine> pEngine;
    ComPtr<IVrmlNodeCollection> pRootNodes;
    ComPtr<IVrmlProtoTable> pProtoTable;
    int nNodeCounter = 0;
    ComPtr<CCreateVrmlFromUrl> pCreateCallback;
    ComPtr<IModelCipher> pCipher;
    ComPtr<ISceneWriter> pWriter;

private:
    bool IsNameTaken(const std::u16string& strName);
    ComPtr<IVrmlNodeArray> LoadModelNodes(const std::u16string& strPath);
};
