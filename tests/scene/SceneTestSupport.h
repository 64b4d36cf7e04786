// Shared pieces of the scene tests: the temp folder, the model key, enciphered and gzip model
// files, the PROTO library of the scene conventions, and small readers of engine nodes.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/Com.h"
#include "platform/components/ComponentInterfaces.h"
#include "platform/components/ModelCipher.h"
#include "platform/vrml/VrmlEngine.h"
#include "platform/vrml/VrmlTestHooks.h"
#include "platform/win/Settings.h"
#include "tests/support/ModelKeySetting.h"
#include "tests/support/TempFolder.h"

// A fixture key for the tests only.
inline const char* const SCENE_TEST_KEY =
    "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff"
    "0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0";
// Has the same length and format as the key above but another value, so Encipher accepts either
// one as pszKey.
inline const char* const SCENE_OTHER_KEY =
    "ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100"
    "f0e1d2c3b4a5968778695a4b3c2d1e0ff0e1d2c3b4a5968778695a4b3c2d1e0f";

// pszKey has to be a key that ParseModelKey accepts, because the result is dereferenced at once. A
// failed encipher comes back as an empty vector, which callers can tell from real data by its
// size.
inline std::vector<std::uint8_t> Encipher(const std::string& strText, const char* pszKey = SCENE_TEST_KEY) {
    auto key = ParseModelKey(pszKey);
    auto vecBytes = EncipherBytes(*key, TextBytes(strText));
    return vecBytes ? *vecBytes : std::vector<std::uint8_t>();
}

inline std::vector<std::uint8_t> Gzip(const std::string& strText) {
    z_stream zs{};
    // Window bits of 15 give the largest window, and the added 16 makes zlib write a gzip header
    // and trailer instead of its own wrapper.
    deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // The buffer is sized for the worst case up front, so the one deflate call with Z_FINISH can
    // complete; a smaller buffer would need a loop.
    std::vector<std::uint8_t> vecOut(deflateBound(&zs, strText.size()) + 32);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(strText.data()));
    zs.avail_in = static_cast<uInt>(strText.size());
    zs.next_out = vecOut.data();
    zs.avail_out = static_cast<uInt>(vecOut.size());
    deflate(&zs, Z_FINISH);
    // Cuts the buffer from its worst-case size to the bytes really written.
    vecOut.resize(zs.total_out);
    deflateEnd(&zs);
    return vecOut;
}

// The mask drops the file type bits: a regular file with mode 0100600 gives 0600. A file that
// cannot be examined gives 0, the same as one without any permission bits.
inline unsigned FileMode(const std::string& strPath) {
    struct stat st {};
    return ::stat(strPath.c_str(), &st) == 0 ? (st.st_mode & 0777u) : 0u;
}

// The scene conventions: the site PROTO and the twelve stock PROTOs (each a small model with an
// object name and a site link), plus a PROTO with a field of every type the tests touch.
inline std::string ProtoLibraryText() {
    // The site passes its children straight to a Group. The fields are exposed, so they can be
    // read and set on an instance after it is created.
    std::string strText =
        "#VRML V2.0 utf8\n"
        "PROTO _object_site_ [\n"
        "  exposedField SFString _object_name_ \"\"\n"
        "  exposedField SFNode _parent_site_ NULL\n"
        "  exposedField MFNode children []\n"
        "] { Group { children IS children } }\n";
    // Stock PROTOs are looked up by name, so these strings have to match the entries of
    // STOCKPROTO_NAMES; a name that differs would leave that stock index without a PROTO.
    static const char* const apszStock[] = {
        "_23D11AA5-25B6-4D2D-84D7-64BC502D3CE6", "_03825391-BFBE-4B3E-A327-62362E40D7ED",
        "_40F175F5-05C1-4D76-8848-8FC46D0CC36E", "_40F175F5-05C1-4D76-9290-89846D1CC34E",
        "_AE413D82-431B-4A0D-973B-224BD24CF181", "_6C863B54-7FF3-4886-AA43-BF965D7DF8F9",
        "_C0A00BDC-8419-47AF-BB73-1F0B8CE4F4F2", "_0DD3C611-65C5-4b18-A848-37DD99BED2FF",
        "_09CE8D59-933A-486A-BBCB-A3117AF1A7D3", "_9B527F4C-7075-48A1-91B6-AFA32BB7062B",
        "_892CCAF8-5CCC-4C09-B433-4B92A72413A8", "_8B781A01-D7C9-11D5-BAD8-000244078FB4",
    };
    // Here _object_site_ is a field, the link back to the site, although the same word is the type
    // name of the site PROTO. A site has no such field and links to its parent through
    // _parent_site_.
    for (const char* pszName : apszStock) {
        strText += std::string("PROTO ") + pszName +
                   " [\n"
                   "  exposedField SFString _object_name_ \"\"\n"
                   "  exposedField SFNode _object_site_ NULL\n"
                   "  exposedField SFVec3f translation 0 0 0\n"
                   "] { Transform { translation IS translation\n"
                   "    children Shape { geometry Sphere { radius 0.01 } } } }\n";
    }
    // Of these fields just kids is wired into the body; the others hold values without changing
    // what the node shows.
    strText +=
        "PROTO Probe [\n"
        "  exposedField SFBool b FALSE\n"
        "  exposedField SFColor c 0 0 0\n"
        "  exposedField SFFloat f 0\n"
        "  exposedField SFInt32 i 0\n"
        "  exposedField SFNode n NULL\n"
        "  exposedField SFRotation r 0 0 1 0\n"
        "  exposedField SFString s \"\"\n"
        "  exposedField SFTime t 0\n"
        "  exposedField SFVec3f v 0 0 0\n"
        "  exposedField MFNode kids []\n"
        "  exposedField MFVec3f mv []\n"
        "] { Group { children IS kids } }\n";
    return strText;
}

