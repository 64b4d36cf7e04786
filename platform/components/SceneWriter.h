// The scene-writer component: writes the engine's current scene as VRML97 text that the
// engine's own parser reads back to the same scene.
#pragma once

#include <cstdio>

#include "platform/components/ComponentInterfaces.h"

constexpr LONG SCENEWRITER_MODE_CREATE = 1;  // create the file, or replace what is there

class CSceneWriter : public ComObject<ISceneWriter> {
public:
    ~CSceneWriter() override;
    // E_INVALIDARG for another mode, E_POINTER without an engine, E_FAIL when the file cannot be
    // opened for writing. A file left open by an earlier Open is closed first.
    HRESULT Open(IVrmlEngine* engine, BSTR path, LONG mode) override;
    // The options are not read. E_UNEXPECTED before Open, E_POINTER without an engine, the
    // engine's failure when the scene cannot be read, E_FAIL when the text cannot be written.
    HRESULT Write(IVrmlEngine* engine, BSTR options) override;
    // S_OK also when nothing is open.
    HRESULT Close() override;

private:
    std::FILE* m_pFile = nullptr;
};
