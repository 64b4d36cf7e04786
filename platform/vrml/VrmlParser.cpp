// The VRML97 parser: text (plain or gzip) to nodes, PROTO declarations and ROUTEs.
#include <zlib.h>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cstring>
#include <unordered_map>

#include "platform/vrml/VrmlInternal.h"

namespace {

enum class ETok { End, Word, String, LBrace, RBrace, LBracket, RBracket, Error };

struct CToken {
    ETok nKind = ETok::End;
    std::string_view text;  // the word, or the raw string between its quotes
    size_t nStart = 0;
    size_t nEnd = 0;
};

// Names as the rest of the engine sees them (bytes that are no UTF-8 become U+FFFD), so that
// a name written back out finds the same thing.
std::string Norm(std::string_view id) { return U16ToUtf8(Utf8ToU16(id)); }

bool IsSpace(unsigned char c) { return c <= 0x20 || c == ','; }
bool IsDelimiter(unsigned char c) { return IsSpace(c) || std::strchr("{}[]\"#", c) != nullptr; }

class CLexer {
public:
    explicit CLexer(std::string_view text) : m_text(text) {}

    const CToken& Peek() {
        if (!m_bHave) {
            m_tok = Lex();
            m_bHave = true;
        }
        return m_tok;
    }
    CToken Next() {
        Peek();
        m_bHave = false;
        return m_tok;
    }
    bool PeekWord(std::string_view w) {
        const CToken& t = Peek();
        return t.nKind == ETok::Word && t.text == w;
    }
    size_t Line(size_t nPos) const {
        return 1 +
               static_cast<size_t>(std::count(m_text.begin(), m_text.begin() + std::min(nPos, m_text.size()), '\n'));
    }

private:
    CToken Lex() {
        CToken t;
        for (;;) {
            while (m_nPos < m_text.size() && IsSpace(static_cast<unsigned char>(m_text[m_nPos]))) ++m_nPos;
            if (m_nPos < m_text.size() && m_text[m_nPos] == '#') {
                while (m_nPos < m_text.size() && m_text[m_nPos] != '\n' && m_text[m_nPos] != '\r') ++m_nPos;
                continue;
            }
            break;
        }
        t.nStart = m_nPos;
        if (m_nPos >= m_text.size()) {
            t.nKind = ETok::End;
            t.nEnd = m_nPos;
            return t;
        }
        char c = m_text[m_nPos];
        switch (c) {
            case '{':
                t.nKind = ETok::LBrace;
                break;
            case '}':
                t.nKind = ETok::RBrace;
                break;
            case '[':
                t.nKind = ETok::LBracket;
                break;
            case ']':
                t.nKind = ETok::RBracket;
                break;
            default:
                break;
        }
        if (t.nKind != ETok::End) {
            t.text = m_text.substr(m_nPos, 1);
            t.nEnd = ++m_nPos;
            return t;
        }
        if (c == '"') {
            size_t i = m_nPos + 1;
            while (i < m_text.size() && m_text[i] != '"') i += m_text[i] == '\\' ? 2 : 1;
            if (i >= m_text.size()) {
                t.nKind = ETok::Error;
                m_nPos = m_text.size();
                t.nEnd = m_nPos;
                return t;
            }
            t.nKind = ETok::String;
            t.text = m_text.substr(m_nPos + 1, i - m_nPos - 1);
            m_nPos = i + 1;
            t.nEnd = m_nPos;
            return t;
        }
        size_t i = m_nPos;
        while (i < m_text.size() && !IsDelimiter(static_cast<unsigned char>(m_text[i]))) ++i;
        t.nKind = ETok::Word;
        t.text = m_text.substr(m_nPos, i - m_nPos);
        m_nPos = i;
        t.nEnd = i;
        return t;
    }

    std::string_view m_text;
    size_t m_nPos = 0;
    CToken m_tok;
    bool m_bHave = false;
};

std::string Unescape(std::string_view raw) {
    std::string s;
    s.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
        s += raw[i];
    }
    return s;
}

// [+-]? (digits [. digits?] | . digits) ([eE] [+-]? digits)?
bool IsDecimalNumber(std::string_view w) {
    size_t i = 0, n = w.size();
    if (i < n && (w[i] == '+' || w[i] == '-')) ++i;
    size_t nDigits = 0;
    while (i < n && w[i] >= '0' && w[i] <= '9') ++i, ++nDigits;
    if (i < n && w[i] == '.') {
        ++i;
        while (i < n && w[i] >= '0' && w[i] <= '9') ++i, ++nDigits;
    }
    if (nDigits == 0) return false;
    if (i < n && (w[i] == 'e' || w[i] == 'E')) {
        ++i;
        if (i < n && (w[i] == '+' || w[i] == '-')) ++i;
        size_t nExp = 0;
        while (i < n && w[i] >= '0' && w[i] <= '9') ++i, ++nExp;
        if (nExp == 0) return false;
    }
    return i == n;
}

