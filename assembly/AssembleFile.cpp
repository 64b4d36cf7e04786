// The assembly configuration file: "Device:" and "Schweisspunkt:" lines, one byte per character,
// CR LF, numbers as "%g" and "%d" in the classic locale. The wiring appends its own lines to the
// same file; the reader passes over them.
//
// Names with characters above U+00FF cannot be written one byte per character: such a line is
// written as UTF-8, and a line that reads as valid UTF-8 with a multi-byte sequence is taken as
// UTF-8. Any other line is one byte per character, so that older files read as before.
#include <string_view>

#include "assembly/AssembleNodes.h"
#include "assembly/AssembleObj.h"
#include "control/HostMessages.h"
#include "platform/win/Numbers.h"
#include "platform/win/Text.h"
#include "platform/win/UserInterface.h"
#include "scene/VrmlFieldHelper.h"

using namespace assemble_nodes;

namespace {

constexpr std::u16string_view DEVICE_KEY = u"Device:";
constexpr std::u16string_view WELD_KEY = u"Schweisspunkt:";
constexpr std::size_t DEVICE_FIELDS = 7;
constexpr std::size_t WELD_FIELDS = 4;

void ShowFileBox(HWND hOwner, const char16_t* pszText) { MessageBox(hOwner, pszText, Caption(), MB_OK); }

bool NeedsUtf8(std::u16string_view strLine) {
    for (char16_t ch : strLine)
        if (ch > 0xFF) return true;
    return false;
}

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF) holding at least one
// multi-byte sequence.
bool IsMultiByteUtf8(std::string_view bytes) {
    bool bMultiByte = false;
    for (std::size_t i = 0; i < bytes.size();) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t nMore = 0;
        unsigned nMin = 0, nCode = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            nMore = 1, nMin = 0x80, nCode = c & 0x1Fu;
        } else if (c >= 0xE0 && c <= 0xEF) {
            nMore = 2, nMin = 0x800, nCode = c & 0x0Fu;
        } else if (c >= 0xF0 && c <= 0xF4) {
            nMore = 3, nMin = 0x10000, nCode = c & 0x07u;
        } else {
            return false;
        }
        if (i + nMore >= bytes.size()) return false;
        for (std::size_t k = 1; k <= nMore; ++k) {
            unsigned char t = static_cast<unsigned char>(bytes[i + k]);
            if ((t & 0xC0u) != 0x80u) return false;
            nCode = (nCode << 6) | (t & 0x3Fu);
        }
        if (nCode < nMin || nCode > 0x10FFFF || (nCode >= 0xD800 && nCode <= 0xDFFF)) return false;
        bMultiByte = true;
        i += nMore + 1;
    }
    return bMultiByte;
}

// The line as the characters the one-byte writer puts down. A one-byte line whose bytes would
// read back as UTF-8 is written as UTF-8 too, so that it reads back as it was.
std::u16string EncodeLine(const std::u16string& strLine) {
    if (!NeedsUtf8(strLine) && !IsMultiByteUtf8(U16ToLatin1(strLine))) return strLine;
    return Latin1ToU16(U16ToUtf8(strLine));
}

// A line as the one-byte reader gave it (every character one byte).
std::u16string DecodeLine(const std::u16string& strRead) {
    std::string bytes = U16ToLatin1(strRead);
    return IsMultiByteUtf8(bytes) ? Utf8ToU16(bytes) : strRead;
}

std::u16string FormatFloat(float f) { return FormatGeneral(static_cast<double>(f)); }

