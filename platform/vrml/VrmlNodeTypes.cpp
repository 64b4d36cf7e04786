// The field declarations of the standard VRML97 node types, and TransformSensor.

#include <algorithm>
#include <iterator>
#include <unordered_map>

#include "platform/vrml/VrmlInternal.h"

namespace {

// One line per field: kind, type, name and (for fields and exposedFields) the default in VRML97
// syntax. A line without indentation names the next node type.
constexpr const char* kNodeTable = R"(
Anchor
 eventIn MFNode addChildren
 eventIn MFNode removeChildren
 exposedField MFNode children []
 exposedField SFString description ""
 exposedField MFString parameter []
 exposedField MFString url []
 field SFVec3f bboxCenter 0 0 0
 field SFVec3f bboxSize -1 -1 -1
Appearance
 exposedField SFNode material NULL
 exposedField SFNode texture NULL
 exposedField SFNode textureTransform NULL
AudioClip
 exposedField SFString description ""
 exposedField SFBool loop FALSE
 exposedField SFFloat pitch 1.0
 exposedField SFTime startTime 0
 exposedField SFTime stopTime 0
 exposedField MFString url []
 eventOut SFTime duration_changed
 eventOut SFBool isActive
Background
 eventIn SFBool set_bind
 exposedField MFFloat groundAngle []
 exposedField MFColor groundColor []
 exposedField MFString backUrl []
 exposedField MFString bottomUrl []
 exposedField MFString frontUrl []
 exposedField MFString leftUrl []
 exposedField MFString rightUrl []
 exposedField MFString topUrl []
 exposedField MFFloat skyAngle []
 exposedField MFColor skyColor 0 0 0
 eventOut SFBool isBound
Billboard
 eventIn MFNode addChildren
 eventIn MFNode removeChildren
 exposedField SFVec3f axisOfRotation 0 1 0
 exposedField MFNode children []
 field SFVec3f bboxCenter 0 0 0
 field SFVec3f bboxSize -1 -1 -1
Box
 field SFVec3f size 2 2 2
Collision
 eventIn MFNode addChildren
 eventIn MFNode removeChildren
 exposedField MFNode children []
 exposedField SFBool collide TRUE
 field SFVec3f bboxCenter 0 0 0
 field SFVec3f bboxSize -1 -1 -1
 field SFNode proxy NULL
 eventOut SFTime collideTime
Color
 exposedField MFColor color []
ColorInterpolator
 eventIn SFFloat set_fraction
 exposedField MFFloat key []
 exposedField MFColor keyValue []
 eventOut SFColor value_changed
Cone
 field SFFloat bottomRadius 1
 field SFFloat height 2
 field SFBool side TRUE
 field SFBool bottom TRUE
Coordinate
 exposedField MFVec3f point []
CoordinateInterpolator
 eventIn SFFloat set_fraction
 exposedField MFFloat key []
 exposedField MFVec3f keyValue []
 eventOut MFVec3f value_changed
Cylinder
 field SFBool bottom TRUE
 field SFFloat height 2
 field SFFloat radius 1
 field SFBool side TRUE
 field SFBool top TRUE
CylinderSensor
 exposedField SFBool autoOffset TRUE
 exposedField SFFloat diskAngle 0.262
 exposedField SFBool enabled TRUE
 exposedField SFFloat maxAngle -1
 exposedField SFFloat minAngle 0
 exposedField SFFloat offset 0
 eventOut SFBool isActive
 eventOut SFRotation rotation_changed
 eventOut SFVec3f trackPoint_changed
DirectionalLight
 exposedField SFFloat ambientIntensity 0
 exposedField SFColor color 1 1 1
 exposedField SFVec3f direction 0 0 -1
 exposedField SFFloat intensity 1
 exposedField SFBool on TRUE
ElevationGrid
 eventIn MFFloat set_height
 exposedField SFNode color NULL
 exposedField SFNode normal NULL
 exposedField SFNode texCoord NULL
 field MFFloat height []
 field SFBool ccw TRUE
 field SFBool colorPerVertex TRUE
 field SFFloat creaseAngle 0
 field SFBool normalPerVertex TRUE
 field SFBool solid TRUE
 field SFInt32 xDimension 0
 field SFFloat xSpacing 1.0
 field SFInt32 zDimension 0
 field SFFloat zSpacing 1.0
Extrusion
 eventIn MFVec2f set_crossSection
 eventIn MFRotation set_orientation
 eventIn MFVec2f set_scale
 eventIn MFVec3f set_spine
 field SFBool beginCap TRUE
 field SFBool ccw TRUE
 field SFBool convex TRUE
 field SFFloat creaseAngle 0
 field MFVec2f crossSection [1 1, 1 -1, -1 -1, -1 1, 1 1]
 field SFBool endCap TRUE
 field MFRotation orientation 0 0 1 0
 field MFVec2f scale 1 1
 field SFBool solid TRUE
 field MFVec3f spine [0 0 0, 0 1 0]
Fog
 exposedField SFColor color 1 1 1
 exposedField SFString fogType "LINEAR"
 exposedField SFFloat visibilityRange 0
 eventIn SFBool set_bind
 eventOut SFBool isBound
FontStyle
 field MFString family "SERIF"
 field SFBool horizontal TRUE
 field MFString justify "BEGIN"
 field SFString language ""
 field SFBool leftToRight TRUE
 field SFFloat size 1.0
 field SFFloat spacing 1.0
 field SFString style "PLAIN"
 field SFBool topToBottom TRUE
Group
 eventIn MFNode addChildren
 eventIn MFNode removeChildren
 exposedField MFNode children []
 field SFVec3f bboxCenter 0 0 0
 field SFVec3f bboxSize -1 -1 -1
ImageTexture
 exposedField MFString url []
 field SFBool repeatS TRUE
 field SFBool repeatT TRUE
IndexedFaceSet
 eventIn MFInt32 set_colorIndex
 eventIn MFInt32 set_coordIndex
 eventIn MFInt32 set_normalIndex
 eventIn MFInt32 set_texCoordIndex
 exposedField SFNode color NULL
 exposedField SFNode coord NULL
 exposedField SFNode normal NULL
 exposedField SFNode texCoord NULL
 field SFBool ccw TRUE
 field MFInt32 colorIndex []
 field SFBool colorPerVertex TRUE
 field SFBool convex TRUE
 field MFInt32 coordIndex []
 field SFFloat creaseAngle 0
 field MFInt32 normalIndex []
 field SFBool normalPerVertex TRUE
 field SFBool solid TRUE
 field MFInt32 texCoordIndex []
IndexedLineSet
 eventIn MFInt32 set_colorIndex
 eventIn MFInt32 set_coordIndex
 exposedField SFNode color NULL
 exposedField SFNode coord NULL
 field MFInt32 colorIndex []
 field SFBool colorPerVertex TRUE
 field MFInt32 coordIndex []
Inline
 exposedField MFString url []
 field SFVec3f bboxCenter 0 0 0
 field SFVec3f bboxSize -1 -1 -1
LOD
 exposedField MFNode level []
 field SFVec3f center 0 0 0
 field MFFloat range []
Material
 exposedField SFFloat ambientIntensity 0.2
 exposedField SFColor diffuseColor 0.8 0.8 0.8
 exposedField SFColor emissiveColor 0 0 0
 exposedField SFFloat shininess 0.2
 exposedField SFColor specularColor 0 0 0
 exposedField SFFloat transparency 0
MovieTexture
 exposedField SFBool loop FALSE
 exposedField SFFloat speed 1.0
 exposedField SFTime startTime 0
 exposedField SFTime stopTime 0
 exposedField MFString url []
 field SFBool repeatS TRUE
 field SFBool repeatT TRUE
 eventOut SFTime duration_changed
 eventOut SFBool isActive
NavigationInfo
 eventIn SFBool set_bind
 exposedField MFFloat avatarSize [0.25, 1.6, 0.75]
 exposedField SFBool headlight TRUE
 exposedField SFFloat speed 1.0
 exposedField MFString type ["WALK", "ANY"]
 exposedField SFFloat visibilityLimit 0.0
 eventOut SFBool isBound
Normal
 exposedField MFVec3f vector []
NormalInterpolator
 eventIn SFFloat set_fraction
 exposedField MFFloat key []
 exposedField MFVec3f keyValue []
 eventOut MFVec3f value_changed
OrientationInterpolator
 eventIn SFFloat set_fraction
 exposedField MFFloat key []
 exposedField MFRotation keyValue []
 eventOut SFRotation value_changed
PixelTexture
 exposedField SFImage image 0 0 0
 field SFBool repeatS TRUE
 field SFBool repeatT TRUE
PlaneSensor
 exposedField SFBool autoOffset TRUE
 exposedField SFBool enabled TRUE
 exposedField SFVec2f maxPosition -1 -1
 exposedField SFVec2f minPosition 0 0
 exposedField SFVec3f offset 0 0 0
 eventOut SFBool isActive
 eventOut SFVec3f trackPoint_changed
 eventOut SFVec3f translation_changed
PointLight
 exposedField SFFloat ambientIntensity 0
 exposedField SFVec3f attenuation 1 0 0
 exposedField SFColor color 1 1 1
 exposedField SFFloat intensity 1
 exposedField SFVec3f location 0 0 0
 exposedField SFBool on TRUE
 exposedField SFFloat radius 100
PointSet
 exposedField SFNode color NULL
 exposedField SFNode coord NULL
PositionInterpolator
 eventIn SFFloat set_fraction
 exposedField MFFloat key []
 exposedField MFVec3f keyValue []
 eventOut SFVec3f value_changed
ProximitySensor
 exposedField SFVec3f center 0 0 0
 exposedField SFVec3f size 0 0 0
 exposedField SFBool enabled TRUE
 eventOut SFBool isActive
 eventOut SFVec3f position_changed
 eventOut SFRotation orientation_changed
 eventOut SFTime enterTime
 eventOut SFTime exitTime
ScalarInterpolator
 eventIn SFFloat set_fraction
 exposedField MFFloat key []
 exposedField MFFloat keyValue []
 eventOut SFFloat value_changed
Script
 exposedField MFString url []
 field SFBool directOutput FALSE
 field SFBool mustEvaluate FALSE
Shape
 exposedField SFNode appearance NULL
 exposedField SFNode geometry NULL
Sound
 exposedField SFVec3f direction 0 0 1
 exposedField SFFloat intensity 1
 exposedField SFVec3f location 0 0 0
 exposedField SFFloat maxBack 10
 exposedField SFFloat maxFront 10
 exposedField SFFloat minBack 1
 exposedField SFFloat minFront 1
 exposedField SFFloat priority 0
 exposedField SFNode source NULL
 field SFBool spatialize TRUE
Sphere
 field SFFloat radius 1
SphereSensor
 exposedField SFBool autoOffset TRUE
 exposedField SFBool enabled TRUE
 exposedField SFRotation offset 0 1 0 0
 eventOut SFBool isActive
 eventOut SFRotation rotation_changed
 eventOut SFVec3f trackPoint_changed
SpotLight
 exposedField SFFloat ambientIntensity 0
 exposedField SFVec3f attenuation 1 0 0
 exposedField SFFloat beamWidth 1.570796
 exposedField SFColor color 1 1 1
 exposedField SFFloat cutOffAngle 0.785398
 exposedField SFVec3f direction 0 0 -1
 exposedField SFFloat intensity 1
 exposedField SFVec3f location 0 0 0
 exposedField SFBool on TRUE
 exposedField SFFloat radius 100
Switch
 exposedField MFNode choice []
 exposedField SFInt32 whichChoice -1
Text
 exposedField MFString string []
 exposedField SFNode fontStyle NULL
 exposedField MFFloat length []
 exposedField SFFloat maxExtent 0.0
TextureCoordinate
 exposedField MFVec2f point []
TextureTransform
 exposedField SFVec2f center 0 0
 exposedField SFFloat rotation 0
 exposedField SFVec2f scale 1 1
 exposedField SFVec2f translation 0 0
TimeSensor
 exposedField SFTime cycleInterval 1
 exposedField SFBool enabled TRUE
 exposedField SFBool loop FALSE
 exposedField SFTime startTime 0
 exposedField SFTime stopTime 0
 eventOut SFTime cycleTime
 eventOut SFFloat fraction_changed
 eventOut SFBool isActive
 eventOut SFTime time
TouchSensor
 exposedField SFBool enabled TRUE
 eventOut SFVec3f hitNormal_changed
 eventOut SFVec3f hitPoint_changed
 eventOut SFVec2f hitTexCoord_changed
 eventOut SFBool isActive
 eventOut SFBool isOver
 eventOut SFTime touchTime
Transform
 eventIn MFNode addChildren
 eventIn MFNode removeChildren
 exposedField SFVec3f center 0 0 0
 exposedField MFNode children []
 exposedField SFRotation rotation 0 0 1 0
 exposedField SFVec3f scale 1 1 1
 exposedField SFRotation scaleOrientation 0 0 1 0
 exposedField SFVec3f translation 0 0 0
 field SFVec3f bboxCenter 0 0 0
 field SFVec3f bboxSize -1 -1 -1
Viewpoint
 eventIn SFBool set_bind
 exposedField SFFloat fieldOfView 0.785398
 exposedField SFBool jump TRUE
 exposedField SFRotation orientation 0 0 1 0
 exposedField SFVec3f position 0 0 10
 field SFString description ""
 eventOut SFTime bindTime
 eventOut SFBool isBound
VisibilitySensor
 exposedField SFVec3f center 0 0 0
 exposedField SFBool enabled TRUE
 exposedField SFVec3f size 0 0 0
 eventOut SFTime enterTime
 eventOut SFTime exitTime
 eventOut SFBool isActive
WorldInfo
 field MFString info []
 field SFString title ""
TransformSensor
 exposedField SFVec3f center 0 0 0
 exposedField SFBool enabled TRUE
 exposedField SFVec3f size 0 0 0
 eventOut SFBool isActive
 eventOut SFTime enterTime
 eventOut SFTime exitTime
 eventOut SFVec3f translation_changed
 eventOut SFRotation rotation_changed
)";

