// Helpers for the tests of the in-process engine's core: parsing through the engine's own
// calls, field lookup, VARIANT vectors, and recording callbacks.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/Com.h"
#include "platform/vrml/VrmlEngine.h"
#include "platform/vrml/VrmlTestHooks.h"
#include "platform/win/RecordingUserInterface.h"

inline std::string VrmlDataPath(const std::string& name) { return std::string(WB_TEST_DATA) + "/vrml/" + name; }

inline std::string VrmlReadData(const std::string& name) {
    // A file that cannot be opened gives an empty string, just as an empty file does, so a wrong
    // name shows only in what the test then does with the text. The "rb" mode keeps the bytes as
    // they are on disk.
    std::string path = VrmlDataPath(name), s;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) s.append(buf, n);
        std::fclose(f);
    }
    return s;
}

// Records what the engine hands to OnCreate.
class CTestCreateCallback : public ComObject<ICreateVrmlFromUrlCallback> {
public:
    HRESULT GetTypeInfoCount(UINT* p) override { return p ? (*p = 0, S_OK) : E_POINTER; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
    HRESULT OnCreate(BSTR url, IUnknown* arg, IVrmlNodeArray* nodes, LONG status) override {
        // Only the count adds up over several calls; the other members hold what the last call
        // passed. The object and node array go into ComPtr members so that the test can still read
        // them after the engine's call has returned.
        ++nCalls;
        strUrl = BstrToU16(url);
        pArg = arg;
        pNodes = nodes;
        nStatus = status;
        return S_OK;
    }
    HRESULT QueryValue(INT* value, LONG) override { return value ? (*value = 1, S_OK) : E_POINTER; }
    HRESULT OnNotify(LONG) override { return S_OK; }

    int nCalls = 0;
    std::u16string strUrl;
    ComPtr<IUnknown> pArg;
    ComPtr<IVrmlNodeArray> pNodes;
    // Stays -1 until OnCreate runs, so a test can tell "not called" from a status of 0.
    LONG nStatus = -1;
};

// Records every OnEventOut: the id, the value's type and its value as a VARIANT.
class CTestEventRecorder : public ComObject<IVRMLEventCallback> {
public:
    struct CEvent {
        LONG nId = 0;
        LONG nType = 0;
        ComVariant value;
        bool bPick = false;
        ComVariant hit;
        double dTime = 0;
    };
    HRESULT OnEventOut(IUnknown* value, VARIANT* userData, DOUBLE time) override {
        CEvent e;
        // The id is taken from the user data only when that is a VT_I4. With null user data or
        // another type the event is still recorded, under id -1.
        e.nId = userData && userData->vt == VT_I4 ? userData->lVal : -1;
        e.dTime = time;
        ComPtr<IVrmlField> pField;
        // Reads as much as the value offers. A null value, or one that is no IVrmlField, leaves
        // nType 0 and the VARIANTs empty, but the event still enters the list, so the number and
        // order of events stay right.
        if (value && SUCCEEDED(value->QueryInterface(IVrmlField::iid, pField.ReleaseAndGetVoidAddressOf()))) {
            pField->GetType(&e.nType);
            ComPtr<IVrmlSingleValue> pSingle;
            // A field without IVrmlSingleValue keeps its type while its recorded value stays
            // empty.
            if (SUCCEEDED(value->QueryInterface(IVrmlSingleValue::iid, pSingle.ReleaseAndGetVoidAddressOf())))
                pSingle->GetValue(&e.value);
            ComPtr<IVrmlPickInfo> pPick;
            // The pick interface is asked for separately from the single value, so one event can
            // carry both. The hit point means something only when bPick is true.
            if (SUCCEEDED(value->QueryInterface(IVrmlPickInfo::iid, pPick.ReleaseAndGetVoidAddressOf()))) {
                e.bPick = true;
                pPick->GetHitPoint(&e.hit);
            }
        }
        vecEvents.push_back(std::move(e));
        return S_OK;
    }
    std::vector<CEvent> vecEvents;
};

// Builds an array of VARIANTs, one per number, as the fields take their vectors. {1, 2, 3} becomes
// a zero-based array of three elements.
inline ComVariant VrmlTestVector(std::initializer_list<float> values) {
    ComVariant v;
    SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(values.size()));
    LONG i = 0;
    for (float f : values) {
        ComVariant e(f);
        // SafeArrayPutElement stores a copy of the element, so the local one may go out of scope
        // at the end of each pass.
        SafeArrayPutElement(psa, &i, &e);
        ++i;
    }
    // From here the VARIANT owns the array; it must not be destroyed separately.
    v.vt = VT_ARRAY | VT_VARIANT;
    v.parray = psa;
    return v;
}

