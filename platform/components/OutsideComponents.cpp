// Registration of the three outside components in the component registry.
#include "platform/components/ComponentInterfaces.h"
#include "platform/components/ControlLogic.h"
#include "platform/components/ModelCipher.h"
#include "platform/components/SceneWriter.h"

namespace {
// Builds the create function for one component class. The local pointer drops its reference on
// return, so the new object survives only through the reference that a successful QueryInterface
// adds; a refused interface id destroys it.
template <class T>
ComCreateFunction Creator() {
    return [](REFIID riid, void** ppv) -> HRESULT {
        ComPtr<T> pObject = MakeCom<T>();
        return pObject->QueryInterface(riid, ppv);
    };
}
}  // namespace

void RegisterOutsideComponents() {
    CoRegisterClass(CLSID_ModelCipher, Creator<CModelCipher>());
    CoRegisterClass(CLSID_SceneWriter, Creator<CSceneWriter>());
    CoRegisterClass(CLSID_ControlLogic, Creator<CControlLogic>());
}