bool WordToDouble(std::string_view w, double& d) {
    if (!IsDecimalNumber(w)) return false;
    if (w[0] == '+') w.remove_prefix(1);
    auto r = std::from_chars(w.data(), w.data() + w.size(), d, std::chars_format::general);
    if (r.ptr != w.data() + w.size()) return false;
    if (r.ec == std::errc::result_out_of_range) {
        // Too small to hold is zero; too large is refused.
        size_t e = w.find_first_of("eE");
        if (e == std::string_view::npos || e + 1 >= w.size() || w[e + 1] != '-') return false;
        d = w[0] == '-' ? -0.0 : 0.0;
        return true;
    }
    return r.ec == std::errc();
}

bool WordToFloat(std::string_view w, float& f) {
    double d;
    if (!WordToDouble(w, d)) return false;
    if (d > FLT_MAX || d < -FLT_MAX) {
        // Just above FLT_MAX may still round to it.
        if (w[0] == '+') w.remove_prefix(1);
        auto r = std::from_chars(w.data(), w.data() + w.size(), f, std::chars_format::general);
        return r.ec == std::errc() && r.ptr == w.data() + w.size();
    }
    f = static_cast<float>(d);
    return true;
}

bool WordToInt(std::string_view w, LONG& n) {
    bool bNeg = false;
    if (!w.empty() && (w[0] == '+' || w[0] == '-')) {
        bNeg = w[0] == '-';
        w.remove_prefix(1);
    }
    if (w.empty()) return false;
    std::uint64_t v = 0;
    bool bHex = w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X');
    if (bHex) w.remove_prefix(2);
    auto r = std::from_chars(w.data(), w.data() + w.size(), v, bHex ? 16 : 10);
    if (r.ec != std::errc() || r.ptr != w.data() + w.size()) return false;
    if (bHex) {
        if (v > 0xFFFFFFFFull) return false;
        std::uint32_t u = static_cast<std::uint32_t>(v);
        if (bNeg) u = 0u - u;
        n = static_cast<LONG>(u);
        return true;
    }
    if (bNeg ? v > 2147483648ull : v > 2147483647ull) return false;
    n = bNeg ? static_cast<LONG>(-static_cast<std::int64_t>(v)) : static_cast<LONG>(v);
    return true;
}

struct CProtoBuilder {
    std::shared_ptr<CVrmlProtoDecl> pDecl;
    int nBaseDepth = 0;
    int nMaxDepth = 1;
};

struct CScope {
    CScope* pParent = nullptr;        // PROTO names resolve outward
    CProtoBuilder* pProto = nullptr;  // the PROTO whose body this scope is (IS allowed)
    bool bTop = false;
    std::unordered_map<std::string, ComPtr<CVrmlNode>> mapDefs;
    std::unordered_map<std::string, std::shared_ptr<CVrmlProtoDecl>> mapProtos;
};

class CParser {
public:
    CParser(CVrmlWorld* pWorld, std::string_view text) : m_pWorld(pWorld), m_lex(text), m_text(text) {}

    bool ParseScene(CVrmlParseResult& out) {
        m_pOut = &out;
        CScope top;
        top.bTop = true;
        return ParseStatements(top, nullptr);
    }

    bool ParseSingleValue(LONG nType, CVrmlValue& out) {
        CScope scope;
        if (!ParseFieldValue(nType, scope, out)) return false;
        return m_lex.Peek().nKind == ETok::End || Fail("text after the value");
    }

    const std::string& Error() const { return m_strError; }
    std::vector<std::shared_ptr<CVrmlNode*>>& Created() { return m_vecCreated; }

private:
    bool Fail(const std::string& why) {
        if (m_strError.empty()) {
            m_strError = "line " + std::to_string(m_lex.Line(m_lex.Peek().nStart)) + ": " + why;
        }
        return false;
    }

    struct CDepthGuard {
        CParser& p;
        explicit CDepthGuard(CParser& parser) : p(parser) { ++p.m_nDepth; }
        ~CDepthGuard() { --p.m_nDepth; }
    };
    bool DepthOk() { return m_nDepth <= VRML_MAX_DEPTH || Fail("nesting too deep"); }

