// The scene as VRML97 text, for the scene-writer component.
#pragma once

#include <string>

#include "platform/vrml/VrmlInterfaces.h"

// Writes the engine's current scene as VRML97 text (UTF-8) that its own parser reads back to
// the same scene: the header, the PROTO declarations the scene's instances use (as they were
// declared), the root nodes in order with every field that differs from its default, DEF/USE
// for nodes met twice, then the ROUTEs between the scene's nodes. A node that must be USEd
// but whose name does not name it at that point (no name, or the name is taken by a later
// node) is written under a made-up name ("_wbN"), and names that are no VRML97 identifiers
// have their faulty characters replaced by '_'.
HRESULT VrmlWriteScene(IVrmlEngine* engine, std::string& utf8Text);
