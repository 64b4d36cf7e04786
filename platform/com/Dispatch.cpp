// Calling automation members by id and looking their ids up by name.
#include "platform/com/Dispatch.h"

#include <vector>

HRESULT DispInvoke(IDispatch* disp, DISPID id, WORD flags, const VARIANT* args, UINT count, VARIANT* result) {
    if (!disp) return E_POINTER;
    if (count && !args) return E_INVALIDARG;
    // The callee reads the arguments last first; they stay owned by the caller.
    std::vector<VARIANTARG> vecReversed;
    vecReversed.reserve(count);
    for (UINT i = count; i > 0; --i) vecReversed.push_back(args[i - 1]);
    DISPID idNamed = DISPID_PROPERTYPUT;
    DISPPARAMS params{};
    params.rgvarg = vecReversed.empty() ? nullptr : vecReversed.data();
    params.cArgs = count;
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        params.rgdispidNamedArgs = &idNamed;
        params.cNamedArgs = 1;
    }

    VARIANT varResult;
    VariantInit(&varResult);
    EXCEPINFO excep{};
    UINT uArgErr = 0;
    HRESULT hr = disp->Invoke(id, GUID_NULL, LOCALE_USER_DEFAULT, flags, &params, result ? &varResult : nullptr, &excep,
                              &uArgErr);
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrHelpFile);
    if (result) {
        VariantClear(result);
        *result = varResult;
    }
    return hr;
}

HRESULT DispGetId(IDispatch* disp, const std::u16string& name, DISPID* id) {
    if (!disp || !id) return E_POINTER;
    std::u16string strName = name;  // the callee takes a writable string
    LPOLESTR psz = strName.data();
    return disp->GetIDsOfNames(GUID_NULL, &psz, 1, LOCALE_USER_DEFAULT, id);
}
