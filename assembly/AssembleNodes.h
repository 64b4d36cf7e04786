// Small readers and writers of scene nodes shared by the assembly object's files. Each one is a
// step that may fail: a failure is reported by the result and changes nothing.
#pragma once

#include <array>
#include <string>

#include "platform/com/Com.h"
#include "platform/vrml/VrmlInterfaces.h"

namespace assemble_nodes {

// The node's SFString "_object_name_"; false when it cannot be read.
bool ReadObjectName(IVrmlNode* pNode, std::u16string& strName);
bool WriteObjectName(IVrmlNode* pNode, const std::u16string& strName);
// An SFVec3f field, three floats; a read fills p3 only when all three convert.
bool ReadVec3(IVrmlNode* pNode, const char16_t* pszField, std::array<float, 3>& p3);
bool WriteVec3(IVrmlNode* pNode, const char16_t* pszField, const std::array<float, 3>& p3);
// "rotation" = (0, 0, 1, quarter turns x -1.57), the angle computed in double, stored as a float.
bool WriteQuarterTurns(IVrmlNode* pNode, int nRotation);
// The node's "children" as a node list; empty when it has none.
ComPtr<IVrmlMFNode> Children(IVrmlNode* pNode);
// The DEF name; empty when the node has none or cannot say.
std::u16string DefName(IVrmlNode* pNode);
std::u16string TypeName(IVrmlNode* pNode);

}  // namespace assemble_nodes
