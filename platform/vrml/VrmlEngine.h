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
// - Texts are read as the common browsers read them: an unknown field or node type is read
//   over (balanced) and a node of the wrong class in a node field (a Material among children)
//   is dropped, each with a warning naming the line on the debug output; the rest loads. A USE
//   of a skipped node gives nothing. A PROTO field's default may USE a node DEF'd earlier.
// - Inline: for a text read by CreateVrmlFromUrl, the url's files relative to that file (plain
//   or gzip) are read, each url in order until one loads; its nodes become the Inline's
//   children (for bounds and picking; their DEF names stay their own, as in the file). A file
//   is read once per load, a file cannot include itself (directly or through others), and
//   other urls (absolute paths, schemes) are not read. A text of no file reads no url.
// - EXTERNPROTO: local urls "file#Name", "file" (its first PROTO) and "#Name" are read like
//   Inline's; the PROTO found must have the declared interface. When no url gives one, the
//   text still loads: instances have the declared fields (at their type's default) and no
//   content, and a warning goes to the debug output.
// - Parse failures (syntax errors, a PROTO named like a standard node, nesting deeper than 256
//   across Inline files, PROTO instances that would make more than 50000 nodes or two per byte
//   of text, a text larger than 1 GiB, plain or unpacked) give E_FAIL and create nothing; the
//   reason ("line N: why", the line of the offending token) goes to the debug output and to
//   VrmlTestLastParseError. A ROUTE whose ends cannot be found is dropped, as browsers do.
// - A text needs no header; "#VRML V2.0" is the only header taken. Numbers use '.' whatever
//   the locale. Gzip data (1F 8B) is unpacked first; one that would unpack to more than 1 GiB
//   is refused without unpacking it all into memory.
// - Named nodes are found by name in constant time, however many earlier loads named.
// - Pick and RayPick list one hit per path to a shape: a pick that would list more than 4096
//   hits (a subtree shared along very many paths) fails with E_FAIL, and says so on the debug
//   output.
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
