// The in-process VRML97 engine: CVrmlEngine implements IVrmlEngine (from IDispatch) and
// IServiceProvider (the camera service) over one CVrmlWorld (VrmlNodeModel.h).
//
// Choices of this engine where the interfaces leave them open:
// - The scene starts empty. Nodes made by CreateVrmlFromUrl, ...FromStream and ...FromString
//   are not in the scene until they are added to the root collection or below a node that is.
// - Named nodes (GetNamedNodes): every node that carried a DEF name in the top scope of a text
//   parsed by CreateVrmlFromUrl, ...FromStream or ...FromString (not PROTO bodies), and every
//   node passed to RegisterNode. Lookup by name uses the node's current name, so a node renamed
//   with SetName is found under its new name; the latest registered node of a name wins.
// - A text that declares PROTOs but has no nodes gives an array holding one WorldInfo node
//   whose "info" lists the PROTO names; the declarations travel with the array for
//   IVrmlProtoTable::Add. An empty text gives an empty array.
// - CreateProtoFromString declares the text's top-level PROTOs (E_FAIL when it has none).
// - CreateNode takes the standard node types (TransformSensor included); the name is the new
//   node's DEF name, not registered.
// - SetValue on an eventOut fails (E_FAIL): eventOuts are sent by the engine only (test hooks
//   can fire them).
// - Parse failures (syntax errors, EXTERNPROTO, unknown node types or fields, a PROTO named
//   like a standard node, nesting deeper than 256, more than 50000 nodes from one text) give
//   E_FAIL and create nothing. A ROUTE whose ends cannot be found is dropped, as browsers do.
// - A text needs no header; "#VRML V2.0" is the only header taken. Numbers use '.' whatever
//   the locale. Gzip data (1F 8B) is unpacked first.
// - Event cascades: each field takes one event per cascade, so route loops end; cascades
//   started from inside event callbacks nest at most 32 deep (deeper writes keep their value
//   but send nothing).
#pragma once

#include <string>

#include "platform/vrml/VrmlInterfaces.h"
#include "platform/vrml/VrmlNodeModel.h"
#include "platform/vrml/VrmlSceneWriter.h"

// A new engine with an empty scene, the clock at 0 and redraw on.
ComPtr<IVrmlEngine> CreateVrmlEngine();
