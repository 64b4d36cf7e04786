// The model-loading half of CSceneManage: model files (enciphered, plain VRML97 or gzip) into
// engine nodes.
#include <sys/stat.h>

#include <cstring>

#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "platform/win/UserInterface.h"
#include "scene/SceneManage.h"
#include "scene/VrmlFieldHelper.h"

namespace {

constexpr std::uint64_t MODEL_CIPHER_OVERHEAD = 16;  // the enciphered file's IV

void ShowNotice(const char16_t* pszText) { MessageBox(nullptr, pszText, Caption(u"提示"), MB_OK); }

// Where the deciphered copy of a model goes: beside it, with ".wrl" changed to ".tmp" in the
// file's own name (the folders are left alone), or ".tmp" added when the name has none.
std::u16string TemporaryNameFor(const std::u16string& strPath) {
    std::size_t nSlash = strPath.find_last_of(u"/\\");
    std::size_t nNameStart = nSlash == std::u16string::npos ? 0 : nSlash + 1;
    std::u16string strName = strPath.substr(nNameStart);
    bool bReplaced = false;
    for (std::size_t nAt = strName.find(u".wrl"); nAt != std::u16string::npos; nAt = strName.find(u".wrl", nAt + 4)) {
        strName.replace(nAt, 4, u".tmp");
        bReplaced = true;
    }
    if (!bReplaced) strName += u".tmp";
    return strPath.substr(0, nNameStart) + strName;
}

// The plain model must not be readable by anyone else while it lies on disk, whatever mode
// the decipher component gave the file it wrote.
void RestrictToOwner(const std::u16string& strPath) { ::chmod(PathToUtf8(strPath).c_str(), S_IRUSR | S_IWUSR); }

// A stream over a new movable block holding the bytes; null when it cannot be made.
bool StreamOverCopy(const void* pBytes, std::size_t nBytes, IStream** ppStream) {
    HGLOBAL hBlock = GlobalAlloc(GMEM_MOVEABLE, nBytes);
    if (!hBlock) return false;
    void* pBlock = GlobalLock(hBlock);
    if (!pBlock) {
        GlobalFree(hBlock);
        return false;
    }
    std::memcpy(pBlock, pBytes, nBytes);
    GlobalUnlock(hBlock);
    if (FAILED(CreateStreamOnHGlobal(hBlock, TRUE, ppStream)) || !*ppStream) {
        *ppStream = nullptr;
        GlobalFree(hBlock);
        return false;
    }
    return true;
}

}  // namespace

ComPtr<IVrmlNodeArray> CSceneManage::LoadUrl(const std::u16string& strPath, bool bDecrypt) {
    if (!pEngine || !pCreateCallback) return nullptr;
    if (!FileExists(strPath)) return nullptr;
    // A call that reports no nodes must not hand on those of the call before.
    pCreateCallback->Clear();

    HRESULT hr = S_OK;
    if (!bDecrypt) {
        hr = pEngine->CreateVrmlFromUrl(ComBstr(strPath), pCreateCallback.Get());
    } else {
        if (!pCipher) return nullptr;
        // A free name: a file that happens to carry the wanted name is never overwritten.
        std::optional<std::u16string> strTemporary = CreateUniqueFileBeside(TemporaryNameFor(strPath));
        if (!strTemporary) return nullptr;
        LONG nAnswer = pCipher->DecryptToFile(U16ToAnsi(strPath).c_str(), U16ToAnsi(*strTemporary).c_str());
        if (nAnswer != 0) {
            DeleteFile(*strTemporary);
            ShowNotice(u"解密失败!");
            if (nAnswer < 0) ShowNotice(u"加载模型失败!");
            return nullptr;
        }
        RestrictToOwner(*strTemporary);
        SetFileHidden(*strTemporary, true);
        hr = pEngine->CreateVrmlFromUrl(ComBstr(*strTemporary), pCreateCallback.Get());
        // The engine has finished reading the file by now.
        DeleteFile(*strTemporary);
    }
    if (FAILED(hr)) {
        pCreateCallback->Clear();
        ShowNotice(u"加载模型失败!");
        return nullptr;
    }
    return pCreateCallback->GetNodes();
}

bool CSceneManage::LoadProtoLibrary(const std::u16string& strPath) {
    ComPtr<IVrmlNodeArray> pNodes = LoadUrl(strPath, true);
    return pNodes && pProtoTable && SUCCEEDED(pProtoTable->Add(pNodes));
}

bool CSceneManage::OpenModelStream(IModelCipher* pModelCipher, const std::u16string& strPath, IStream** ppStream,
                                   bool bDecrypt) {
    if (!ppStream) return false;
    *ppStream = nullptr;
    if (!FileExists(strPath)) return false;

    if (bDecrypt) {
        if (!pModelCipher) return false;
        std::optional<std::uint64_t> nFileSize = FileSize(strPath);
        if (!nFileSize || *nFileSize <= MODEL_CIPHER_OVERHEAD) return false;
        // The buffer is made before the file is authenticated: no larger than a model can be.
        std::uint64_t nPlain = *nFileSize - MODEL_CIPHER_OVERHEAD;
        if (nPlain > FILE_LIMIT_MODEL) return false;
        BSTR bstrBuffer = SysAllocStringByteLen(nullptr, static_cast<UINT>(nPlain));
        if (!bstrBuffer) return false;
        bool bMade = false;
        LONG nAnswer = pModelCipher->DecryptToBuffer(ComBstr(strPath), &bstrBuffer);
        // Only a buffer that really holds that many bytes is read.
        if (nAnswer == 0 && bstrBuffer && SysStringByteLen(bstrBuffer) >= nPlain)
            bMade = StreamOverCopy(bstrBuffer, static_cast<std::size_t>(nPlain), ppStream);
        SysFreeString(bstrBuffer);
        return bMade;
    }

    std::optional<std::vector<std::uint8_t>> vecBytes = ReadFileBytes(strPath, FILE_LIMIT_MODEL);
    if (!vecBytes || vecBytes->empty()) return false;
    return StreamOverCopy(vecBytes->data(), vecBytes->size(), ppStream);
}

