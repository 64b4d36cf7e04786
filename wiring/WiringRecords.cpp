/*
 * Turns values from the host's cable library into plain C++ data: one reader fetches an array
 * element through COM dispatch, the others map a colour name and a size text to numbers. The
 * latter two write a usable fallback even when they return 1.
 */
#include "wiring/WiringRecords.h"

#include <cmath>
#include <cstdlib>

#include "platform/win/Numbers.h"

namespace {

struct CNamedColor {
    const char16_t* szName;
    CPoint3 p3Color;
};

constexpr CNamedColor kNamedColors[] = {
    {u"red", {1, 0, 0}},    {u"green", {0, 1, 0}},      {u"blue", {0, 0, 1}},
    {u"black", {0, 0, 0}},  {u"white", {1, 1, 1}},      {u"greenyellow", {0.4f, 0.5f, 0.2f}},
    {u"yellow", {1, 1, 0}}, {u"orange", {1, 0.85f, 0}},
};

// Single-precision constants of the radius, used at double width.
constexpr double kRadiusUnit = static_cast<double>(0.005f);
constexpr double kRadiusTenth = static_cast<double>(0.1f);
constexpr double kColorStep = static_cast<double>(0.001f);

}  // namespace

int GetScriptArrayItem(VARIANT* pArray, int nIndex, VARIANT* pOut) {
    if (!pArray || !pOut || nIndex < 0) return 1;
    // The output must already be an initialised VARIANT, because clearing releases what it holds.
    // It must not be the array itself, which would be emptied before the type check.
    VariantClear(pOut);
    // A null dispatch is a missing element, not a call.
    if (pArray->vt != VT_DISPATCH || !pArray->pdispVal) return 1;

    // Elements are looked up as properties named by their decimal index, so index 3 becomes "3".
    ComVariant varName(nIndex);
    HRESULT hr = varName.ChangeType(VT_BSTR);
    if (FAILED(hr)) return hr;
    LPOLESTR pszName = varName.bstrVal;
    DISPID nDispId = DISPID_UNKNOWN;
    hr = pArray->pdispVal->GetIDsOfNames(GUID_NULL, &pszName, 1, LOCALE_USER_DEFAULT, &nDispId);
    if (FAILED(hr)) return hr;

    DISPPARAMS noArgs{nullptr, nullptr, 0, 0};
    hr = pArray->pdispVal->Invoke(nDispId, GUID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_PROPERTYGET, &noArgs, pOut,
                                  nullptr, nullptr);
    if (FAILED(hr)) return hr;
    return 0;
}

int ColorFromName(std::u16string_view strName, CPoint3& p3Color) {
    for (const CNamedColor& row : kNamedColors) {
        if (strName == row.szName) {
            p3Color = row.p3Color;
            return 0;
        }
    }
    // Repeated calls with the same unknown name can give different colours; a remainder of 250
    // gives 0.25.
    for (float& fComponent : p3Color) fComponent = static_cast<float>((std::rand() % 1000) * kColorStep);
    return 1;
}

int RadiusFromSpec(std::u16string_view strSize, float& fRadius) {
    size_t nStar = strSize.find(u'*');
    // "3*2.5" leaves "2.5".
    std::u16string_view strNumber = nStar == std::u16string_view::npos ? strSize : strSize.substr(nStar + 1);
    float b = static_cast<float>(AtoF(strNumber));
    // An infinite or undefined size is no size.
    if (std::isfinite(b) && b > 1) {
        // A size of 4 gives 0.005 + 0.002 = 0.007.
        fRadius = static_cast<float>(kRadiusUnit + b * kRadiusTenth * kRadiusUnit);
        return 0;
    }
    if (std::isfinite(b) && b > 0) {
        fRadius = static_cast<float>(b * kRadiusUnit);
        return 0;
    }
    // Zero, negative and non-finite sizes end here.
    fRadius = static_cast<float>(kRadiusUnit);
    return 1;
}
