// Field values: defaults, typed readers, comparison and the type names.
#include <array>
#include <cstring>
#include <string_view>

#include "platform/vrml/VrmlInternal.h"

namespace {

// Pairs field type numbers with their VRML names and gives CVrmlValue its starting values, typed
// readers and equality. Default picks the C++ type stored for a type number, and the readers fetch
// that alternative back. When another type is stored they answer with a static fallback, so a
// mismatched read gives an empty result and no exception. Several field types share one C++ type,
// which is why the type number travels with the data. VrmlIsIdentifier stands apart: it tests
// whether a piece of text may serve as a name in a VRML file.
struct CTypeName {
    LONG nType;
    const char* szName;
};
constexpr CTypeName kTypeNames[] = {
    {VRML_TYPE_SFBOOL, "SFBool"},         {VRML_TYPE_SFCOLOR, "SFColor"},   {VRML_TYPE_SFFLOAT, "SFFloat"},
    {VRML_TYPE_SFIMAGE, "SFImage"},       {VRML_TYPE_SFINT32, "SFInt32"},   {VRML_TYPE_SFNODE, "SFNode"},
    {VRML_TYPE_SFROTATION, "SFRotation"}, {VRML_TYPE_SFSTRING, "SFString"}, {VRML_TYPE_SFTIME, "SFTime"},
    {VRML_TYPE_SFVEC2F, "SFVec2f"},       {VRML_TYPE_SFVEC3F, "SFVec3f"},   {VRML_TYPE_MFCOLOR, "MFColor"},
    {VRML_TYPE_MFFLOAT, "MFFloat"},       {VRML_TYPE_MFINT32, "MFInt32"},   {VRML_TYPE_MFNODE, "MFNode"},
    {VRML_TYPE_MFROTATION, "MFRotation"}, {VRML_TYPE_MFSTRING, "MFString"}, {VRML_TYPE_MFTIME, "MFTime"},
    {VRML_TYPE_MFVEC2F, "MFVec2f"},       {VRML_TYPE_MFVEC3F, "MFVec3f"},
};

template <class T>
const T& Empty() {
    // A static gives GetAs something that can be returned by reference after the call has ended.
    static const T value{};
    return value;
}

template <class T>
const T& GetAs(const CVrmlValue::Data& data) {
    // The test is on the C++ type and not on the field type, so GetVec3 answers for SFVec3f and
    // SFColor alike, and GetInt for SFBool and SFInt32.
    if (auto* p = std::get_if<T>(&data)) return *p;
    return Empty<T>();
}

}  // namespace

const char* VrmlTypeName(LONG nType) {
    for (const auto& t : kTypeNames)
        if (t.nType == nType) return t.szName;
    // An unknown number gives an empty string and not null, so the result can be used as text
    // without a check.
    return "";
}

// The match is exact and case-sensitive: "SFVec3f" is found, "sfvec3f" gives 0.
LONG VrmlTypeFromName(std::string_view name) {
    for (const auto& t : kTypeNames)
        if (name == t.szName) return t.nType;
    return 0;
}

CVrmlValue CVrmlValue::Default(LONG nType) {
    switch (nType) {
        case VRML_TYPE_SFBOOL:
        case VRML_TYPE_SFINT32:
            return Make(nType, LONG(0));
        case VRML_TYPE_SFFLOAT:
            return Make(nType, 0.0f);
        case VRML_TYPE_SFTIME:
            return Make(nType, 0.0);
        case VRML_TYPE_SFSTRING:
            return Make(nType, std::u16string());
        case VRML_TYPE_SFVEC2F:
            return Make(nType, VrmlVec2{0, 0});
        case VRML_TYPE_SFVEC3F:
        case VRML_TYPE_SFCOLOR:
            return Make(nType, VrmlVec3{0, 0, 0});
        case VRML_TYPE_SFROTATION:
            // No turn about the z axis. Four zeros would leave the rotation without an axis, so
            // GetRotation has its own fallback with the same numbers and does not use Empty.
            return Make(nType, VrmlRotation{0, 0, 1, 0});
        case VRML_TYPE_SFIMAGE:
            return Make(nType, CVrmlImage{});
        case VRML_TYPE_SFNODE:
            return Make(nType, NodeRef());
        case VRML_TYPE_MFFLOAT:
            return Make(nType, std::vector<float>());
        case VRML_TYPE_MFINT32:
            return Make(nType, std::vector<LONG>());
        case VRML_TYPE_MFTIME:
            return Make(nType, std::vector<double>());
        case VRML_TYPE_MFSTRING:
            return Make(nType, std::vector<std::u16string>());
        case VRML_TYPE_MFVEC2F:
            return Make(nType, std::vector<VrmlVec2>());
        case VRML_TYPE_MFVEC3F:
        case VRML_TYPE_MFCOLOR:
            return Make(nType, std::vector<VrmlVec3>());
        case VRML_TYPE_MFROTATION:
            return Make(nType, std::vector<VrmlRotation>());
        case VRML_TYPE_MFNODE:
            return Make(nType, std::vector<NodeRef>());
        default:
            // A number that is none of the types above gives a default-constructed value and no
            // error.
            return CVrmlValue();
    }
}

