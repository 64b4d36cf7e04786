// A schematic loaded from tests/data/circuit through the control's loader, with a validator
// pointed at its lists, and shorthands for wiring its pins.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "circuit/SchematicHost.h"
#include "circuit/WiringValidator.h"
#include "platform/com/Bstr.h"

namespace validator_test {

inline const std::u16string CRLF = u"\r\n";

struct CCheckResult {
    std::vector<std::u16string> vecErrorInfo;
    std::vector<std::u16string> vecMaterialInfo;
    std::vector<std::u16string> vecMissingInfo;
    std::vector<ConnectGroup> vecWiringGroups;
};

class CLoadedSchematic {
public:
    explicit CLoadedSchematic(const char* pszFile) {
        m_host.bstrCurPath = ComBstr(Utf8ToU16(std::string(WB_TEST_DATA) + "/circuit/"));
        m_host.strFileName = Utf8ToU16(pszFile);
        m_host.LoadSchematic();
        m_validator.SetInputs(&m_host.vecSavedElements, &m_host.vecSchematicGroups, &m_host.vecElements,
                              &m_host.vecWireMaterials);
    }

    CSchematicHost& Host() { return m_host; }
    CWiringValidator& Validator() { return m_validator; }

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
inline std::u16string MaterialHeader(int n) {
    return u"存在" + Utf8ToU16(std::to_string(n)) +
           u"个用线错误。(注意：用线错误的线和故障的线以及连到故障元件的线在预览效果时都将视为非连接状态)。\r\n"
           u"详细清单如下：";
}

}  // namespace validator_test
