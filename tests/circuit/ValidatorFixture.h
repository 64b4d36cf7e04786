// A schematic loaded from tests/data/circuit through the control's loader, with a validator
// pointed at its lists, and shorthands for wiring its pins.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "SchematicTestSupport.h"
#include "circuit/SchematicHost.h"
#include "circuit/WiringValidator.h"
#include "platform/com/Bstr.h"

namespace validator_test {

inline const std::u16string CRLF = u"\r\n";

// Holds the four lists that one Validate call fills. Check returns a new one each time, so results
// of separate calls never mix.
struct CCheckResult {
    std::vector<std::u16string> vecErrorInfo;
    std::vector<std::u16string> vecMaterialInfo;
    std::vector<std::u16string> vecMissingInfo;
    std::vector<ConnectGroup> vecWiringGroups;
};

// A schematic described in the test: elements with their pin count and any further lines
// (Equivalent2D and the like), and groups of pins that the drawing joins into one net each (a
// junction between each two neighbours of the group, listed on both their lines).
struct CDrawnSchematic {
    struct CElement {
        std::u16string strName;
        int nPins = 1;
        std::vector<std::u16string> vecLines;
    };
    std::vector<CElement> vecElements;
    // Each pair is an element name and a pin number counted from 1. A group {R1 pin 1, R2 pin 1,
    // R3 pin 1} becomes two junctions, R1-R2 and R2-R3, which chain the three pins into one net.
    std::vector<std::vector<std::pair<std::u16string, int>>> vecGroups;

    // The file's lines, in the drawing tool's format.
    std::vector<std::u16string> Text() const {
        auto num = [](long long n) { return Utf8ToU16(std::to_string(n)); };
        // A pin's id is 1000 times the element's position counted from 1, plus the pin number: pin
        // 3 of the second element is 2003. Ids stay distinct only while an element has fewer than
        // 1000 pins. An unknown name fails the test but returns 0, so the text is still built to
        // the end.
        auto pinId = [&](const std::u16string& strName, int nPin) -> long long {
            for (std::size_t e = 0; e < vecElements.size(); ++e)
                if (vecElements[e].strName == strName) return 1000 * static_cast<long long>(e + 1) + nPin;
            ADD_FAILURE() << "no element " << U16ToUtf8(strName);
            return 0;
        };
        std::map<long long, std::vector<long long>> mapLinePoints;  // the pin's own point first
        std::vector<std::u16string> vecOut{u"<TouchPointArray_Begin>"};
        auto point = [&](long long nId, long long nLine, long long nObject, int nType) {
            for (const std::u16string& strLine :
                 {u"This : " + num(nId), u"PConnectLine : " + num(nLine), u"PConnectObject : " + num(nObject),
                  u"NConnectObjectType : " + num(nType)})
                vecOut.push_back(strLine);
        };
        for (std::size_t e = 0; e < vecElements.size(); ++e)
            for (int p = 1; p <= vecElements[e].nPins; ++p) {
                long long nId = 1000 * static_cast<long long>(e + 1) + p;
                // A pin's point and its line share one id, so pinId can serve for both. The object
                // here is the element's number.
                point(nId, nId, static_cast<long long>(e + 1), CONNECT_OBJECT_ELEMENT);
                mapLinePoints[nId].push_back(nId);
            }
        // Starts above the pin ids, which reach 899999 with 899 elements of up to 999 pins; the
        // first junction is 900001.
        long long nJunction = 900000;
        // Comparing i + 1 with the size avoids the unsigned wrap of size() - 1, so an empty group
        // or a single pin adds no junction.
        for (const auto& group : vecGroups)
            for (std::size_t i = 0; i + 1 < group.size(); ++i) {
                long long a = pinId(group[i].first, group[i].second),
                          b = pinId(group[i + 1].first, group[i + 1].second);
                // For a junction the object is the second pin's line, not an element, and the type
                // says so. The id is then added to the point lists of both lines.
                point(++nJunction, a, b, CONNECT_OBJECT_LINE);
                mapLinePoints[a].push_back(nJunction);
                mapLinePoints[b].push_back(nJunction);
            }
        vecOut.push_back(u"<TouchPointArray_End>");
        vecOut.push_back(u"<ElectricLineArray_Begin>");
        // The map yields lines in rising id order. A pin's own point leads its list because the
        // pin loop ran before the group loop.
        for (const auto& [nLine, vecPoints] : mapLinePoints) {
            std::u16string strPoints;
            for (long long n : vecPoints) strPoints += (strPoints.empty() ? u"" : u",") + num(n);
            vecOut.push_back(u"This : " + num(nLine));
            vecOut.push_back(u"PointArray : (" + strPoints + u")");
        }
        vecOut.push_back(u"<ElectricLineArray_End>");
        vecOut.push_back(u"<ElectricElementArray_Begin>");
        for (std::size_t e = 0; e < vecElements.size(); ++e) {
            const CElement& element = vecElements[e];
            std::u16string strPoints;
            // Rebuilds the ids given to the points above, so both places must use the same
            // formula. Element 2 with three pins gives 2001,2002,2003.
            for (int p = 1; p <= element.nPins; ++p)
                strPoints += (p == 1 ? u"" : u",") + num(1000 * static_cast<long long>(e + 1) + p);
            vecOut.push_back(u"This : " + num(static_cast<long long>(e + 1)));
            vecOut.push_back(u"EleName : " + element.strName);
            vecOut.push_back(u"PropertyArray : (false,false,false,false,false)");
            vecOut.insert(vecOut.end(), element.vecLines.begin(), element.vecLines.end());
            vecOut.push_back(u"TPointArrayRelate : (" + strPoints + u")");
            for (int p = 1; p <= element.nPins; ++p) vecOut.push_back(u"(" + num(p) + u",=,=,=,0,,),true,true,,0");
        }
        vecOut.push_back(u"<ElectricElementArray_End>");
        return vecOut;
    }
};

// Owns the host and the validator that works on its lists. Both constructors end in Load, so a
// drawn schematic passes through the same loader as a data file.
class CLoadedSchematic {
public:
    explicit CLoadedSchematic(const char* pszFile) {
        Load(Utf8ToU16(std::string(WB_TEST_DATA) + "/circuit/"), Utf8ToU16(pszFile));
    }
    explicit CLoadedSchematic(const CDrawnSchematic& drawing) {
        m_folder.Write(u"drawn.txt", drawing.Text());
        Load(m_folder.Folder(), u"drawn.txt");
    }

