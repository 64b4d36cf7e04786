// The scene as VRML97 text that the engine's own parser reads back to the same scene.
#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "platform/vrml/VrmlEngine.h"
#include "platform/vrml/VrmlInternal.h"

namespace {

// A Script's fields are split by index: 0 to 2 are treated like the fields of other nodes, 3 and
// up are its own declarations. This holds only while the node type lists the standard three first.
constexpr size_t kScriptStandardFields = 3;  // url, directOutput, mustEvaluate

bool IsNodeType(LONG nType) { return nType == VRML_TYPE_SFNODE || nType == VRML_TYPE_MFNODE; }

// Call this for node types only, since anything that is not SFNODE is read as a node list. A null
// SFNODE and an empty MFNODE both count as holding nothing.
bool HasNodes(const CVrmlValue& v) {
    return v.Type() == VRML_TYPE_SFNODE ? v.GetNode() != nullptr : !v.GetNodes().empty();
}

// The fields a node is written with: plain and exposed fields that differ from their default
// (node fields when they or their default hold nodes), and a Script's own declarations.
bool IsWritten(const CVrmlNode& node, size_t i) {
    const CVrmlFieldDecl& decl = node.DeclAt(i);
    if (node.Type().bScript && i >= kScriptStandardFields) return true;
    if (decl.nKind != VRML_KIND_FIELD && decl.nKind != VRML_KIND_EXPOSEDFIELD) return false;
    // The default counts as well: a field set to NULL or [] over a default that holds nodes must
    // be written, or reading the text back would bring the default's nodes in.
    if (IsNodeType(decl.nType)) return HasNodes(node.ValueAt(i)) || HasNodes(decl.valDefault);
    return !(node.ValueAt(i) == decl.valDefault);
}

// Turns a name into one the VRML grammar can read. Control characters, spaces and VRML punctuation
// become underscores, so "my box" gives "my_box"; a result that is still no identifier gets a
// leading underscore. Two names can end up equal, as "a b" and "a_b" do, and PlanNames sorts that
// out with aliases. An unnamed node stays unnamed.
std::string Sanitize(const std::u16string& name) {
    if (name.empty()) return std::string();
    std::string s = U16ToUtf8(name);
    for (char& c : s) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f || std::strchr("\"#',.[\\]{}", c) != nullptr) c = '_';
    }
    if (!VrmlIsIdentifier(s)) s = "_" + s;
    return s;
}

// Works in two passes over the same walk. PlanNames runs Simulate without producing text, to find
// where a DEF name would be missing or taken by another node, and settles aliases and ROUTE
// positions. Write then emits the text through WriteNode. Both walks must visit the same nodes in
// the same order, so a change to which fields are written, or when, has to be made in both, and
// the scene must not change between them.
class CWriter {
public:
    explicit CWriter(CVrmlWorld& world) : m_world(world) {}

    std::string Write() {
        PlanNames();
        std::string out = "#VRML V2.0 utf8\n\n";
        // PlanNames leaves this set full from its last round. If it were not emptied, the first
        // node reached would come out as USE with no DEF before it.
        m_setWritten.clear();
        const auto& roots = m_world.RootNodes();
        for (size_t i = 0; i < roots.size(); ++i) {
            // A fresh set for each root, so a PROTO whose name was taken over by another
            // declaration in an earlier root can be declared again here.
            std::unordered_set<const CVrmlProtoDecl*> seen;
            for (CVrmlNode* p : m_vecRootNodes[i])
                if (p->IsProtoInstance()) EnsureProto(out, p->Proto(), seen);
            // The PROTO declarations this root needs are already in the text, because a
            // declaration has to come before its first instance.
            WriteNode(out, roots[i].Get(), 0);
            out += "\n";
            for (const auto& r : m_vecRoutes)
                if (r.nAfterRoot == i)
                    out += "ROUTE " + NameFor(r.pFrom) + "." + U16ToUtf8(r.pFromField->Name()) + " TO " +
                           NameFor(r.pTo) + "." + U16ToUtf8(r.pToField->Name()) + "\n";
        }
        return out;
    }

private:
    // The one source of names for DEF, USE and ROUTE, so the three agree. An alias wins over the
    // node's own name; otherwise the cleaned name is cached. The result is empty for an unnamed
    // node without an alias. The reference stays valid while the maps grow, since unordered_map
    // does not move its elements.
    const std::string& NameFor(CVrmlNode* p) {
        auto it = m_mapAlias.find(p);
        if (it != m_mapAlias.end()) return it->second;
        auto& s = m_mapSanitized[p];
        if (s.empty()) s = Sanitize(p->Name());
        return s;
    }