// Cuts the text after the key into at most nMax fields, each ended by ";". A further ";"
// shows the box once and ends the cutting.
std::vector<std::u16string> CutFields(std::u16string_view strRest, std::size_t nMax) {
    std::vector<std::u16string> vecFields;
    std::size_t nStart = 0;
    for (std::size_t nEnd = strRest.find(u';'); nEnd != std::u16string_view::npos; nEnd = strRest.find(u';', nStart)) {
        if (vecFields.size() == nMax) {
            MessageBox(nullptr, u"CAssembleObj::LoadAllDevices 配置文件有多余的参数", Caption(), MB_OK);
            break;
        }
        vecFields.emplace_back(strRest.substr(nStart, nEnd - nStart));
        nStart = nEnd + 1;
    }
    vecFields.resize(nMax);
    return vecFields;
}

std::u16string_view AfterKey(const std::u16string& strLine, std::size_t nKeyLength) {
    return std::u16string_view(strLine).substr(std::min(nKeyLength, strLine.size()));
}

// A bare decimal number: the counts of the wiring's cable blocks.
bool IsBareNumber(std::u16string_view strLine) {
    std::size_t i = (!strLine.empty() && (strLine[0] == u'-' || strLine[0] == u'+')) ? 1 : 0;
    if (i == strLine.size()) return false;
    for (; i < strLine.size(); ++i)
        if (strLine[i] < u'0' || strLine[i] > u'9') return false;
    return true;
}

// Lines of the wiring's cable blocks that no assembly line begins like.
bool IsWiringLine(std::u16string_view strLine) {
    return strLine.starts_with(u"nNumCountB:") || strLine.starts_with(u"nNumCountE:") || IsBareNumber(strLine);
}

// A model file name from the file: a plain name in the model folder, nothing that reaches out of it.
bool IsPlainFileName(const std::u16string& strName) {
    return strName.find_first_of(u"/\\:") == std::u16string::npos && strName.find(u"..") == std::u16string::npos;
}

}  // namespace

bool CAssembleObj::SaveAssemble(const std::u16string& strPath) {
    CTextFileWriter writer(strPath, TextEncoding::OneByte, false);
    if (!writer.IsOpen()) {
        ShowFileBox(hOwnerWnd, u"CAssembleObj::LoadAssemble 保存配置文件失败");
        return false;
    }
    for (CAssembleDevice& device : vecDevices) {
        if (!device.pNode) continue;
        // A dragged device is saved, and kept, where it now stands.
        std::array<float, 3> p3{device.fX, device.fY, device.fZ};
        if (ReadVec3(device.pNode, u"translation", p3)) {
            device.fX = p3[0];
            device.fY = p3[1];
            device.fZ = p3[2];
        }
        writer.WriteLine(EncodeLine(std::u16string(DEVICE_KEY) + device.strName + u";" + FormatFloat(device.fX) + u";" +
                                    FormatFloat(device.fY) + u";" + FormatFloat(device.fZ) + u";" +
                                    (device.bDraggable ? u"TRUE" : u"FALSE") + u";" + device.strModelFile + u";" +
                                    FormatInt(device.nRotation) + u";"));
    }
    for (const CWeldPoint& weld : vecWeldPoints)
        writer.WriteLine(EncodeLine(std::u16string(WELD_KEY) + weld.bstrName.Str() + u";" + FormatFloat(weld.fX) +
                                    u";" + FormatFloat(weld.fY) + u";" + FormatFloat(weld.fZ) + u";"));
    return writer.Close();
}

void CAssembleObj::LoadAssemble(const std::u16string& strPath) {
    std::optional<std::vector<std::u16string>> vecLines = ReadTextLines(strPath, TextEncoding::OneByte);
    if (!vecLines) {
        ShowFileBox(hOwnerWnd, u"CAssembleObj::LoadAssemble 读取配置文件失败");
        return;
    }
    vecDevices.clear();
    vecWeldPoints.clear();
    vecTerminalSensors.clear();
    for (const std::u16string& strRead : *vecLines) {
        if (strRead.empty()) break;
        std::u16string strLine = DecodeLine(strRead);
        switch (strLine[0]) {
            case u'C':
            case u'c':
                break;
            case u'D':
            case u'd':
                LoadAllDevices(strLine);
                break;
            case u'S':
            case u's':
                LoadAllWeldPoints(strLine);
                break;
            default:
                if (IsWiringLine(strLine)) break;
                ShowFileBox(hOwnerWnd, u"CAssembleObj::LoadAssemble 错误的配置文件");
                return;
        }
    }
    RebuildDevices();
    RebuildWeldPoints();
}

