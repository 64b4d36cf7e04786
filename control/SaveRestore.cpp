// Saving the assembly with its wiring, saving the wiring alone, and restoring both.
//
// A save goes to a temporary file beside its target, which one rename then puts in the
// target's place: a save that fails part way leaves the previous one whole. The host hears of
// a save ("保存完成", WM_CIRCUIT_ASSEMBLESAVED, WM_CIRCUIT_CONNECTIONSSAVED) only when the file
// was written; otherwise it sees "保存失败".
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <system_error>

#include "control/HostMessages.h"
#include "control/RedrawBracket.h"
#include "control/WirebayMain.h"
#include "platform/win/Files.h"

namespace {

const char16_t* const SAVE_DONE_TEXT = u"保存完成";
const char16_t* const SAVE_FAILED_TEXT = u"保存失败";
constexpr std::u16string_view SCENE_EXTENSION = u".wrl";
constexpr std::u16string_view TEMP_EXTENSION = u".tmp";

// The connection file's name is made of the host's texts; it must name a file in the working
// folder and nothing outside it.
bool IsPlainFileName(const std::u16string& strName) {
    return strName.find_first_of(u"/\\") == std::u16string::npos && strName.find(u"..") == std::u16string::npos;
}

// A file written under a temporary name beside its target and put in the target's place by
// one rename. Not committed, the temporary goes and the target stays as it was.
class CReplacingFile {
public:
    explicit CReplacingFile(const std::u16string& strTarget)
        : m_strTarget(strTarget), m_strTemp(CreateUniqueFileBeside(strTarget + std::u16string(TEMP_EXTENSION))) {}
    ~CReplacingFile() {
        if (m_strTemp && !m_bCommitted) DeleteFile(*m_strTemp);
    }
    CReplacingFile(const CReplacingFile&) = delete;
    CReplacingFile& operator=(const CReplacingFile&) = delete;

    bool IsReady() const { return m_strTemp.has_value(); }
    const std::u16string& TempPath() const { return *m_strTemp; }

    // The target's bytes into the temporary, for a writer that appends to what was there.
    bool CopyTarget() const {
        if (!FileExists(m_strTarget)) return true;
        std::optional<std::vector<std::uint8_t>> bytes = ReadFileBytes(m_strTarget, FILE_LIMIT_TEXT);
        return bytes && WriteFileBytes(*m_strTemp, *bytes);
    }

    bool Commit() {
        namespace fs = std::filesystem;
        const fs::path temp(PathToUtf8(*m_strTemp));
        const fs::path target(PathToUtf8(m_strTarget));
        std::error_code ec;
        // The temporary is made for its owner alone; the save keeps the old file's access, or
        // gets the usual access of a new file.
        fs::file_status status = fs::status(target, ec);
        fs::permissions(temp, !ec && fs::is_regular_file(status) ? status.permissions() : NewFilePermissions(), ec);
        fs::rename(temp, target, ec);
        m_bCommitted = !ec;
        return m_bCommitted;
    }

private:
    static std::filesystem::perms NewFilePermissions() {
        const mode_t nMask = ::umask(0);
        ::umask(nMask);
        return static_cast<std::filesystem::perms>(0666 & ~nMask);
    }

    std::u16string m_strTarget;
    std::optional<std::u16string> m_strTemp;
    bool m_bCommitted = false;
};

// circuit.wrl gives circuit_JieXian.wrl; any other name is prefixed by the user id.
std::u16string ConnectionFileName(const std::u16string& strFileName, const std::u16string& strUserID) {
    std::size_t nAt = strFileName.find(SCENE_EXTENSION);
    if (nAt != std::u16string::npos && nAt + SCENE_EXTENSION.size() == strFileName.size())
        return strFileName.substr(0, nAt) + u"_JieXian.wrl";
    return strUserID + u"_" + strFileName + u"_JieXian.wrl";
}

}  // namespace

HRESULT CWirebayMain::ReadConnections() {
    std::u16string strPath = bstrCurPath.Str() + strSaveName;
    if (!pEngine) return S_OK;
    CRedrawBracket redraw(pEngine);
    // The host may name another file; the save file is read under its own name all the same.
    std::u16string strRequested = strSaveName;
    if (SendRequestFile(hHostWnd, strRequested) == 0) return S_OK;

    ComPtr<IVrmlNodeCollection> pRoot;
    if (SUCCEEDED(pEngine->GetRootNodes(pRoot.ReleaseAndGetAddressOf())) && pRoot) {
        pRoot->RemoveAll();
        LoadBoard();
        LoadVirtualBoard();
    }
    if (pAssembleObj) pAssembleObj->LoadAssemble(strPath);
    if (pConnectionManage) pConnectionManage->ReadConnectionFile(strPath);
    return S_OK;
}

HRESULT CWirebayMain::SaveAssemble(BSTR bstrPath) {
    // Before InitFunc there is nothing to save.
    if (!pAssembleObj && !pConnectionManage) return S_OK;
    std::u16string strPath = (SysStringLen(bstrPath) != 0 ? BstrToU16(bstrPath) : bstrCurPath.Str()) + strSaveName;

    CReplacingFile file(strPath);
    bool bWritten = file.IsReady();
    // The assembly lines first, then the wiring appended to them, both in the temporary.
    if (bWritten) bWritten = pAssembleObj ? pAssembleObj->SaveAssemble(file.TempPath()) : file.CopyTarget();
    if (bWritten && pConnectionManage) bWritten = pConnectionManage->SaveConnectionFile(file.TempPath(), true);
    if (bWritten) bWritten = file.Commit();

    if (!bWritten) {
        MessageBox(hHostWnd, SAVE_FAILED_TEXT, Caption(u""), MB_OK);
        return S_OK;
    }
    SendAssembleSaved(hHostWnd, strSaveName);
    return S_OK;
}

HRESULT CWirebayMain::SaveConnections() {
    if (!pConnectionManage) return S_FALSE;
    std::u16string strName = ConnectionFileName(strFileName, strUserID);

    bool bWritten = false;
    if (IsPlainFileName(strName)) {
        CReplacingFile file(bstrCurPath.Str() + strName);
        bWritten = file.IsReady() && pConnectionManage->SaveConnectionFile(file.TempPath(), false) && file.Commit();
    }

    if (!bWritten) {
        MessageBox(hHostWnd, SAVE_FAILED_TEXT, Caption(u""), MB_OK);
        return S_OK;
    }
    SendConnectionsSaved(hHostWnd, strName);
    MessageBox(hHostWnd, SAVE_DONE_TEXT, Caption(u""), MB_OK);
    return S_OK;
}