    // Follows the nodes in the order they are written, binding DEF names as the parser will.
    void Simulate(CVrmlNode* p, std::unordered_map<std::string, CVrmlNode*>& bindings,
                  std::unordered_set<CVrmlNode*>& need) {
        if (!p) return;
        // A second visit will be written as USE, which works only if the name still means this
        // node. If A and B are both called Box and the order is A, B, A, then Box means B at the
        // last step, so A needs an alias. Entering the node before its children also ends the
        // recursion when a node contains itself.
        if (!m_setWritten.insert(p).second) {
            const std::string& nm = NameFor(p);
            auto it = bindings.find(nm);
            if (nm.empty() || it == bindings.end() || it->second != p) need.insert(p);
            return;
        }
        m_mapPos[p] = {m_vecOrder.size(), m_nRoot};
        m_vecRootNodes.back().push_back(p);
        m_vecOrder.push_back(p);
        const std::string& nm = NameFor(p);
        if (!nm.empty()) {
            // A later DEF of the same name replaces the earlier one, while the history keeps both
            // positions for BoundAfterRoot.
            bindings[nm] = p;
            m_mapHistory[nm].push_back(m_vecOrder.size() - 1);
        }
        for (size_t i = 0; i < p->FieldCount(); ++i) {
            if (!IsWritten(*p, i)) continue;
            VrmlFieldKind k = p->DeclAt(i).nKind;
            // Events that a Script declares are written, but without a value, so there are no
            // nodes below them to follow.
            if (k != VRML_KIND_FIELD && k != VRML_KIND_EXPOSEDFIELD) continue;
            const CVrmlValue& v = p->ValueAt(i);
            if (v.Type() == VRML_TYPE_SFNODE) Simulate(v.GetNode(), bindings, need);
            if (v.Type() == VRML_TYPE_MFNODE)
                for (const auto& q : v.GetNodes()) Simulate(q.Get(), bindings, need);
        }
    }

    // Whether the node's name names it once the root statement nRoot has been written.
    bool BoundAfterRoot(CVrmlNode* p, size_t nRoot) {
        // Positions in the history rise, so the last one below the end of the root is the DEF in
        // force there. With roots ending at 4 and 9 and Box defined at positions 2 and 6, Box
        // means node 2 after root 0 and node 6 after root 1.
        const std::string& nm = NameFor(p);
        if (nm.empty()) return false;
        const auto& hist = m_mapHistory[nm];
        size_t nEnd = m_vecRootEnd[nRoot];
        size_t nLast = SIZE_MAX;
        for (size_t pos : hist)
            if (pos < nEnd) nLast = pos;
        return nLast != SIZE_MAX && m_vecOrder[nLast] == p;
    }