void CAssembleObj::LoadAllDevices(const std::u16string& strLine) {
    if (strLine.find(DEVICE_KEY) == std::u16string::npos) return;
    std::vector<std::u16string> vecFields = CutFields(AfterKey(strLine, DEVICE_KEY.size()), DEVICE_FIELDS);
    CAssembleDevice device;
    device.strName = vecFields[0];
    device.fX = static_cast<float>(AtoF(vecFields[1]));
    device.fY = static_cast<float>(AtoF(vecFields[2]));
    device.fZ = static_cast<float>(AtoF(vecFields[3]));
    device.bDraggable = vecFields[4] == u"TRUE";
    device.strModelFile = vecFields[5];
    device.nRotation = AtoI(vecFields[6]);
    vecDevices.push_back(std::move(device));
}

void CAssembleObj::LoadAllWeldPoints(const std::u16string& strLine) {
    if (strLine.find(WELD_KEY) == std::u16string::npos) return;
    std::vector<std::u16string> vecFields = CutFields(AfterKey(strLine, WELD_KEY.size()), WELD_FIELDS);
    CWeldPoint weld;
    weld.bstrName = ComBstr(vecFields[0]);
    weld.fX = static_cast<float>(AtoF(vecFields[1]));
    weld.fY = static_cast<float>(AtoF(vecFields[2]));
    weld.fZ = static_cast<float>(AtoF(vecFields[3]));
    vecWeldPoints.push_back(std::move(weld));
}

void CAssembleObj::RebuildDevices() {
    for (std::size_t i = 0; i < vecDevices.size(); ++i) {
        std::u16string strModelFile = vecDevices[i].strModelFile;
        // A name that is no plain file name is treated as a model that does not load.
        if (!IsPlainFileName(strModelFile)) continue;
        SendRequestFile(hOwnerWnd, strModelFile);
        // The host answers inside the send and may have called us meanwhile.
        if (i >= vecDevices.size() || strModelFile.empty()) continue;

        ComBstr bstrSiteName, bstrObjectName;
        ComPtr<IVrmlNode> pSite, pModel;
        if (!sceneManage.LoadDeviceModel(strModelPath + u"\\" + strModelFile, bstrSiteName.GetAddress(),
                                         bstrObjectName.GetAddress(), &pSite, &pModel))
            continue;
        CAssembleDevice& device = vecDevices[i];
        device.pNode = pModel;
        device.pGroup = pSite;
        const std::array<float, 3> p3{device.fX, device.fY, device.fZ};
        WriteVec3(pModel, u"translation", p3);
        if (device.nRotation != 0) WriteQuarterTurns(pModel, device.nRotation);
        if (device.bDraggable) AttachDragSensor(pSite, pModel, p3);
        const std::u16string strName = device.strName;
        RegisterDevice(pModel, bstrSiteName.Str(), strName, pSite);
        SplitRootName(pModel);
    }
}

void CAssembleObj::RebuildWeldPoints() {
    for (CWeldPoint& weld : vecWeldPoints) {
        ComPtr<IVrmlNode> pInstance, pSite;
        if (!CreateWeldModel(pInstance, pSite)) continue;
        weld.pNode = pSite;
        WriteVec3(pSite, u"translation", {weld.fX, weld.fY, weld.fZ});
        int nForm = static_cast<double>(weld.fZ) < WELD_FRONT_THRESHOLD ? 1 : 0;
        g_FieldHelper.AccessSFInt32(u"whichChoice", pInstance, &nForm, 0);
    }
}
