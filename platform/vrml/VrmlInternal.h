// Pieces of the in-process engine shared between its source files (not for its users).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vrml/VrmlNodeModel.h"

// A PROTO declaration: its interface (the instances' node type), the master copy of its body
// that every instance is cloned from, the IS bindings and ROUTEs inside the body, and the text
// it was declared with (for the scene writer).
struct CVrmlProtoDecl {
    struct CIsBinding {
        ComPtr<CVrmlNode> pInner;  // a master body node
        int nInnerField = -1;
        int nInterfaceField = -1;
        bool bInit = false;  // the inner field starts with the interface field's value
        bool bDown = false;  // events into the interface field reach the inner field
        bool bUp = false;    // events out of the inner field go out of the interface field
    };
    struct CRouteDecl {
        ComPtr<CVrmlNode> pFrom;
        int nFromField = -1;
        ComPtr<CVrmlNode> pTo;
        int nToField = -1;
    };

    std::u16string strName;
    std::shared_ptr<CVrmlNodeType> pType;  // interface; pType->pProto == this
    std::vector<ComPtr<CVrmlNode>> vecBody;
    std::vector<CIsBinding> vecIs;
    std::vector<CRouteDecl> vecRoutes;
    // "PROTO name [ ... ] { ... }" as declared (or the EXTERNPROTO text that found no url),
    // UTF-8; a default that USEs a node of the text is written as NULL or [].
    std::string strSource;
    size_t nSourceNameEnd = 0;                             // where the name ends in strSource
    std::vector<std::shared_ptr<CVrmlProtoDecl>> vecUses;  // PROTOs declared outside it that it instances
    size_t nInstanceNodes = 1;                             // nodes one instance makes
    int nDepth = 1;                                        // nesting one instance adds
};

// What one parse produced.
struct CVrmlParseResult {
    std::vector<ComPtr<CVrmlNode>> vecNodes;                 // top-level node statements in order
    std::vector<std::shared_ptr<CVrmlProtoDecl>> vecProtos;  // top-level PROTO declarations
    std::vector<ComPtr<CVrmlNode>> vecNamed;                 // DEF'd nodes of the top scope
    std::string strError;                                    // why it failed
};

constexpr int VRML_MAX_DEPTH = 256;  // nesting of nodes, values and PROTOs, across Inline files too
// PROTO instances may not make more nodes than this, or than two per byte of the texts read:
// text written out node by node never comes near it, a PROTO that doubles its body does.
constexpr size_t VRML_MIN_NODE_BUDGET = 50000;
constexpr size_t VRML_MAX_TEXT = size_t(1) << 30;  // bytes of a text, plain or unpacked from gzip

// Parses VRML97 text (plain, or gzip when it starts with 1F 8B). The nodes are made in the
// world; PROTO names resolve in the text, then in the world's PROTO table, then as standard
// types. strPath names the file the text was read from: Inline and EXTERNPROTO urls are read
// relative to it (a text of no file reads none). Warnings (what was skipped) and the reason
// of a refusal go to the debug output, and the world keeps the reason. On failure nothing
// that was made stays linked.
HRESULT VrmlParseText(CVrmlWorld& world, std::string_view bytes, CVrmlParseResult& out,
                      const std::u16string& strPath = std::u16string());
// Unpacks gzip data (every member of it); false when it is damaged or larger than nLimit, which
// is found out with little memory however large it would be.
enum class EVrmlGunzip { Ok, Damaged, TooLarge };
EVrmlGunzip VrmlGunzip(std::string_view bytes, std::string& out, size_t nLimit = VRML_MAX_TEXT);
// One field value of the type in VRML97 syntax; nodes are not allowed (NULL and [] are).
bool VrmlParseValueText(std::string_view text, LONG nType, CVrmlValue& out);
// The VRML97 type name (SFBool...) and back; 0 for an unknown name.
const char* VrmlTypeName(LONG nType);
LONG VrmlSingleType(LONG nMulti);  // MF type to its element type; 0 for others
LONG VrmlTypeFromName(std::string_view name);
bool VrmlIsIdentifier(std::string_view id);

// Values and VARIANTs.
HRESULT VrmlValueToVariant(const CVrmlValue& value, VARIANT* out);                // single-valued types
HRESULT VrmlElementToVariant(const CVrmlValue& value, LONG index, VARIANT* out);  // an MF element
LONG VrmlValueCount(const CVrmlValue& value);                                     // elements of an MF value
HRESULT VrmlVariantToValue(const VARIANT& in, LONG nType, CVrmlValue& out);       // SF; for MF: an array of elements
HRESULT VrmlVariantToFloats(const VARIANT& in, size_t n, float* out);             // exactly n numbers
// MF editing on a copy of the value: insert at index (index == count appends), set (index >= count
// grows the list with default elements), remove.
HRESULT VrmlInsertElement(CVrmlValue& value, LONG index, const VARIANT& element);
HRESULT VrmlSetElement(CVrmlValue& value, LONG index, const VARIANT& element);
HRESULT VrmlRemoveElement(CVrmlValue& value, LONG index);

// Field objects.
CVrmlField* VrmlCreateField(std::shared_ptr<const CVrmlFieldDecl> pDecl, CVrmlNode* pOwner, int nIndex);
// A detached copy of a field's value for OnEventOut; with pHit it also answers IVrmlPickInfo.
ComPtr<IVrmlField> VrmlCreateEventValue(const CVrmlField& field, const CVrmlValue& value, const VrmlVec3* pHit);

// The position VARIANT of the collections' and MF fields' Add: 0 append, 1 prepend.
bool VrmlPositionIsFront(const VARIANT& position, bool* pFront);

// Failure injection at the start of an engine object's call.
#define VRML_CHECK_FAIL(worldPtr, itf, method)                             \
    do {                                                                   \
        if (worldPtr) {                                                    \
            HRESULT hrFail_ = (worldPtr)->CheckFailure(u##itf, u##method); \
            if (hrFail_ != S_OK) return hrFail_;                           \
        }                                                                  \
    } while (0)

// The engine's node arrays; those made by a parse also carry the text's PROTO declarations.
class CVrmlNodeArray : public ComObject<IVrmlNodeArray> {
public:
    CVrmlNodeArray(std::vector<ComPtr<CVrmlNode>> vecNodes, std::vector<std::shared_ptr<CVrmlProtoDecl>> vecProtos,
                   std::weak_ptr<CVrmlWorld> pWorld)
        : m_vecNodes(std::move(vecNodes)), m_vecProtos(std::move(vecProtos)), m_pWorld(std::move(pWorld)) {}
    HRESULT Count(LONG* count) override;
    HRESULT Item(LONG index, IVrmlNode** node) override;
    const std::vector<ComPtr<CVrmlNode>>& Nodes() const { return m_vecNodes; }
    const std::vector<std::shared_ptr<CVrmlProtoDecl>>& Protos() const { return m_vecProtos; }

private:
    std::vector<ComPtr<CVrmlNode>> m_vecNodes;
    std::vector<std::shared_ptr<CVrmlProtoDecl>> m_vecProtos;
    std::weak_ptr<CVrmlWorld> m_pWorld;
};