    bool ExpectWord(CToken& t, const char* what) {
        t = m_lex.Next();
        if (t.nKind != ETok::Word) return Fail(std::string("expected ") + what);
        return true;
    }
    bool Expect(ETok k, const char* what) {
        if (m_lex.Next().nKind != k) return Fail(std::string("expected ") + what);
        return true;
    }

    // Statements of the top scope (body == null) or of a PROTO body up to its '}'.
    bool ParseStatements(CScope& scope, std::vector<ComPtr<CVrmlNode>>* pBody, size_t* pEnd = nullptr) {
        for (;;) {
            const CToken& t = m_lex.Peek();
            if (t.nKind == ETok::End) {
                if (pBody) return Fail("unexpected end of text in a PROTO body");
                return true;
            }
            if (t.nKind == ETok::RBrace && pBody) {
                if (pEnd) *pEnd = t.nEnd;
                m_lex.Next();
                return true;
            }
            if (t.nKind != ETok::Word) return Fail("expected a node, PROTO or ROUTE");
            if (t.text == "PROTO") {
                if (!ParseProto(scope)) return false;
            } else if (t.text == "EXTERNPROTO") {
                return Fail("EXTERNPROTO is not supported");
            } else if (t.text == "ROUTE") {
                if (!ParseRoute(scope)) return false;
            } else {
                ComPtr<CVrmlNode> pNode;
                if (!ParseNodeStatement(scope, pNode)) return false;
                if (pBody)
                    pBody->push_back(pNode);
                else
                    m_pOut->vecNodes.push_back(pNode);
            }
        }
    }

    bool ParseNodeStatement(CScope& scope, ComPtr<CVrmlNode>& out) {
        if (m_lex.PeekWord("DEF")) {
            m_lex.Next();
            CToken name;
            if (!ExpectWord(name, "a DEF name")) return false;
            if (!VrmlIsIdentifier(name.text)) return Fail("bad DEF name");
            return ParseNode(scope, Norm(name.text), out);
        }
        if (m_lex.PeekWord("USE")) {
            m_lex.Next();
            CToken name;
            if (!ExpectWord(name, "a USE name")) return false;
            auto it = scope.mapDefs.find(Norm(name.text));
            if (it == scope.mapDefs.end()) return Fail("USE of an unknown name");
            out = it->second;
            return true;
        }
        return ParseNode(scope, std::string(), out);
    }

    std::shared_ptr<CVrmlProtoDecl> FindProto(CScope& scope, const std::string& name) {
        for (CScope* s = &scope; s; s = s->pParent) {
            auto it = s->mapProtos.find(name);
            if (it != s->mapProtos.end()) return it->second;
        }
        return m_pWorld ? m_pWorld->FindProto(Utf8ToU16(name)) : nullptr;
    }

    bool DeclaredInside(const CVrmlProtoDecl* pDecl, const CProtoBuilder* pBuilder) {
        auto it = m_mapEnclosing.find(pDecl);
        if (it == m_mapEnclosing.end()) return false;
        return std::find(it->second.begin(), it->second.end(), pBuilder) != it->second.end();
    }

    void NoteDepth(int nExtra) {
        for (CProtoBuilder* b : m_vecBuilders) b->nMaxDepth = std::max(b->nMaxDepth, m_nDepth - b->nBaseDepth + nExtra);
    }