// The classes of the standard types; a type named in no row is a child node.
struct CClassRow {
    // Type or field names parted by single spaces, the form that ListHas takes apart. A name has
    // to be spelled exactly as in kNodeTable, because a misspelt one matches nothing and its type
    // or field silently gets the fallback class.
    const char* szTypes;
    // A bit set of VRML_CLASS_ values. One row can carry several bits, as the MovieTexture row
    // does.
    unsigned nClasses;
};
// LookUpClass returns the first row that names the type, so a type with two classes needs one row
// with both bits rather than two rows. MovieTexture is therefore its own row: listed beside
// ImageTexture as well, it would lose the sound source bit.
constexpr CClassRow kTypeClasses[] = {
    {"Box Cone Cylinder ElevationGrid Extrusion IndexedFaceSet IndexedLineSet PointSet Sphere Text",
     VRML_CLASS_GEOMETRY},
    {"Appearance", VRML_CLASS_APPEARANCE},
    {"Material", VRML_CLASS_MATERIAL},
    {"ImageTexture PixelTexture", VRML_CLASS_TEXTURE},
    {"MovieTexture", VRML_CLASS_TEXTURE | VRML_CLASS_SOUND_SOURCE},
    {"AudioClip", VRML_CLASS_SOUND_SOURCE},
    {"TextureTransform", VRML_CLASS_TEXTURE_TRANSFORM},
    {"Coordinate", VRML_CLASS_COORDINATE},
    {"Color", VRML_CLASS_COLOR},
    {"Normal", VRML_CLASS_NORMAL},
    {"TextureCoordinate", VRML_CLASS_TEXTURE_COORDINATE},
    {"FontStyle", VRML_CLASS_FONT_STYLE},
};