// The elements of an array VARIANT that are numbers; doubles keep SFImage's whole numbers exact.
inline std::vector<double> VrmlTestNumbers(const VARIANT& v) {
    std::vector<double> out;
    // Anything that is not an array, or an array VARIANT with a null pointer, counts as holding no
    // numbers.
    if (!(v.vt & VT_ARRAY) || !v.parray) return out;
    // With these start values the loop does not run if the bounds cannot be read. An empty
    // zero-based array has the same bounds, 0 and -1.
    LONG lo = 0, hi = -1;
    SafeArrayGetLBound(v.parray, 1, &lo);
    SafeArrayGetUBound(v.parray, 1, &hi);
    for (LONG i = lo; i <= hi; ++i) {
        // The element is read into a VARIANT, so the array must itself be made of VARIANTs, as
        // VrmlTestVector builds it.
        ComVariant e;
        SafeArrayGetElement(v.parray, &i, &e);
        ComVariant d;
        // An element that does not convert to a double is left out, not replaced by 0. The result
        // can then be shorter than the array, and later numbers move forward.
        if (SUCCEEDED(VariantChangeType(&d, &e, 0, VT_R8))) out.push_back(d.dblVal);
    }
    return out;
}

inline std::vector<float> VrmlTestFloats(const VARIANT& v) {
    std::vector<float> out;
    for (double d : VrmlTestNumbers(v)) out.push_back(static_cast<float>(d));
    return out;
}

inline ComPtr<IVrmlField> VrmlTestField(IVrmlNode* node, const std::u16string& name) {
    ComPtr<IVrmlField> f;
    ComPtr<IVrmlFieldCollection> fields;
    // A null node or a failed GetFields gives a null pointer, which callers can test for instead
    // of an HRESULT.
    if (!node || FAILED(node->GetFields(fields.ReleaseAndGetAddressOf()))) return f;
    ComVariant v(name);
    // The result of Item is not looked at; when it writes no field, the pointer stays null.
    fields->Item(v, f.ReleaseAndGetAddressOf());
    return f;
}

// Finds the field by name and then asks it for the typed interface, such as IVrmlSFVec3f. A
// missing field gives null, so a test that calls through the result directly relies on the field
// being there with that type.
template <class T>
ComPtr<T> VrmlTestTyped(IVrmlNode* node, const std::u16string& name) {
    ComPtr<IVrmlField> f = VrmlTestField(node, name);
    return f ? f.As<T>() : ComPtr<T>();
}

// A null node gives an empty name, the same as a node without one.
inline std::u16string VrmlTestName(IVrmlNode* node) {
    ComBstr b;
    if (node) node->GetName(b.GetAddress());
    return b.Str();
}

inline std::u16string VrmlTestTypeName(IVrmlNode* node) {
    ComBstr b;
    if (node) node->GetTypeName(b.GetAddress());
    return b.Str();
}

inline HRESULT VrmlTestParse(IVrmlEngine* engine, const std::string& utf8, ComPtr<IVrmlNodeArray>& out) {
    ComBstr text = ComBstr::FromUtf8(utf8);
    return engine->CreateVrmlFromString(text, out.ReleaseAndGetAddressOf());
}

inline ComPtr<IVrmlNode> VrmlTestItem(IVrmlNodeArray* nodes, LONG i) {
    ComPtr<IVrmlNode> p;
    if (nodes) nodes->Item(i, p.ReleaseAndGetAddressOf());
    return p;
}

// Reads the PROTO library into the engine's table through CreateVrmlFromUrl, as the control does.
inline void VrmlTestLoadLibrary(IVrmlEngine* engine) {
    // The ASSERT macros return from the function they stand in, which is why this one returns
    // void. A failure ends only the loading; the calling test goes on unless it checks for it.
    auto cb = MakeCom<CTestCreateCallback>();
    ComBstr path = ComBstr::FromUtf8(VrmlDataPath("protolib.wrl"));
    ASSERT_EQ(engine->CreateVrmlFromUrl(path, cb.Get()), S_OK);
    ComPtr<IVrmlProtoTable> table;
    ASSERT_EQ(engine->GetProtoTable(table.ReleaseAndGetAddressOf()), S_OK);
    // Reads pNodes straight after CreateVrmlFromUrl, so it relies on the callback having run
    // before that call returned.
    ASSERT_EQ(table->Add(cb->pNodes.Get()), S_OK);
}