    bool ParseNode(CScope& scope, const std::string& strDef, ComPtr<CVrmlNode>& out) {
        CDepthGuard guard(*this);
        if (!DepthOk()) return false;
        CToken type;
        if (!ExpectWord(type, "a node type")) return false;
        if (!VrmlIsIdentifier(type.text)) return Fail("bad node type name");
        if (!Expect(ETok::LBrace, "'{'")) return false;
        if (!m_pWorld) return Fail("nodes are not allowed here");

        std::string strType = Norm(type.text);
        ComPtr<CVrmlNode> pNode;
        if (auto pDecl = FindProto(scope, strType)) {
            if (m_vecCreated.size() + pDecl->nInstanceNodes > VRML_MAX_PARSE_NODES) return Fail("too many nodes");
            if (m_nDepth + pDecl->nDepth > VRML_MAX_DEPTH) return Fail("nesting too deep");
            for (CProtoBuilder* b : m_vecBuilders) {
                if (!DeclaredInside(pDecl.get(), b) &&
                    std::find(b->pDecl->vecUses.begin(), b->pDecl->vecUses.end(), pDecl) == b->pDecl->vecUses.end())
                    b->pDecl->vecUses.push_back(pDecl);
            }
            NoteDepth(pDecl->nDepth);
            pNode = m_pWorld->CreateProtoInstance(pDecl);
        } else {
            if (m_vecCreated.size() + 1 > VRML_MAX_PARSE_NODES) return Fail("too many nodes");
            NoteDepth(0);
            pNode = m_pWorld->CreateStandardNode(Utf8ToU16(strType));
        }
        if (!pNode) return Fail("unknown node type " + strType);
        if (!strDef.empty()) {
            pNode->SetNodeName(Utf8ToU16(strDef));
            // Bound before the body, so that a field inside may point back at the node.
            scope.mapDefs[strDef] = pNode;
            if (scope.bTop) m_pOut->vecNamed.push_back(pNode);
        }
        for (;;) {
            CToken t = m_lex.Peek();
            if (t.nKind == ETok::RBrace) {
                m_lex.Next();
                break;
            }
            if (t.nKind != ETok::Word) return Fail("expected a field name or '}'");
            if (t.text == "PROTO") {
                if (!ParseProto(scope)) return false;
                continue;
            }
            if (t.text == "EXTERNPROTO") return Fail("EXTERNPROTO is not supported");
            if (t.text == "ROUTE") {
                if (!ParseRoute(scope)) return false;
                continue;
            }
            m_lex.Next();
            if (pNode->Type().bScript &&
                (t.text == "eventIn" || t.text == "eventOut" || t.text == "field" || t.text == "exposedField")) {
                if (!ParseScriptDecl(scope, *pNode, t.text)) return false;
                continue;
            }
            std::u16string strField = Utf8ToU16(t.text);
            if (m_lex.PeekWord("IS")) {
                m_lex.Next();
                CToken iface;
                if (!ExpectWord(iface, "an interface name")) return false;
                if (!BindIs(scope, *pNode, strField, Utf8ToU16(iface.text))) return false;
                continue;
            }
            int nIndex = pNode->Type().FindField(strField);
            if (nIndex < 0) return Fail("unknown field " + std::string(t.text) + " in " + strType);
            CVrmlField* pField = pNode->FieldAt(static_cast<size_t>(nIndex));
            if (pField->Kind() != VRML_KIND_FIELD && pField->Kind() != VRML_KIND_EXPOSEDFIELD)
                return Fail("an event takes no value: " + std::string(t.text));
            CVrmlValue value;
            if (!ParseFieldValue(pField->Type(), scope, value)) return false;
            m_pWorld->AssignValue(*pField, std::move(value));
        }
        out = pNode;
        return true;
    }

    bool ParseScriptDecl(CScope& scope, CVrmlNode& node, std::string_view kindWord) {
        CToken type, name;
        if (!ExpectWord(type, "a field type") || !ExpectWord(name, "a field name")) return false;
        CVrmlFieldDecl decl;
        decl.nKind = kindWord == "eventIn"        ? VRML_KIND_EVENTIN
                     : kindWord == "eventOut"     ? VRML_KIND_EVENTOUT
                     : kindWord == "exposedField" ? VRML_KIND_EXPOSEDFIELD
                                                  : VRML_KIND_FIELD;
        decl.nType = VrmlTypeFromName(type.text);
        if (decl.nType == 0) return Fail("unknown field type " + std::string(type.text));
        if (!VrmlIsIdentifier(name.text)) return Fail("bad field name");
        decl.strName = Utf8ToU16(name.text);
        if (node.Type().FindField(decl.strName) >= 0) return Fail("field declared twice: " + std::string(name.text));
        decl.valDefault = CVrmlValue::Default(decl.nType);
        node.AddScriptField(decl);
        CVrmlField* pField = node.FieldAt(node.FieldCount() - 1);
        if (m_lex.PeekWord("IS")) {
            m_lex.Next();
            CToken iface;
            if (!ExpectWord(iface, "an interface name")) return false;
            return BindIs(scope, node, decl.strName, Utf8ToU16(iface.text));
        }
        if (decl.nKind == VRML_KIND_FIELD || decl.nKind == VRML_KIND_EXPOSEDFIELD) {
            CVrmlValue value;
            if (!ParseFieldValue(decl.nType, scope, value)) return false;
            m_pWorld->AssignValue(*pField, std::move(value));
        }
        return true;
    }

    static bool CanHold(VrmlFieldKind k) { return k == VRML_KIND_FIELD || k == VRML_KIND_EXPOSEDFIELD; }
    static bool CanTake(VrmlFieldKind k) { return k == VRML_KIND_EVENTIN || k == VRML_KIND_EXPOSEDFIELD; }
    static bool CanSend(VrmlFieldKind k) { return k == VRML_KIND_EVENTOUT || k == VRML_KIND_EXPOSEDFIELD; }

