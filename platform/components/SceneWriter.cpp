/*
 * Keeps one C file stream from Open to Close and writes the engine's scene text into it. Write
 * needs a successful Open first, and a second Write before Close continues after the first.
 */
#include "platform/components/SceneWriter.h"

#include <string>

#include "platform/vrml/VrmlSceneWriter.h"
#include "platform/win/Files.h"

CSceneWriter::~CSceneWriter() { Close(); }

HRESULT CSceneWriter::Open(IVrmlEngine* engine, BSTR path, LONG mode) {
    if (mode != SCENEWRITER_MODE_CREATE) return E_INVALIDARG;
    if (!engine) return E_POINTER;
    if (SysStringLen(path) == 0) return E_FAIL;
    std::string strPath = PathToUtf8(BstrToU16(path));  // backslashes are folder separators
    // Comes after the argument checks, so an Open refused by them leaves the earlier file open.
    Close();
    m_pFile = std::fopen(strPath.c_str(), "wb");
    return m_pFile ? S_OK : E_FAIL;
}

HRESULT CSceneWriter::Write(IVrmlEngine* engine, BSTR /*options*/) {
    if (!m_pFile) return E_UNEXPECTED;
    if (!engine) return E_POINTER;
    // The whole text is made first, so that a scene that cannot be read writes nothing.
    std::string strText;
    HRESULT hr = VrmlWriteScene(engine, strText);
    if (FAILED(hr)) return hr;
    // Flushing makes a full disk show up here and not only at Close.
    if (std::fwrite(strText.data(), 1, strText.size(), m_pFile) != strText.size() || std::fflush(m_pFile) != 0)
        return E_FAIL;
    return S_OK;
}

HRESULT CSceneWriter::Close() {
    if (!m_pFile) return S_OK;
    int nResult = std::fclose(m_pFile);
    // Cleared even when fclose fails, since the stream may not be used again; the destructor's
    // Close then does nothing.
    m_pFile = nullptr;
    return nResult == 0 ? S_OK : E_FAIL;
}