// The classes the node fields of the standard types take, by field name.
constexpr CClassRow kFieldAccepts[] = {
    {"children addChildren removeChildren choice level proxy", VRML_CLASS_CHILD},
    {"geometry", VRML_CLASS_GEOMETRY},
    {"appearance", VRML_CLASS_APPEARANCE},
    {"material", VRML_CLASS_MATERIAL},
    {"texture", VRML_CLASS_TEXTURE},
    {"textureTransform", VRML_CLASS_TEXTURE_TRANSFORM},
    {"coord", VRML_CLASS_COORDINATE},
    {"color", VRML_CLASS_COLOR},
    {"normal", VRML_CLASS_NORMAL},
    {"texCoord", VRML_CLASS_TEXTURE_COORDINATE},
    {"fontStyle", VRML_CLASS_FONT_STYLE},
    {"source", VRML_CLASS_SOUND_SOURCE},
};

// Pairs a list of type names, in the same form as in CClassRow, with a single role. The role is an
// enumerator, not a mask, so a type has exactly one.
struct CRoleRow {
    const char* szTypes;
    EVrmlRole eRole;
};
// Group, Anchor, Billboard and Collision share a role, so code that goes by eRole alone cannot
// tell them apart. A type in no row, such as Material or PointLight, keeps whatever role a new
// CVrmlNodeType starts with.
constexpr CRoleRow kRoles[] = {
    {"Group Anchor Billboard Collision", EVrmlRole::Group},
    {"Transform", EVrmlRole::Transform},
    {"Switch", EVrmlRole::Switch},
    {"LOD", EVrmlRole::Lod},
    {"Inline", EVrmlRole::Inline},
    {"Shape", EVrmlRole::Shape},
    {"Box", EVrmlRole::Box},
    {"Sphere", EVrmlRole::Sphere},
    {"Cylinder", EVrmlRole::Cylinder},
    {"Cone", EVrmlRole::Cone},
    {"IndexedFaceSet", EVrmlRole::FaceSet},
    {"ElevationGrid", EVrmlRole::ElevationGrid},
    {"Extrusion", EVrmlRole::Extrusion},
    {"TouchSensor", EVrmlRole::TouchSensor},
    {"PlaneSensor", EVrmlRole::PlaneSensor},
    {"TransformSensor", EVrmlRole::TransformSensor},
};