    bool BindIs(CScope& scope, CVrmlNode& node, const std::u16string& strInner, const std::u16string& strIface) {
        if (!scope.pProto) return Fail("IS outside a PROTO body");
        CVrmlProtoDecl& decl = *scope.pProto->pDecl;
        // The inner side: a field by its own name, or the eventIn/eventOut half of an exposedField.
        VrmlFieldKind nInnerKind;
        int nInner = node.Type().FindField(strInner);
        if (nInner >= 0) {
            nInnerKind = node.Type().vecFields[static_cast<size_t>(nInner)].nKind;
        } else {
            CVrmlField* p = node.FindField(strInner);
            if (!p) return Fail("unknown field in IS: " + U16ToUtf8(strInner));
            nInner = p->Index();
            nInnerKind = strInner.starts_with(u"set_") ? VRML_KIND_EVENTIN : VRML_KIND_EVENTOUT;
        }
        int nIface = decl.pType->FindField(strIface);
        if (nIface < 0) return Fail("IS names no interface field: " + U16ToUtf8(strIface));
        const CVrmlFieldDecl& iface = decl.pType->vecFields[static_cast<size_t>(nIface)];
        const CVrmlFieldDecl& inner = node.Type().vecFields[static_cast<size_t>(nInner)];
        if (iface.nType != inner.nType) return Fail("IS between fields of different types");
        CVrmlProtoDecl::CIsBinding b;
        b.pInner = &node;
        b.nInnerField = nInner;
        b.nInterfaceField = nIface;
        b.bInit = CanHold(iface.nKind) && CanHold(nInnerKind);
        b.bDown = CanTake(iface.nKind) && CanTake(nInnerKind);
        b.bUp = CanSend(iface.nKind) && CanSend(nInnerKind);
        if (!b.bInit && !b.bDown && !b.bUp) return Fail("IS between incompatible kinds");
        if (b.bInit) m_pWorld->AssignValue(*node.FieldAt(static_cast<size_t>(nInner)), iface.valDefault);
        decl.vecIs.push_back(std::move(b));
        return true;
    }

    bool SplitRouteEnd(std::string& strNode, std::string& strField) {
        CToken t;
        if (!ExpectWord(t, "a ROUTE end")) return false;
        size_t nDot = t.text.find('.');
        if (nDot != std::string_view::npos) {
            strNode = std::string(t.text.substr(0, nDot));
            strField = std::string(t.text.substr(nDot + 1));
            if (strField.empty()) {
                if (!ExpectWord(t, "a field name")) return false;
                strField = std::string(t.text);
            }
        } else {
            strNode = std::string(t.text);
            if (!ExpectWord(t, "'.'")) return false;
            if (t.text.empty() || t.text[0] != '.') return Fail("expected '.' in ROUTE");
            strField = std::string(t.text.substr(1));
            if (strField.empty()) {
                if (!ExpectWord(t, "a field name")) return false;
                strField = std::string(t.text);
            }
        }
        if (!VrmlIsIdentifier(strNode) || !VrmlIsIdentifier(strField)) return Fail("bad name in ROUTE");
        return true;
    }

    bool ParseRoute(CScope& scope) {
        m_lex.Next();  // ROUTE
        std::string strFrom, strOut, strTo, strIn;
        if (!SplitRouteEnd(strFrom, strOut)) return false;
        if (!m_lex.PeekWord("TO")) return Fail("expected TO in ROUTE");
        m_lex.Next();
        if (!SplitRouteEnd(strTo, strIn)) return false;
        // Routes whose ends cannot be found are dropped, as browsers do; only the syntax is binding.
        auto itFrom = scope.mapDefs.find(Norm(strFrom)), itTo = scope.mapDefs.find(Norm(strTo));
        if (itFrom == scope.mapDefs.end() || itTo == scope.mapDefs.end() || !m_pWorld) return true;
        CVrmlField* pOut = itFrom->second->FindEventOut(Utf8ToU16(strOut));
        CVrmlField* pIn = itTo->second->FindEventIn(Utf8ToU16(strIn));
        if (!pOut || !pIn || pOut->Type() != pIn->Type()) return true;
        if (scope.pProto) {
            scope.pProto->pDecl->vecRoutes.push_back({itFrom->second, pOut->Index(), itTo->second, pIn->Index()});
        } else {
            m_pWorld->AddRoute(*pOut, *pIn);
        }
        return true;
    }