// Looks the PROTO up in the engine's table and makes a node from it. The PROTO must have been
// added before, for instance by VrmlTestLoadLibrary; a name that is not found gives null.
inline ComPtr<IVrmlNode> VrmlTestInstance(IVrmlEngine* engine, const std::u16string& proto) {
    ComPtr<IVrmlProtoTable> table;
    engine->GetProtoTable(table.ReleaseAndGetAddressOf());
    ComPtr<IVrmlProto> p;
    ComVariant name(proto);
    ComPtr<IVrmlNode> node;
    if (table && SUCCEEDED(table->Find(name, p.ReleaseAndGetAddressOf())))
        p->CreateInstance(node.ReleaseAndGetAddressOf());
    return node;
}

// The named node of that name (its DEF name, or a name it was registered under).
inline ComPtr<IVrmlNode> VrmlTestNamed(IVrmlEngine* engine, const char16_t* name) {
    ComPtr<IVrmlNodeCollection> named;
    // EXPECT and not ASSERT, because a function that returns a value cannot use ASSERT. After a
    // failure the caller may get null.
    EXPECT_EQ(engine->GetNamedNodes(named.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IVrmlNode> node;
    ComVariant key(name);
    EXPECT_EQ(named->Item(key, node.ReleaseAndGetAddressOf()), S_OK) << U16ToUtf8(name);
    return node;
}

// DEF names of the nodes of an array (a hit list), "(Type)" for a node without one.
inline std::vector<std::string> VrmlTestHitNames(IVrmlNodeArray* hits) {
    std::vector<std::string> out;
    LONG n = 0;
    EXPECT_EQ(hits->Count(&n), S_OK);
    for (LONG i = 0; i < n; ++i) {
        ComPtr<IVrmlNode> node;
        EXPECT_EQ(hits->Item(i, node.ReleaseAndGetAddressOf()), S_OK);
        ComBstr name, type;
        node->GetName(name.GetAddress());
        node->GetTypeName(type.GetAddress());
        // A hit on an unnamed Shape is listed as "(Shape)", so expected lists can name each hit,
        // with or without a DEF name.
        out.push_back(name.Length() ? name.Utf8() : "(" + type.Utf8() + ")");
    }
    return out;
}

// The text gzip-packed (one member).
inline std::string VrmlTestGzip(const std::string& s) {
    z_stream zs{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own:
    // 16 + 15 = 31.
    deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // The bound is asked for after deflateInit2 because it depends on the stream's settings. With
    // an output this large, the one deflate call with Z_FINISH can take all the input and finish.
    std::string out(deflateBound(&zs, static_cast<uLong>(s.size())) + 32, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.data()));
    zs.avail_in = static_cast<uInt>(s.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    // Cuts the buffer from its estimated size to the bytes really written.
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// Files of a test, by name relative to the folder (folders are made as needed).
inline void VrmlTestWriteFiles(const std::string& strFolder,
                               std::initializer_list<std::pair<std::string, std::string>> files) {
    for (const auto& [name, bytes] : files) {
        std::filesystem::path p = std::filesystem::path(strFolder) / name;
        std::filesystem::create_directories(p.parent_path());
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement and can be read at once. An existing file is overwritten.
        std::ofstream(p, std::ios::binary) << bytes;
    }
}

// Reads a file through CreateVrmlFromUrl, as the control loads models.
inline HRESULT VrmlTestLoadUrl(IVrmlEngine* engine, const std::string& utf8Path, ComPtr<IVrmlNodeArray>& out) {
    auto cb = MakeCom<CTestCreateCallback>();
    HRESULT hr = engine->CreateVrmlFromUrl(ComBstr::FromUtf8(utf8Path), cb.Get());
    // Set whatever the result was: if the callback did not run, the caller's earlier array is
    // replaced by null.
    out = cb->pNodes;
    return hr;
}

// A node's bounds: centre x y z, size x y z.
inline std::vector<float> VrmlTestBounds(IVrmlNode* node) {
    ComVariant v;
    EXPECT_EQ(node->GetBounds(VARIANT_FALSE, &v), S_OK);
    return VrmlTestFloats(v);
}