    // Repeats the simulation until no node needs an alias. Renaming a node changes which names are
    // bound, so each round starts from empty tables and keeps only the aliases. An aliased node
    // has a name no other written node uses and is not asked for again, so each further round
    // renames at least one more node and the loop ends. The tables of the last round are what
    // Write uses.
    void PlanNames() {
        const auto& roots = m_world.RootNodes();
        for (size_t nRound = 0;; ++nRound) {
            std::unordered_map<std::string, CVrmlNode*> bindings;
            std::unordered_set<CVrmlNode*> need;
            m_setWritten.clear();
            m_vecOrder.clear();
            m_mapPos.clear();
            m_mapHistory.clear();
            m_vecRootEnd.clear();
            m_vecRoutes.clear();
            m_vecRootNodes.clear();
            for (m_nRoot = 0; m_nRoot < roots.size(); ++m_nRoot) {
                m_vecRootNodes.emplace_back();
                Simulate(roots[m_nRoot].Get(), bindings, need);
                m_vecRootEnd.push_back(m_vecOrder.size());
            }
            // Each ROUTE goes right after the root statement that completes both its ends, when
            // both names still name them there.
            for (CVrmlNode* p : m_vecOrder) {
                for (size_t i = 0; i < p->FieldCount(); ++i) {
                    CVrmlField* pFrom = p->MadeFieldAt(i);  // routes start only at fields made
                    if (!pFrom) continue;
                    for (const auto& r : pFrom->vecRoutes) {
                        CVrmlField* pTo = r.Get();
                        // A route whose target is gone or lies outside the written nodes is
                        // dropped, as its end would have no name in the text.
                        if (!pTo || !m_setWritten.count(pTo->Owner())) continue;
                        // The later of the two roots: a route between nodes in roots 0 and 2 goes
                        // after root 2, when both DEFs have been read.
                        size_t nAt = std::max(m_mapPos[p].second, m_mapPos[pTo->Owner()].second);
                        bool bOk = true;
                        for (CVrmlNode* q : {p, pTo->Owner()}) {
                            if (!BoundAfterRoot(q, nAt)) {
                                need.insert(q);
                                bOk = false;
                            }
                        }
                        // Routes collected in a round that still needs aliases are thrown away
                        // when the next round clears the list.
                        if (bOk) m_vecRoutes.push_back({nAt, p, pFrom, pTo->Owner(), pTo});
                    }
                }
            }
            if (need.empty() || nRound > m_vecOrder.size()) break;
            // Unnamed nodes get here too, when they are used twice or have a route, since USE and
            // ROUTE cannot do without a name.
            for (CVrmlNode* p : need) m_mapAlias[p] = FreshName();
        }
    }

    // Counts up from _wb1 and skips a number if a written node's cleaned name or an existing alias
    // already has it. The counter is not reset between rounds. The names are compared as Sanitize
    // gives them, because that is the form that appears in the text.
    std::string FreshName() {
        for (;;) {
            std::string s = "_wb" + std::to_string(++m_nAlias);
            bool bTaken = false;
            for (CVrmlNode* p : m_vecOrder)
                if (Sanitize(p->Name()) == s) bTaken = true;
            for (const auto& [k, v] : m_mapAlias)
                if (v == s) bTaken = true;
            if (!bTaken) return s;
        }
    }

    // Declares the PROTO (and first what it uses) unless its name already stands for it: a name
    // declared anew later in the text stands for the new declaration from there on.
    void EnsureProto(std::string& out, const std::shared_ptr<CVrmlProtoDecl>& d,
                     std::unordered_set<const CVrmlProtoDecl*>& seen) {
        // The set stops a declaration from being handled twice for one root, and ends the
        // recursion if declarations use each other in a circle.
        if (!d || !seen.insert(d.get()).second) return;
        // Uses are checked even when this declaration itself still stands, because one of their
        // names may have been taken over since.
        for (const auto& u : d->vecUses) EnsureProto(out, u, seen);
        auto& bound = m_mapProtoBound[d->strName];
        // Compared by declaration, not by name. If roots 0, 1 and 2 use Lamp declarations X, Y and
        // X, then X is written before root 0, Y before root 1, and X again before root 2.
        if (bound == d.get()) return;
        bound = d.get();
        out += d->strSource + "\n\n";
    }

    static void Indent(std::string& out, int n) { out.append(static_cast<size_t>(n) * 2, ' '); }