// Compares whole words, which matters because many names begin with another one: "texture" must
// not match "textureTransform", nor "Color" match "ColorInterpolator". Each round tests the text
// before the first space and then drops it together with that space. Case counts, and an empty
// list contains nothing.
bool ListHas(std::string_view list, std::string_view word) {
    while (!list.empty()) {
        size_t n = list.find(' ');
        if (list.substr(0, n) == word) return true;
        // Without a further space this was the last word, and the empty view ends the loop. The
        // test is needed because npos + 1 wraps to 0, so substr would hand back the same word
        // forever.
        list = n == std::string_view::npos ? std::string_view() : list.substr(n + 1);
    }
    return false;
}

// Searches the rows in order and stops at the first hit. The caller chooses nNone, since the two
// tables need different fallbacks: an unlisted node type counts as a child node, while an unlisted
// node field accepts any class.
unsigned LookUpClass(const CClassRow* rows, size_t nRows, std::string_view name, unsigned nNone) {
    for (size_t i = 0; i < nRows; ++i)
        if (ListHas(rows[i].szTypes, name)) return rows[i].nClasses;
    return nNone;
}

// Any word other than the three tested ones counts as a plain field, so a misspelt kind in
// kNodeTable gives a field instead of an error.
VrmlFieldKind KindFromName(std::string_view s) {
    if (s == "exposedField") return VRML_KIND_EXPOSEDFIELD;
    if (s == "eventIn") return VRML_KIND_EVENTIN;
    if (s == "eventOut") return VRML_KIND_EVENTOUT;
    return VRML_KIND_FIELD;
}