bool CSceneManage::OpenModelStream(const std::u16string& strPath, IStream** ppStream, bool bDecrypt) {
    return OpenModelStream(pCipher.Get(), strPath, ppStream, bDecrypt);
}

ComPtr<IVrmlNodeArray> CSceneManage::CreateModelNodes(IVrmlEngine* pModelEngine, IModelCipher* pModelCipher,
                                                      const std::u16string& strPath, bool bDecrypt) {
    if (!pModelEngine) return nullptr;
    ComPtr<IStream> pStream;
    if (!OpenModelStream(pModelCipher, strPath, pStream.ReleaseAndGetAddressOf(), bDecrypt)) return nullptr;
    ComPtr<IVrmlNodeArray> pNodes;
    if (FAILED(pModelEngine->CreateVrmlFromStream(pStream, pNodes.ReleaseAndGetAddressOf()))) return nullptr;
    return pNodes;
}

ComPtr<IVrmlNodeArray> CSceneManage::CreateModelNodes(const std::u16string& strPath, bool bDecrypt) {
    return CreateModelNodes(pEngine.Get(), pCipher.Get(), strPath, bDecrypt);
}

// Deciphered when that works, else read as the file is.
ComPtr<IVrmlNodeArray> CSceneManage::LoadModelNodes(const std::u16string& strPath) {
    ComPtr<IVrmlNodeArray> pNodes = CreateModelNodes(strPath, true);
    if (!pNodes) pNodes = CreateModelNodes(strPath, false);
    return pNodes;
}

bool CSceneManage::LoadDeviceModel(const std::u16string& strPath, BSTR* pbstrSiteName, BSTR* pbstrObjectName,
                                   ComPtr<IVrmlNode>* ppSite, ComPtr<IVrmlNode>* ppNode) {
    ComPtr<IVrmlNodeArray> pNodes = LoadModelNodes(strPath);
    LONG nCount = 0;
    if (!pNodes || FAILED(pNodes->Count(&nCount)) || nCount <= 0) return false;

    ComPtr<IVrmlNode> pSiteScratch, pNodeScratch;
    ComPtr<IVrmlNode>& pSite = ppSite ? *ppSite : pSiteScratch;
    ComPtr<IVrmlNode>& pNode = ppNode ? *ppNode : pNodeScratch;
    ComBstr bstrObjectScratch;
    BSTR* pbstrObject = pbstrObjectName ? pbstrObjectName : bstrObjectScratch.GetAddress();

    for (LONG i = 0; i < nCount; ++i) {
        if (FAILED(pNodes->Item(i, pNode.ReleaseAndGetAddressOf())) || !pNode) continue;
        if (FAILED(g_FieldHelper.AccessSFString(SITE_FIELD_OBJECT_NAME, pNode, pbstrObject, 1))) continue;
        pSite = CreateSite(nullptr, DEVICE_SITE_OBJECT_NAME);
        if (!pSite) continue;
        AddToRoot(pSite);
        if (SUCCEEDED(AttachToSite(pSite, pNode, 1))) {
            ComBstr bstrSiteScratch;
            BSTR* pbstrSite = pbstrSiteName ? pbstrSiteName : bstrSiteScratch.GetAddress();
            NextNodeName(pbstrSite);
            pSite->SetName(*pbstrSite);
        }
        return true;
    }
    return false;
}

bool CSceneManage::LoadModel(const std::u16string& strPath, BSTR* pbstrNodeName, BSTR* pbstrObjectName,
                             ComPtr<IVrmlNode>* ppNode, int nMode) {
    if (nMode != MODELLOAD_DIRECT) return false;
    ComPtr<IVrmlNodeArray> pNodes = LoadModelNodes(strPath);
    LONG nCount = 0;
    if (!pNodes || FAILED(pNodes->Count(&nCount)) || nCount <= 0) return false;

    ComPtr<IVrmlNode> pNodeScratch;
    ComPtr<IVrmlNode>& pNode = ppNode ? *ppNode : pNodeScratch;
    ComBstr bstrObjectScratch;
    BSTR* pbstrObject = pbstrObjectName ? pbstrObjectName : bstrObjectScratch.GetAddress();

    for (LONG i = 0; i < nCount; ++i) {
        if (FAILED(pNodes->Item(i, pNode.ReleaseAndGetAddressOf())) || !pNode) continue;
        ComBstr bstrDef;
        if (SUCCEEDED(pNode->GetName(bstrDef.GetAddress())) &&
            bstrDef.Str().find(u"$sceneProp") != std::u16string::npos && pRootNodes)
            pRootNodes->Add(pNode, VrmlPosition(0));
        if (FAILED(g_FieldHelper.AccessSFString(SITE_FIELD_OBJECT_NAME, pNode, pbstrObject, 1))) continue;
        if (pRootNodes && SUCCEEDED(pRootNodes->Add(pNode, VrmlPosition(0)))) {
            ComBstr bstrNodeScratch;
            BSTR* pbstrNode = pbstrNodeName ? pbstrNodeName : bstrNodeScratch.GetAddress();
            NextNodeName(pbstrNode);
            pNode->SetName(*pbstrNode);
        }
        return true;
    }
    return false;
}