    bool ParseProto(CScope& scope) {
        CDepthGuard guard(*this);
        if (!DepthOk()) return false;
        CToken kw = m_lex.Next();  // PROTO
        CToken name;
        if (!ExpectWord(name, "a PROTO name")) return false;
        if (!VrmlIsIdentifier(name.text)) return Fail("bad PROTO name");
        if (VrmlStandardNodeType(Utf8ToU16(name.text))) return Fail("a PROTO may not take a standard node's name");
        if (!Expect(ETok::LBracket, "'['")) return false;
        auto pDecl = std::make_shared<CVrmlProtoDecl>();
        pDecl->strName = Utf8ToU16(name.text);
        pDecl->pType = std::make_shared<CVrmlNodeType>();
        pDecl->pType->strName = pDecl->strName;
        pDecl->pType->pProto = pDecl.get();

        CProtoBuilder builder;
        builder.pDecl = pDecl;
        builder.nBaseDepth = m_nDepth;
        size_t nCreatedBefore = m_vecCreated.size();
        m_vecBuilders.push_back(&builder);
        struct CPop {
            std::vector<CProtoBuilder*>& v;
            ~CPop() { v.pop_back(); }
        } pop{m_vecBuilders};

        for (;;) {
            CToken t = m_lex.Next();
            if (t.nKind == ETok::RBracket) break;
            if (t.nKind != ETok::Word) return Fail("expected an interface declaration");
            CVrmlFieldDecl decl;
            if (t.text == "eventIn")
                decl.nKind = VRML_KIND_EVENTIN;
            else if (t.text == "eventOut")
                decl.nKind = VRML_KIND_EVENTOUT;
            else if (t.text == "field")
                decl.nKind = VRML_KIND_FIELD;
            else if (t.text == "exposedField")
                decl.nKind = VRML_KIND_EXPOSEDFIELD;
            else
                return Fail("expected eventIn, eventOut, field or exposedField");
            CToken type, fname;
            if (!ExpectWord(type, "a field type") || !ExpectWord(fname, "a field name")) return false;
            decl.nType = VrmlTypeFromName(type.text);
            if (decl.nType == 0) return Fail("unknown field type " + std::string(type.text));
            if (!VrmlIsIdentifier(fname.text)) return Fail("bad field name");
            decl.strName = Utf8ToU16(fname.text);
            if (pDecl->pType->FindField(decl.strName) >= 0) return Fail("interface field declared twice");
            decl.valDefault = CVrmlValue::Default(decl.nType);
            if (CanHold(decl.nKind)) {
                CScope defaults;
                defaults.pParent = &scope;
                if (!ParseFieldValue(decl.nType, defaults, decl.valDefault)) return false;
            }
            pDecl->pType->vecFields.push_back(std::move(decl));
        }
        if (!Expect(ETok::LBrace, "'{'")) return false;
        CScope body;
        body.pParent = &scope;
        body.pProto = &builder;
        size_t nEnd = kw.nStart;
        if (!ParseStatements(body, &pDecl->vecBody, &nEnd)) return false;
        pDecl->strSource = std::string(m_text.substr(kw.nStart, nEnd - kw.nStart));
        pDecl->nInstanceNodes = std::max<size_t>(1, m_vecCreated.size() - nCreatedBefore);
        pDecl->nDepth = std::max(1, builder.nMaxDepth);
        if (pDecl->nInstanceNodes > VRML_MAX_PARSE_NODES) return Fail("too many nodes");
        // Remember which open PROTOs this one was declared inside (for the writer's dependencies).
        std::vector<const CProtoBuilder*> vecOpen(m_vecBuilders.begin(), m_vecBuilders.end() - 1);
        m_mapEnclosing[pDecl.get()] = std::move(vecOpen);
        m_vecDecls.push_back(pDecl);
        scope.mapProtos[Norm(name.text)] = pDecl;
        if (scope.bTop) m_pOut->vecProtos.push_back(pDecl);
        return true;
    }

    bool NextWord(std::string_view& w, const char* what) {
        CToken t = m_lex.Next();
        if (t.nKind != ETok::Word) return Fail(std::string("expected ") + what);
        w = t.text;
        return true;
    }
    bool ReadFloat(float& f) {
        std::string_view w;
        if (!NextWord(w, "a number")) return false;
        return WordToFloat(w, f) || Fail("bad number " + std::string(w));
    }
    bool ReadInt(LONG& n) {
        std::string_view w;
        if (!NextWord(w, "an integer")) return false;
        return WordToInt(w, n) || Fail("bad integer " + std::string(w));
    }
    template <size_t N>
    bool ReadFloats(std::array<float, N>& a) {
        for (auto& f : a)
            if (!ReadFloat(f)) return false;
        return true;
    }

