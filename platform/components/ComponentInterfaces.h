// The outside components the control creates by class id: the model decipher, the scene
// writer and the control-logic component.
#pragma once

#include "platform/com/Com.h"
#include "platform/vrml/VrmlInterfaces.h"

constexpr CLSID CLSID_ModelCipher = MakeGuid("43C439FA-4CA3-4E6B-8CF4-E0FE5A84A0AC");
constexpr CLSID CLSID_SceneWriter = MakeGuid("18D4B075-AE23-4186-8C84-1967714BBD85");
constexpr CLSID CLSID_ControlLogic = MakeGuid("03A83199-57E2-4957-986E-3B2DCDBAD1A4");

// Answers of IModelCipher. Positive: the file itself is refused; negative: the key setting, a
// file that cannot be read or written, or the caller's arguments.
constexpr LONG MODELCIPHER_OK = 0;
constexpr LONG MODELCIPHER_REFUSED = 1;        // authentication failed: wrong key or a changed byte
constexpr LONG MODELCIPHER_DAMAGED = 2;        // 16 bytes or less: no room for a model after the IV
constexpr LONG MODELCIPHER_NO_KEY = -1;        // WIREBAY_MODEL_KEY missing or not 128 hex digits
constexpr LONG MODELCIPHER_UNREADABLE = -2;    // the source is missing or cannot be read
constexpr LONG MODELCIPHER_UNWRITABLE = -3;    // the target cannot be written
constexpr LONG MODELCIPHER_BAD_ARGUMENT = -4;  // a null path, or a buffer not of the plain size
constexpr LONG MODELCIPHER_CIPHER_ERROR = -5;  // the cipher library failed

struct IModelCipher : IUnknown {
    static constexpr IID iid = MakeGuid("0E32CB26-7BCB-430B-BF16-5A77A8E1858E");
    using Base = IUnknown;
    // Both paths are 8-bit strings in the ANSI code page. 0 when the target holds the plain model;
    // on any other answer no target is written.
    virtual LONG DecryptToFile(const char* source, const char* target) = 0;
    // The caller passes a buffer of (file size - 16) bytes (SysAllocStringByteLen); 0 when it
    // holds the plain model in that many bytes. A buffer of another size is refused untouched.
    virtual LONG DecryptToBuffer(BSTR source, BSTR* buffer) = 0;
};

struct ISceneWriter : IUnknown {
    static constexpr IID iid = MakeGuid("DB8447B0-8117-40EE-84B4-59E0971DE4AA");
    using Base = IUnknown;
    virtual HRESULT Open(IVrmlEngine* engine, BSTR path, LONG mode) = 0;  // mode 1: create or replace
    virtual HRESULT Write(IVrmlEngine* engine, BSTR options) = 0;         // the whole current scene
    virtual HRESULT Close() = 0;
};

struct IControlLogic : IUnknown {
    static constexpr IID iid = MakeGuid("7FFEC237-8CAE-477C-BB8F-6C5873D99F8D");
    using Base = IUnknown;
    // The addresses of the control's four lists; the component may read and fill them.
    virtual HRESULT Enter(void* args1, void* args2, void* args3, void* elements) = 0;
    virtual HRESULT SetParameter(LONG id, VARIANT value) = 0;
    virtual HRESULT GetParameter(LONG id, VARIANT* value) = 0;
    virtual HRESULT Run() = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT Leave() = 0;
};

// Registers the three stand-ins in the component registry (tests may revoke any of them).
void RegisterOutsideComponents();