// A fresh engine whose PROTO table holds the library (declared, nothing in the scene).
inline ComPtr<IVrmlEngine> EngineWithLibrary() {
    ComPtr<IVrmlEngine> pEngine = CreateVrmlEngine();
    // Declaring PROTOs adds no root nodes, so tests can count names and roots from zero.
    pEngine->CreateProtoFromString(ComBstr(Utf8ToU16(ProtoLibraryText())));
    return pEngine;
}

// The nodes of a VRML text (not added to the scene).
inline ComPtr<IVrmlNodeArray> NodesFromText(IVrmlEngine* pEngine, const std::string& strText) {
    ComPtr<IVrmlNodeArray> pNodes;
    pEngine->CreateVrmlFromString(ComBstr(Utf8ToU16(strText)), pNodes.ReleaseAndGetAddressOf());
    return pNodes;
}

// Takes the node at index 0 and ignores further ones. The result is empty when the text gives no
// node array, so tests that depend on the node should assert it first.
inline ComPtr<IVrmlNode> FirstNode(IVrmlEngine* pEngine, const std::string& strText) {
    ComPtr<IVrmlNodeArray> pNodes = NodesFromText(pEngine, strText);
    ComPtr<IVrmlNode> pNode;
    if (pNodes) pNodes->Item(0, pNode.ReleaseAndGetAddressOf());
    return pNode;
}

// A null node reads the same as a node without a name: both give an empty string.
inline std::u16string NodeName(IVrmlNode* pNode) {
    ComBstr bstrName;
    if (pNode) pNode->GetName(bstrName.GetAddress());
    return bstrName.Str();
}

inline std::u16string NodeType(IVrmlNode* pNode) {
    ComBstr bstrType;
    if (pNode) pNode->GetTypeName(bstrType.GetAddress());
    return bstrType.Str();
}

// The DEF names of the root nodes, in order.
inline std::vector<std::u16string> RootNames(IVrmlEngine* pEngine) {
    std::vector<std::u16string> vecNames;
    ComPtr<IVrmlNodeCollection> pRoot;
    pEngine->GetRootNodes(pRoot.ReleaseAndGetAddressOf());
    LONG nCount = 0;
    pRoot->Count(&nCount);
    // This collection runs from 1 to nCount inclusive, unlike the node array and MFNode lists,
    // which start at 0. An unnamed root node adds an empty string, so the size of the result is
    // still the number of root nodes.
    for (LONG i = 1; i <= nCount; ++i) {
        ComPtr<IVrmlNode> pNode;
        pRoot->Item(ComVariant(static_cast<int>(i)), pNode.ReleaseAndGetAddressOf());
        vecNames.push_back(NodeName(pNode));
    }
    return vecNames;
}

// Node i of an MFNode field; empty past the end.
inline ComPtr<IVrmlNode> ChildOf(IVrmlNode* pNode, const char16_t* pszField, LONG nIndex) {
    ComPtr<IVrmlFieldCollection> pFields;
    if (!pNode || FAILED(pNode->GetFields(pFields.ReleaseAndGetAddressOf()))) return nullptr;
    ComPtr<IVrmlField> pField;
    if (FAILED(pFields->Item(ComVariant(pszField), pField.ReleaseAndGetAddressOf()))) return nullptr;
    // The query for the list interface gives an empty pointer when the field has another type, so
    // a wrong field ends in the same null as a missing field or an index past the end.
    auto pList = pField.As<IVrmlMFNode>();
    ComPtr<IVrmlNode> pChild;
    if (pList) pList->Item(nIndex, pChild.ReleaseAndGetAddressOf());
    return pChild;
}

// Returns -1 when there is no node, no such field or no node list behind it, which keeps these
// cases apart from 0, an existing but empty list.
inline LONG ChildCount(IVrmlNode* pNode, const char16_t* pszField) {
    ComPtr<IVrmlFieldCollection> pFields;
    if (!pNode || FAILED(pNode->GetFields(pFields.ReleaseAndGetAddressOf()))) return -1;
    ComPtr<IVrmlField> pField;
    if (FAILED(pFields->Item(ComVariant(pszField), pField.ReleaseAndGetAddressOf()))) return -1;
    auto pList = pField.As<IVrmlMFNode>();
    LONG nCount = -1;
    if (pList) pList->Count(&nCount);
    return nCount;
}

// The node an SFNode field holds.
inline ComPtr<IVrmlNode> LinkOf(IVrmlNode* pNode, const char16_t* pszField) {
    ComPtr<IVrmlFieldCollection> pFields;
    if (!pNode || FAILED(pNode->GetFields(pFields.ReleaseAndGetAddressOf()))) return nullptr;
    ComPtr<IVrmlField> pField;
    if (FAILED(pFields->Item(ComVariant(pszField), pField.ReleaseAndGetAddressOf()))) return nullptr;
    auto pLink = pField.As<IVrmlSFNode>();
    ComPtr<IVrmlNode> pHeld;
    if (pLink) pLink->Get(pHeld.ReleaseAndGetAddressOf());
    return pHeld;
}