    // One element of a (single or multi) field type; nType is the single-valued type.
    bool ParseElement(LONG nType, CScope& scope, CVrmlValue& out) {
        switch (nType) {
            case VRML_TYPE_SFBOOL: {
                std::string_view w;
                if (!NextWord(w, "TRUE or FALSE")) return false;
                if (w != "TRUE" && w != "FALSE") return Fail("expected TRUE or FALSE");
                out = CVrmlValue::Bool(w == "TRUE");
                return true;
            }
            case VRML_TYPE_SFINT32: {
                LONG n;
                if (!ReadInt(n)) return false;
                out = CVrmlValue::Int(n);
                return true;
            }
            case VRML_TYPE_SFFLOAT: {
                float f;
                if (!ReadFloat(f)) return false;
                out = CVrmlValue::Float(f);
                return true;
            }
            case VRML_TYPE_SFTIME: {
                std::string_view w;
                double d;
                if (!NextWord(w, "a time")) return false;
                if (!WordToDouble(w, d)) return Fail("bad time " + std::string(w));
                out = CVrmlValue::Time(d);
                return true;
            }
            case VRML_TYPE_SFSTRING: {
                CToken t = m_lex.Next();
                if (t.nKind != ETok::String) return Fail("expected a quoted string");
                out = CVrmlValue::String(Utf8ToU16(Unescape(t.text)));
                return true;
            }
            case VRML_TYPE_SFVEC2F: {
                VrmlVec2 v;
                if (!ReadFloats(v)) return false;
                out = CVrmlValue::Vec2(v);
                return true;
            }
            case VRML_TYPE_SFVEC3F:
            case VRML_TYPE_SFCOLOR: {
                VrmlVec3 v;
                if (!ReadFloats(v)) return false;
                out = CVrmlValue::Make(nType, v);
                return true;
            }
            case VRML_TYPE_SFROTATION: {
                VrmlRotation r;
                if (!ReadFloats(r)) return false;
                out = CVrmlValue::Rotation(r);
                return true;
            }
            case VRML_TYPE_SFIMAGE: {
                CVrmlImage img;
                if (!ReadInt(img.nWidth) || !ReadInt(img.nHeight) || !ReadInt(img.nComponents)) return false;
                if (img.nWidth < 0 || img.nHeight < 0 || img.nComponents < 0 || img.nComponents > 4)
                    return Fail("bad image size");
                std::uint64_t nPixels = std::uint64_t(img.nWidth) * std::uint64_t(img.nHeight);
                // Every pixel needs its own word, so the text bounds what is read.
                for (std::uint64_t i = 0; i < nPixels; ++i) {
                    LONG p;
                    if (!ReadInt(p)) return false;
                    img.vecPixels.push_back(p);
                }
                out = CVrmlValue::Make(VRML_TYPE_SFIMAGE, std::move(img));
                return true;
            }
            case VRML_TYPE_SFNODE: {
                if (m_lex.PeekWord("NULL")) {
                    m_lex.Next();
                    out = CVrmlValue::Node(nullptr);
                    return true;
                }
                ComPtr<CVrmlNode> p;
                if (!ParseNodeStatement(scope, p)) return false;
                out = CVrmlValue::Node(p.Get());
                return true;
            }
            default:
                return Fail("unknown field type");
        }
    }

    template <class T, class F>
    static void Append(CVrmlValue& list, F get) {
        std::get<std::vector<T>>(list.MutableData()).push_back(get());
    }

    bool AppendElement(CVrmlValue& list, const CVrmlValue& e) {
        switch (list.Type()) {
            case VRML_TYPE_MFCOLOR:
            case VRML_TYPE_MFVEC3F:
                Append<VrmlVec3>(list, [&] { return e.GetVec3(); });
                break;
            case VRML_TYPE_MFFLOAT:
                Append<float>(list, [&] { return e.GetFloat(); });
                break;
            case VRML_TYPE_MFINT32:
                Append<LONG>(list, [&] { return e.GetInt(); });
                break;
            case VRML_TYPE_MFROTATION:
                Append<VrmlRotation>(list, [&] { return e.GetRotation(); });
                break;
            case VRML_TYPE_MFSTRING:
                Append<std::u16string>(list, [&] { return e.GetString(); });
                break;
            case VRML_TYPE_MFTIME:
                Append<double>(list, [&] { return e.GetTime(); });
                break;
            case VRML_TYPE_MFVEC2F:
                Append<VrmlVec2>(list, [&] { return e.GetVec2(); });
                break;
            case VRML_TYPE_MFNODE:
                if (!e.GetNode()) return Fail("NULL in a node list");
                Append<ComPtr<CVrmlNode>>(list, [&] { return ComPtr<CVrmlNode>(e.GetNode()); });
                break;
            default:
                return false;
        }
        return true;
    }

