// A script array as a page's script hands it to a control: an IDispatch whose elements are the
// properties "0", "1", ... and whose "length" is their count. Numbers and texts come back as a
// script gives them: whole numbers VT_I4, other numbers VT_R8, texts VT_BSTR, holes VT_EMPTY.
//
//     ComVariant varRow = MakeScriptArray({ComVariant(u"12"), ComVariant(7), ComVariant(2.5)});
//     control.PutCableLib(varRow);
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "platform/com/Dispatch.h"
#include "platform/com/Variant.h"

class CScriptArray : public ComObject<IDispatch> {
public:
    explicit CScriptArray(std::vector<ComVariant> vecElements) : m_vecElements(std::move(vecElements)) {}

    HRESULT GetTypeInfoCount(UINT* pctinfo) override;
    HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
    // "0" to count - 1 (decimal, no sign, no leading zeros) and "length"; DISP_E_UNKNOWNNAME else.
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
    // Property get only, without arguments: a copy of the element (or the count as VT_I4).
    HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                   VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

    static constexpr DISPID DISPID_LENGTH = 0x10000;

private:
    std::vector<ComVariant> m_vecElements;
};

// A VT_DISPATCH VARIANT holding a new script array of the elements.
ComVariant MakeScriptArray(std::vector<ComVariant> vecElements);
// The same for texts only.
ComVariant MakeScriptArray(std::initializer_list<const char16_t*> listTexts);