// Parses kNodeTable in one pass, holding the type under construction in pCur. A line that starts
// in the first column opens a type, and an indented line adds a field to it. The table must
// therefore begin with a type name, as a field line before it would dereference a null pCur. Types
// and their fields keep the order of the table, and FindField returns positions in that field
// order.
std::vector<std::shared_ptr<const CVrmlNodeType>> BuildTable() {
    std::vector<std::shared_ptr<const CVrmlNodeType>> vecTypes;
    // Not const here, so fields can still be appended. The pointer becomes one to const when it
    // enters vecTypes, after which the finished type can only be read through the list.
    std::shared_ptr<CVrmlNodeType> pCur;
    std::string_view text(kNodeTable);
    while (!text.empty()) {
        size_t nEnd = text.find('\n');
        std::string_view line = text.substr(0, nEnd);
        // Moves past the newline before the line is looked at, so that each continue below still
        // makes progress. The views point into the string literal, which lives as long as the
        // program, so nothing is copied at this stage.
        text = nEnd == std::string_view::npos ? std::string_view() : text.substr(nEnd + 1);
        // The raw string opens with a newline, so the first line is always empty. Skipping it here
        // also guards the read of line[0] below.
        if (line.empty()) continue;
        if (line[0] != ' ') {
            // A new type name is the only sign that the previous type has all its fields. At the
            // first name pCur is still null and there is nothing to store.
            if (pCur) vecTypes.push_back(pCur);
            pCur = std::make_shared<CVrmlNodeType>();
            pCur->strName = Utf8ToU16(line);
            // Set for this one type. In VRML a Script node declares further fields of its own in
            // the scene, so the three in the table are not its full set.
            pCur->bScript = line == "Script";
            for (const auto& r : kRoles)
                if (ListHas(r.szTypes, line)) pCur->eRole = r.eRole;
            // Types such as Transform, PointLight or TimeSensor stand in no row and become child
            // nodes through the fallback.
            pCur->nClasses = LookUpClass(kTypeClasses, std::size(kTypeClasses), line, VRML_CLASS_CHILD);
            continue;
        }
        line.remove_prefix(1);
        // Finds the spaces after kind, type and name; each search starts behind the previous hit,
        // so the order matters. For "field SFVec3f size 2 2 2" they are at 5, 13 and 18, which
        // gives "field", "SFVec3f", "size" and the default "2 2 2". For "eventIn SFBool set_bind"
        // c is npos, as no default follows. A doubled space between the words would shift every
        // part after it.
        size_t a = line.find(' '), b = line.find(' ', a + 1), c = line.find(' ', b + 1);
        CVrmlFieldDecl decl;
        decl.nKind = KindFromName(line.substr(0, a));
        decl.nType = VrmlTypeFromName(line.substr(a + 1, b - a - 1));
        decl.strName = Utf8ToU16(line.substr(b + 1, c == std::string_view::npos ? std::string_view::npos : c - b - 1));
        // Comes before the parse so that events, which have no default text in the table, still
        // hold a value of their own type.
        decl.valDefault = CVrmlValue::Default(decl.nType);
        // Passes on everything after the name, inner spaces included, so "0 0 1 0", a bracketed
        // list or a quoted string arrives in one piece.
        if (c != std::string_view::npos) VrmlParseValueText(line.substr(c + 1), decl.nType, decl.valDefault);
        // The type has to be checked before the name, because names are reused: color is an SFNode
        // in IndexedFaceSet but an SFColor in PointLight, and only the first may get the class
        // from kFieldAccepts.
        if (decl.nType == VRML_TYPE_SFNODE || decl.nType == VRML_TYPE_MFNODE)
            decl.nAccepts =
                LookUpClass(kFieldAccepts, std::size(kFieldAccepts), U16ToUtf8(decl.strName), VRML_CLASS_ANY);
        pCur->vecFields.push_back(std::move(decl));
    }
    // No further name follows the last type in the table, so it is stored here; without this line
    // TransformSensor would be missing.
    if (pCur) vecTypes.push_back(pCur);
    return vecTypes;
}

}  // namespace