    static void Float(std::string& out, float f) {
        // Values the text cannot hold are written as the nearest it can.
        if (std::isnan(f)) f = 0;
        if (std::isinf(f)) f = f > 0 ? FLT_MAX : -FLT_MAX;
        char buf[32];
        // to_chars gives the shortest digits that read back to the same float, so 0.1f is written
        // as 0.1, and it ignores the locale, so the decimal separator stays a point.
        auto r = std::to_chars(buf, buf + sizeof(buf), f);
        out.append(buf, r.ptr);
    }
    static void Double(std::string& out, double d) {
        if (std::isnan(d)) d = 0;
        if (std::isinf(d)) d = d > 0 ? DBL_MAX : -DBL_MAX;
        char buf[40];
        auto r = std::to_chars(buf, buf + sizeof(buf), d);
        out.append(buf, r.ptr);
    }
    template <size_t N>
    static void Floats(std::string& out, const std::array<float, N>& a) {
        for (size_t i = 0; i < N; ++i) {
            if (i) out += ' ';
            Float(out, a[i]);
        }
    }
    static void String(std::string& out, const std::u16string& s) {
        out += '"';
        for (char c : U16ToUtf8(s)) {
            // Only the quote and the backslash need escaping in a VRML string. Working on bytes is
            // sound because neither value occurs inside a multibyte UTF-8 sequence. Line breaks go
            // out as they are.
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        out += '"';
    }

    // Gives "[ 1, 2 ]", or "[]" when empty. The brackets stay for a single element too, and the
    // comma is whitespace to VRML.
    template <class T, class F>
    static void List(std::string& out, const std::vector<T>& v, F one) {
        out += '[';
        for (size_t i = 0; i < v.size(); ++i) {
            out += i ? ", " : " ";
            one(v[i]);
        }
        out += v.empty() ? "]" : " ]";
    }

    // Writes the value without a line break after it. nIndent is the level of the line the value
    // starts on, so nested nodes and list items go one level deeper and the closing bracket
    // returns to it.
    void Value(std::string& out, const CVrmlValue& v, int nIndent) {
        switch (v.Type()) {
            case VRML_TYPE_SFBOOL:
                out += v.GetBool() ? "TRUE" : "FALSE";
                break;
            case VRML_TYPE_SFINT32:
                out += std::to_string(v.GetInt());
                break;
            case VRML_TYPE_SFFLOAT:
                Float(out, v.GetFloat());
                break;
            case VRML_TYPE_SFTIME:
                Double(out, v.GetTime());
                break;
            case VRML_TYPE_SFSTRING:
                String(out, v.GetString());
                break;
            case VRML_TYPE_SFVEC2F:
                Floats(out, v.GetVec2());
                break;
            case VRML_TYPE_SFVEC3F:
            case VRML_TYPE_SFCOLOR:
                Floats(out, v.GetVec3());
                break;
            case VRML_TYPE_SFROTATION:
                Floats(out, v.GetRotation());
                break;
            case VRML_TYPE_SFIMAGE: {
                const CVrmlImage& img = v.GetImage();
                out += std::to_string(img.nWidth) + " " + std::to_string(img.nHeight) + " " +
                       std::to_string(img.nComponents);
                char buf[16];
                for (LONG p : img.vecPixels) {
                    // The cast keeps a pixel with its top bit set from being written with a minus
                    // sign: -1 becomes 0xffffffff.
                    auto r = std::to_chars(buf, buf + sizeof(buf), static_cast<std::uint32_t>(p), 16);
                    out += " 0x";
                    out.append(buf, r.ptr);
                }
                break;
            }
            case VRML_TYPE_SFNODE:
                // NULL is reached when the default holds a node and this field does not, or for a
                // Script's own empty field.
                if (v.GetNode())
                    WriteNode(out, v.GetNode(), nIndent);
                else
                    out += "NULL";
                break;
            case VRML_TYPE_MFFLOAT:
                List(out, v.GetFloats(), [&](float f) { Float(out, f); });
                break;
            case VRML_TYPE_MFINT32:
                List(out, v.GetInts(), [&](LONG n) { out += std::to_string(n); });
                break;
            case VRML_TYPE_MFTIME:
                List(out, v.GetTimes(), [&](double d) { Double(out, d); });
                break;
            case VRML_TYPE_MFSTRING:
                List(out, v.GetStrings(), [&](const std::u16string& s) { String(out, s); });
                break;
            case VRML_TYPE_MFVEC2F:
                List(out, v.GetVec2s(), [&](const VrmlVec2& a) { Floats(out, a); });
                break;
            case VRML_TYPE_MFVEC3F:
            case VRML_TYPE_MFCOLOR:
                List(out, v.GetVec3s(), [&](const VrmlVec3& a) { Floats(out, a); });
                break;
            case VRML_TYPE_MFROTATION:
                List(out, v.GetRotations(), [&](const VrmlRotation& a) { Floats(out, a); });
                break;
            case VRML_TYPE_MFNODE: {
                const auto& vec = v.GetNodes();
                if (vec.empty()) {
                    out += "[]";
                    break;
                }
                out += "[\n";
                for (const auto& p : vec) {
                    Indent(out, nIndent + 1);
                    WriteNode(out, p.Get(), nIndent + 1);
                    out += "\n";
                }
                Indent(out, nIndent);
                out += "]";
                break;
            }
            default:
                break;
        }
    }

    // The first visit writes the whole node and later ones only USE. Simulate has already made
    // sure that the name is bound to this node at each such place. The opening text carries no
    // indent, because the caller has placed it on the current line.
    void WriteNode(std::string& out, CVrmlNode* p, int nIndent) {
        if (!m_setWritten.insert(p).second) {
            out += "USE " + NameFor(p);
            return;
        }
        const std::string& nm = NameFor(p);
        if (!nm.empty()) out += "DEF " + nm + " ";
        out += U16ToUtf8(p->TypeName()) + " {\n";
        for (size_t i = 0; i < p->FieldCount(); ++i) {
            if (!IsWritten(*p, i)) continue;
            const CVrmlField* f = p->FieldAt(i);
            Indent(out, nIndent + 1);
            if (p->Type().bScript && i >= kScriptStandardFields) {
                // Indexed by the kind's numeric value, so the order must match the enum: field,
                // exposedField, eventIn, eventOut.
                static const char* const kKinds[] = {"field", "exposedField", "eventIn", "eventOut"};
                out += std::string(kKinds[f->Kind()]) + " " + VrmlTypeName(f->Type()) + " ";
                out += U16ToUtf8(f->Name());
                // An event declaration is complete with its type and name; a value after it would
                // not parse.
                if (f->Kind() == VRML_KIND_EVENTIN || f->Kind() == VRML_KIND_EVENTOUT) {
                    out += "\n";
                    continue;
                }
            } else {
                out += U16ToUtf8(f->Name());
            }
            out += " ";
            Value(out, f->Value(), nIndent + 1);
            out += "\n";
        }
        Indent(out, nIndent);
        out += "}";
    }

    CVrmlWorld& m_world;
    // Kept across the rounds of PlanNames, unlike the tables it clears.
    std::unordered_map<CVrmlNode*, std::string> m_mapAlias;
    std::unordered_map<CVrmlNode*, std::string> m_mapSanitized;
    std::unordered_set<CVrmlNode*> m_setWritten;
    // A node's index here is its write position, the unit used in m_mapPos, m_mapHistory and
    // m_vecRootEnd.
    std::vector<CVrmlNode*> m_vecOrder;
    std::unordered_map<CVrmlNode*, std::pair<size_t, size_t>> m_mapPos;  // write position, root statement
    std::unordered_map<std::string, std::vector<size_t>> m_mapHistory;   // positions that DEF a name
    std::vector<size_t> m_vecRootEnd;                                    // positions after each root
    struct CRoute {
        size_t nAfterRoot;
        CVrmlNode* pFrom;
        CVrmlField* pFromField;
        CVrmlNode* pTo;
        CVrmlField* pToField;
    };
    std::vector<CRoute> m_vecRoutes;
    std::vector<std::vector<CVrmlNode*>> m_vecRootNodes;  // nodes first written in each root statement
    // The declaration each PROTO name stands for at the current end of the text.
    std::unordered_map<std::u16string, const CVrmlProtoDecl*> m_mapProtoBound;
    // The root being simulated; Simulate reads it to record where each node belongs.
    size_t m_nRoot = 0;
    int m_nAlias = 0;
};

}  // namespace

// Without a world behind the engine, the caller's string is left as it was. Otherwise its old
// content is replaced, not appended to.
HRESULT VrmlWriteScene(IVrmlEngine* engine, std::string& utf8Text) {
    CVrmlWorld* w = VrmlWorldOf(engine);
    if (!w) return E_INVALIDARG;
    utf8Text = CWriter(*w).Write();
    return S_OK;
}