    bool ParseFieldValue(LONG nType, CScope& scope, CVrmlValue& out) {
        if (!IsMultiValuedType(nType)) return ParseElement(nType, scope, out);
        LONG nSingle = VrmlSingleType(nType);
        if (nSingle == 0) return Fail("unknown field type");
        out = CVrmlValue::Default(nType);
        CVrmlValue e;
        if (m_lex.Peek().nKind != ETok::LBracket) {
            if (nSingle == VRML_TYPE_SFNODE && m_lex.PeekWord("NULL")) return Fail("NULL in a node list");
            return ParseElement(nSingle, scope, e) && AppendElement(out, e);
        }
        m_lex.Next();
        CDepthGuard guard(*this);
        if (!DepthOk()) return false;
        for (;;) {
            const CToken& t = m_lex.Peek();
            if (t.nKind == ETok::RBracket) {
                m_lex.Next();
                return true;
            }
            if (t.nKind == ETok::End || t.nKind == ETok::Error) return Fail("unterminated list");
            if (nSingle == VRML_TYPE_SFNODE && m_lex.PeekWord("NULL")) return Fail("NULL in a node list");
            if (!ParseElement(nSingle, scope, e) || !AppendElement(out, e)) return false;
        }
    }

    CVrmlWorld* m_pWorld;
    CLexer m_lex;
    std::string_view m_text;
    std::string m_strError;
    int m_nDepth = 0;
    CVrmlParseResult* m_pOut = nullptr;
    std::vector<CProtoBuilder*> m_vecBuilders;
    std::unordered_map<const CVrmlProtoDecl*, std::vector<const CProtoBuilder*>> m_mapEnclosing;
    std::vector<std::shared_ptr<CVrmlProtoDecl>> m_vecDecls;
    std::vector<std::shared_ptr<CVrmlNode*>> m_vecCreated;
};

}  // namespace

bool VrmlGunzip(std::string_view bytes, std::string& out) {
    out.clear();
    z_stream zs{};
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return false;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    zs.avail_in = static_cast<uInt>(std::min<size_t>(bytes.size(), 0xFFFFFFFFu));
    char buf[65536];
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        zs.next_out = reinterpret_cast<Bytef*>(buf);
        zs.avail_out = sizeof(buf);
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) break;
        out.append(buf, sizeof(buf) - zs.avail_out);
        if (out.size() > VRML_MAX_TEXT) {
            rc = Z_DATA_ERROR;
            break;
        }
        if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) {
            rc = Z_DATA_ERROR;  // truncated
            break;
        }
    }
    inflateEnd(&zs);
    if (rc != Z_STREAM_END) out.clear();
    return rc == Z_STREAM_END;
}

HRESULT VrmlParseText(CVrmlWorld& world, std::string_view bytes, CVrmlParseResult& out) {
    out = CVrmlParseResult();
    std::string unpacked;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1F &&
        static_cast<unsigned char>(bytes[1]) == 0x8B) {
        if (!VrmlGunzip(bytes, unpacked)) {
            out.strError = "damaged gzip data";
            return E_FAIL;
        }
        bytes = unpacked;
    }
    if (bytes.size() > VRML_MAX_TEXT) {
        out.strError = "text too large";
        return E_FAIL;
    }
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    if (bytes.starts_with("#VRML") && !bytes.starts_with("#VRML V2.0")) {
        out.strError = "not VRML97 text";
        return E_FAIL;
    }
    CParser parser(&world, bytes);
    world.SetCreationLog(&parser.Created());
    bool bOk = parser.ParseScene(out);
    world.SetCreationLog(nullptr);
    if (bOk) return S_OK;
    out.strError = parser.Error();
    // Nothing of a failed text stays: cut every link among what it made, so cycles go too.
    out.vecNodes.clear();
    out.vecNamed.clear();
    out.vecProtos.clear();
    for (auto& token : parser.Created()) {
        if (CVrmlNode* p = *token) {
            ComPtr<CVrmlNode> hold(p);
            p->ClearForShutdown();
        }
    }
    return E_FAIL;
}

bool VrmlParseValueText(std::string_view text, LONG nType, CVrmlValue& out) {
    CParser parser(nullptr, text);
    CVrmlValue v;
    if (!parser.ParseSingleValue(nType, v)) return false;
    out = std::move(v);
    return true;
}