// The table is parsed on the first call and kept until the program ends, so callers may hold on to
// the reference. The language makes the initialisation of a local static run once even if several
// threads arrive together.
const std::vector<std::shared_ptr<const CVrmlNodeType>>& VrmlStandardNodeTypes() {
    static const std::vector<std::shared_ptr<const CVrmlNodeType>> kTypes = BuildTable();
    return kTypes;
}

// Looks the name up in a hash map that is filled from VrmlStandardNodeTypes on the first call. The
// map shares ownership of the same objects, so a type found here and one taken from the list are
// the same pointer and can be compared as such. The match is exact and case-sensitive, and an
// unknown name gives null.
std::shared_ptr<const CVrmlNodeType> VrmlStandardNodeType(std::string_view utf8) {
    static const std::unordered_map<std::string, std::shared_ptr<const CVrmlNodeType>> kByName = [] {
        std::unordered_map<std::string, std::shared_ptr<const CVrmlNodeType>> map;
        for (const auto& t : VrmlStandardNodeTypes()) map[U16ToUtf8(t->strName)] = t;
        return map;
    }();
    // The map is keyed by std::string and its default hash takes no string_view, hence the
    // temporary copy.
    auto it = kByName.find(std::string(utf8));
    return it == kByName.end() ? nullptr : it->second;
}

