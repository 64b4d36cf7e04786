/*
 * Reads and writes single fields of scene nodes for the assembly object, keeping no state of its
 * own. Most functions go through the shared g_FieldHelper, whose last argument is 1 for a read and
 * 0 for a write. Vectors and rotations pass through a variant, so the conversion and the field
 * access must both succeed. DefName and TypeName ask the node itself instead and also accept null.
 */
#include "assembly/AssembleNodes.h"

#include "assembly/AssembleObj.h"
#include "scene/SceneManage.h"
#include "scene/VrmlFieldHelper.h"

namespace assemble_nodes {

bool ReadObjectName(IVrmlNode* pNode, std::u16string& strName) {
    ComBstr bstrName;
    if (FAILED(g_FieldHelper.AccessSFString(SITE_FIELD_OBJECT_NAME, pNode, bstrName.GetAddress(), 1))) return false;
    strName = bstrName.Str();
    return true;
}

bool WriteObjectName(IVrmlNode* pNode, const std::u16string& strName) {
    ComBstr bstrName(strName);
    BSTR bstrValue = bstrName.Get();
    return SUCCEEDED(g_FieldHelper.AccessSFString(SITE_FIELD_OBJECT_NAME, pNode, &bstrValue, 0));
}

bool ReadVec3(IVrmlNode* pNode, const char16_t* pszField, std::array<float, 3>& p3) {
    ComVariant varValue;
    if (FAILED(g_FieldHelper.AccessSFVec3f(pszField, pNode, &varValue, 1))) return false;
    // Converted into a local array first, so that a failed read leaves p3 alone: SaveAssemble
    // passes in the stored position and relies on keeping it.
    std::array<float, 3> p3Read{};
    if (FAILED(g_FieldHelper.VariantToFloats(&varValue, p3Read.data(), 3))) return false;
    p3 = p3Read;
    return true;
}

bool WriteVec3(IVrmlNode* pNode, const char16_t* pszField, const std::array<float, 3>& p3) {
    ComVariant varValue;
    if (g_FieldHelper.FloatsToVariant(&varValue, p3.data(), 3) != 0) return false;
    return SUCCEEDED(g_FieldHelper.AccessSFVec3f(pszField, pNode, &varValue, 0));
}

bool WriteQuarterTurns(IVrmlNode* pNode, int nRotation) {
    // The count is not reduced to 0..3: 1 gives -1.57, 4 gives -6.28. Negative angles turn
    // clockwise when seen from +z.
    const float afRotation[4] = {0, 0, 1, static_cast<float>(nRotation * ROTATION_QUARTER_TURN)};
    ComVariant varValue;
    if (g_FieldHelper.FloatsToVariant(&varValue, afRotation, 4) != 0) return false;
    return SUCCEEDED(g_FieldHelper.AccessSFRotation(u"rotation", pNode, &varValue, 0));
}

ComPtr<IVrmlMFNode> Children(IVrmlNode* pNode) {
    ComPtr<IVrmlMFNode> pList;
    if (FAILED(g_FieldHelper.GetMFNode(SITE_FIELD_CHILDREN, pNode, pList.ReleaseAndGetAddressOf()))) return nullptr;
    return pList;
}

std::u16string DefName(IVrmlNode* pNode) {
    ComBstr bstrName;
    if (!pNode || FAILED(pNode->GetName(bstrName.GetAddress()))) return {};
    return bstrName.Str();
}

std::u16string TypeName(IVrmlNode* pNode) {
    ComBstr bstrType;
    if (!pNode || FAILED(pNode->GetTypeName(bstrType.GetAddress()))) return {};
    return bstrType.Str();
}

}  // namespace assemble_nodes