LONG CVrmlValue::GetInt() const { return GetAs<LONG>(m_data); }
float CVrmlValue::GetFloat() const { return GetAs<float>(m_data); }
double CVrmlValue::GetTime() const { return GetAs<double>(m_data); }
const std::u16string& CVrmlValue::GetString() const { return GetAs<std::u16string>(m_data); }
const VrmlVec2& CVrmlValue::GetVec2() const { return GetAs<VrmlVec2>(m_data); }
const VrmlVec3& CVrmlValue::GetVec3() const { return GetAs<VrmlVec3>(m_data); }
const VrmlRotation& CVrmlValue::GetRotation() const {
    static const VrmlRotation kNone{0, 0, 1, 0};
    if (auto* p = std::get_if<VrmlRotation>(&m_data)) return *p;
    return kNone;
}
const CVrmlImage& CVrmlValue::GetImage() const { return GetAs<CVrmlImage>(m_data); }
// The pointer is borrowed: the reference stays with the value, so a caller that may overwrite the
// value must take its own first.
CVrmlNode* CVrmlValue::GetNode() const { return GetAs<NodeRef>(m_data).Get(); }
const std::vector<float>& CVrmlValue::GetFloats() const { return GetAs<std::vector<float>>(m_data); }
const std::vector<LONG>& CVrmlValue::GetInts() const { return GetAs<std::vector<LONG>>(m_data); }
const std::vector<double>& CVrmlValue::GetTimes() const { return GetAs<std::vector<double>>(m_data); }
const std::vector<std::u16string>& CVrmlValue::GetStrings() const { return GetAs<std::vector<std::u16string>>(m_data); }
const std::vector<VrmlVec2>& CVrmlValue::GetVec2s() const { return GetAs<std::vector<VrmlVec2>>(m_data); }
const std::vector<VrmlVec3>& CVrmlValue::GetVec3s() const { return GetAs<std::vector<VrmlVec3>>(m_data); }
const std::vector<VrmlRotation>& CVrmlValue::GetRotations() const { return GetAs<std::vector<VrmlRotation>>(m_data); }
const std::vector<CVrmlValue::NodeRef>& CVrmlValue::GetNodes() const { return GetAs<std::vector<NodeRef>>(m_data); }

bool CVrmlValue::operator==(const CVrmlValue& o) const {
    // Both tests matter. SFColor 1 0 0 and SFVec3f 1 0 0 hold the same C++ type and differ in
    // m_nType alone, and the std::get calls below would throw if the alternatives differed.
    if (m_nType != o.m_nType || m_data.index() != o.m_data.index()) return false;
    // Nodes are equal by identity: two nodes with the same field values differ, two null
    // references are equal.
    if (auto* p = std::get_if<NodeRef>(&m_data)) return p->Get() == std::get<NodeRef>(o.m_data).Get();
    if (auto* p = std::get_if<std::vector<NodeRef>>(&m_data)) {
        const auto& q = std::get<std::vector<NodeRef>>(o.m_data);
        if (p->size() != q.size()) return false;
        for (size_t i = 0; i < p->size(); ++i)
            if ((*p)[i].Get() != q[i].Get()) return false;
        return true;
    }
    // Numbers are compared exactly, without a tolerance, so a float value holding NaN is not even
    // equal to itself.
    return m_data == o.m_data;
}

namespace {
// The bytes an identifier may hold, looked up once each.
constexpr std::array<bool, 256> MakeIdentifierBytes() {
    std::array<bool, 256> a{};
    // Bytes from 0x80 up are let in, so a UTF-8 name passes byte by byte without being decoded.
    // Control characters, the space and 0x7f stay out.
    for (int c = 0x21; c < 256; ++c) a[static_cast<size_t>(c)] = c != 0x7f;
    for (char c : std::string_view("\"#',.[\\]{}")) a[static_cast<unsigned char>(c)] = false;
    return a;
}
constexpr std::array<bool, 256> kIdentifierBytes = MakeIdentifierBytes();
}  // namespace

bool VrmlIsIdentifier(std::string_view id) {
    if (id.empty()) return false;
    unsigned char c0 = static_cast<unsigned char>(id[0]);
    // These are barred from the first place alone, where they would read as the start of a number:
    // "a-1" passes, "-a" and "1a" do not.
    if ((c0 >= '0' && c0 <= '9') || c0 == '+' || c0 == '-') return false;
    // The bytes are taken as unsigned char because they index the table; a signed char from 0x80
    // up would be a negative index.
    for (unsigned char c : id)
        if (!kIdentifierBytes[c]) return false;
    // Words of the VRML grammar cannot be names. Case counts: "TRUE" is refused, "true" passes.
    static constexpr std::string_view kKeywords[] = {"DEF",     "EXTERNPROTO", "FALSE",        "IS",   "NULL",
                                                     "PROTO",   "ROUTE",       "TO",           "TRUE", "USE",
                                                     "eventIn", "eventOut",    "exposedField", "field"};
    for (std::string_view k : kKeywords)
        if (id == k) return false;
    return true;
}