// Serves callers that hold UTF-16 names by converting to UTF-8 and using the overload above. A
// non-ASCII name is turned away first, which spares the conversion and the lookup for a name that
// cannot be in the map.
std::shared_ptr<const CVrmlNodeType> VrmlStandardNodeType(std::u16string_view name) {
    for (char16_t c : name)
        if (c >= 0x80) return nullptr;  // every standard name is ASCII
    // The converted string is a temporary that lives until the end of this statement, long enough
    // for the call, and the returned pointer does not depend on it.
    return VrmlStandardNodeType(std::string_view(U16ToUtf8(std::u16string(name))));
}

// Returns the position in vecFields, or -1 if no field has that name; the first match wins. In
// Transform, "translation" gives 7. Names are compared as declared, so "set_translation" gives -1
// there: any handling of the implied set_ and _changed names of an exposedField is up to the
// caller. A linear search suits lists this short.
int CVrmlNodeType::FindField(std::u16string_view name) const {
    for (size_t i = 0; i < vecFields.size(); ++i)
        if (vecFields[i].strName == name) return static_cast<int>(i);
    return -1;
}

// Gives the same result as the UTF-16 overload, but an ASCII name, the usual case, is compared in
// place without building a converted string.
int CVrmlNodeType::FindField(std::string_view utf8) const {
    bool bAscii = true;
    // Where char is signed, a byte from 0x80 up is negative and would pass the comparison without
    // the cast. An empty name counts as ASCII.
    for (char c : utf8) bAscii = bAscii && static_cast<unsigned char>(c) < 0x80;
    // Past ASCII one character takes several bytes, so neither the lengths nor the single units of
    // the two encodings correspond, and the name has to be converted first.
    if (!bAscii) return FindField(std::u16string_view(Utf8ToU16(utf8)));
    for (size_t i = 0; i < vecFields.size(); ++i) {
        const std::u16string& s = vecFields[i].strName;
        // For ASCII one byte equals one UTF-16 unit, so equal names have equal sizes. The size
        // test must come first, because std::equal reads as many bytes of utf8 as s has units and
        // would run past the end of a shorter name.
        if (s.size() == utf8.size() && std::equal(s.begin(), s.end(), utf8.begin(), [](char16_t a, char b) {
                return a == static_cast<unsigned char>(b);
            }))
            return static_cast<int>(i);
    }
    return -1;
}
