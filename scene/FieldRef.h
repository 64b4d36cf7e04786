// A cursor over node fields: from a node to its field by name, through an SFNode field into
// the node it holds, and from an MFNode field to one of its nodes; then it reads or writes the
// field it stands on.
//
//     CFieldRef(pBody).Select(u"translation").SetValue(varPoint);
//     ComPtr<IVrmlNode> pRange = CFieldRef(pNode).Select(u"children").SelectChild(0).GetNode();
//
// After each step at most one of pNode and pField is set. A failed step empties the cursor,
// every later step keeps it empty, and every read or write then gives E_FAIL.
#pragma once

#include <string_view>

#include "platform/com/Com.h"
#include "platform/vrml/VrmlInterfaces.h"

class CFieldRef {
public:
    explicit CFieldRef(IVrmlNode* pStartNode) : pNode(pStartNode) {}
    explicit CFieldRef(IVrmlField* pStartField) : pField(pStartField) {}
    ~CFieldRef() { Clear(); }

    // One step by field name; from a field it continues in the node the SFNode field holds.
    CFieldRef& Select(std::u16string_view strName);
    // One step into a node list, counted from 0.
    CFieldRef& SelectChild(int nIndex);

    ComPtr<IVrmlNode> GetNode() const { return pNode; }
    ComPtr<IVrmlField> GetField() const { return pField; }

    HRESULT GetString(BSTR* pValue);  // an SFString field; *pValue is an out slot
    // Any field: a multi-valued one as VT_ARRAY|VT_VARIANT of its elements (an empty list
    // leaves *pValue untouched), a single-valued one as the engine gives it.
    HRESULT GetValue(VARIANT* pValue);

    // SFInt32, or an SFColor given as 0x00RRGGBB.
    HRESULT SetInt(int nValue);
    HRESULT SetFloat(float fValue);
    HRESULT SetTime(double dSeconds);
    // Takes the BSTR over and frees it on every path.
    HRESULT SetString(BSTR bstrValue);
    // The caller keeps its string.
    HRESULT SetString(const ComBstr& bstrValue);
    // Takes the VARIANT over and clears it on every path.
    HRESULT SetValue(VARIANT varValue);
    // The caller keeps its VARIANT.
    HRESULT SetValue(const ComVariant& varValue);

    // Releases the field, then the node.
    void Clear() {
        pField.Reset();
        pNode.Reset();
    }

    // The node's field of that name: E_FAIL without a node, a name or an out slot; otherwise
    // the answer of the lookup or of asking the field for IVrmlField.
    static HRESULT FindField(IVrmlNode* pFrom, std::u16string_view strName, IVrmlField** ppField);

private:
    template <class T>
    ComPtr<T> FieldAs() const {
        return pField ? pField.As<T>() : nullptr;
    }

    ComPtr<IVrmlNode> pNode;
    ComPtr<IVrmlField> pField;
};