    CSchematicHost& Host() { return m_host; }
    CWiringValidator& Validator() { return m_validator; }

    // Finds the first element with this name. A miss is a non-fatal failure, so the caller goes on
    // with -1.
    std::int32_t Index(const std::u16string& strName) const {
        for (std::size_t i = 0; i < m_host.vecElements.size(); ++i)
            if (m_host.vecElements[i]->EleName == strName) return static_cast<std::int32_t>(i);
        ADD_FAILURE() << "no element " << U16ToUtf8(strName);
        return -1;
    }
    CConnectPoint Pt(const std::u16string& strName, std::int32_t nPin) const {
        return CConnectPoint(Index(strName), nPin, m_host.vecElements);
    }
    CConnectPair Wire(const std::u16string& a, std::int32_t na, const std::u16string& b, std::int32_t nb) const {
        return CConnectPair(Pt(a, na), Pt(b, nb));
    }
    // Pin numbers count from 1 while vecPins counts from 0, so pin 1 is vecPins[0]. The name must
    // exist and nPin must lie within the element's pins, as neither is checked here. The reference
    // lets a test change the host's own pin.
    CElementPin& Pin(const std::u16string& strName, std::int32_t nPin) {
        return m_host.vecElements[static_cast<std::size_t>(Index(strName))]
            ->vecPins[static_cast<std::size_t>(nPin - 1)];
    }
    CElectricElement& Element(const std::u16string& strName) {
        return *m_host.vecElements[static_cast<std::size_t>(Index(strName))];
    }

    CCheckResult Check(const std::vector<CConnectPair>& vecMade) {
        CCheckResult r;
        m_validator.Validate(vecMade, r.vecErrorInfo, r.vecMaterialInfo, r.vecMissingInfo, r.vecWiringGroups);
        return r;
    }

private:
    // The folder and file name must be set before LoadSchematic, which takes no arguments. The
    // validator gets the addresses of the host's lists, not copies made here.
    void Load(const std::u16string& strFolder, const std::u16string& strFile) {
        m_host.bstrCurPath = ComBstr(strFolder);
        m_host.strFileName = strFile;
        m_host.LoadSchematic();
        m_validator.SetInputs(&m_host.vecSavedElements, &m_host.vecSchematicGroups, &m_host.vecElements,
                              &m_host.vecWireMaterials);
    }

    // Members are destroyed in reverse order, so the validator goes before the host whose lists it
    // was given, and the temp folder goes last.
    CSchematicTempFolder m_folder;
    CSchematicHost m_host;
    CWiringValidator m_validator;
};

// A group as element names and pin numbers, for comparing.
inline std::vector<std::pair<std::u16string, std::int32_t>> Names(const ConnectGroup& group) {
    std::vector<std::pair<std::u16string, std::int32_t>> vec;
    for (const CConnectPoint& pt : group) vec.emplace_back(pt.strEleName, pt.nPinNo);
    return vec;
}

inline const char16_t* const TXT_NO_CONNECTION = u"没有任何连接存在。";
inline const char16_t* const TXT_NO_WRONG = u"无接线错误，所有接线均配对原理图上的连接。";
// Starts with the line break that parts it from the count sentence, and ends at the colon with
// none after it.
inline const std::u16string TXT_WRONG_TAIL = u"\r\n(注意：错误连接在预览效果时将视为非连接状态)\r\n详细清单如下：";
inline const std::u16string TXT_NO_MATERIAL =
    u"线的材料选择上无错误。\r\n(注意：故障的线以及连到故障元件的线在预览效果时都将视为非连接状态)";
inline const char16_t* const TXT_NO_MISSING = u"无连接丢失，原理图中的所有连接要求均符合。";
inline const std::u16string TXT_MISSING_TAIL =
    u"\r\n("
    u"注意：要保证连接不丢失，必须将分散后的几个组连接起来，方法是每个分散后的组中都取一个连接点出来让它们直接或者间接"
    u"连起来。）"
    u"\r\n详细清单如下：";

inline std::u16string WrongHeader(int n) {
    return u"存在" + Utf8ToU16(std::to_string(n)) + u"个接线错误，这些错误连线均无法在原理图上找到相应的连接。" +
           TXT_WRONG_TAIL;
}
inline std::u16string MissingHeader(int n) {
    return u"存在" + Utf8ToU16(std::to_string(n)) +
           u"个接线丢失，这些丢失的连接必须接上才能完全符合原理图的接线要求。" + TXT_MISSING_TAIL;
}
// Here the note follows the count on the same line and the break comes after it, unlike the wrong
// and missing headers, whose tails begin with the break. MaterialHeader(2) starts with 存在2个用线错误.
inline std::u16string MaterialHeader(int n) {
    return u"存在" + Utf8ToU16(std::to_string(n)) +
           u"个用线错误。(注意：用线错误的线和故障的线以及连到故障元件的线在预览效果时都将视为非连接状态)。\r\n"
           u"详细清单如下：";
}

}  // namespace validator_test
