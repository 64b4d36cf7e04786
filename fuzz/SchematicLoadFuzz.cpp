// Fuzz target of schematic loading end to end: any bytes as a schematic file, loaded by the
// control's loader, then a few connections made from the input's own bytes checked against it,
// and the wired circuit built and released. Nothing may crash or leak; a load must leave the
// lists in one of the states that loading allows.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "circuit/SchematicHost.h"
#include "circuit/WiringValidator.h"
#include "platform/win/Files.h"
#include "platform/win/RecordingUserInterface.h"

namespace {

// abort ends the run with a signal that the fuzzer reports together with the input at hand. Static
// destructors do not run on this path, so the working folder stays on disk after a finding.
[[noreturn]] void Finding(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// One working folder for the whole run, removed at exit.
struct CFuzzFolder {
    std::string strPath;
    CFuzzFolder() {
        // mkdtemp needs a writable string ending in six X characters, which it overwrites with the
        // name it chose; hence the local copy.
        std::string pattern = (std::filesystem::temp_directory_path() / "wb-schematic-fuzz-XXXXXX").string();
        // On failure strPath stays empty, and the target then returns early for every input
        // instead of writing elsewhere.
        if (char* p = mkdtemp(pattern.data())) strPath = p;
    }
    ~CFuzzFolder() {
        // The error_code overload reports a failed removal without throwing, since an exception
        // leaving a destructor would terminate the process.
        std::error_code ec;
        if (!strPath.empty()) std::filesystem::remove_all(strPath, ec);
    }
};

CFuzzFolder& Folder() {
    // Built at the first call and destroyed at normal exit, so all inputs share the folder and
    // each overwrites the same s.txt.
    static CFuzzFolder s_folder;
    return s_folder;
}

}  // namespace

extern "C" const char* const* WbFuzzTokens() {
    // The closing nullptr marks the end, as the caller gets a bare pointer and no count. Besides
    // section marks and field labels there are edge values such as 99999999999, which does not fit
    // in 32 bits.
    static const char* const s_tokens[] = {"\r\n",
                                           "\n",
                                           ",",
                                           "(",
                                           ")",
                                           "{",
                                           "}",
                                           "-",
                                           "_",
                                           "@",
                                           "#",
                                           "|",
                                           " ",
                                           "0",
                                           "1",
                                           "2",
                                           "-1",
                                           "99999999999",
                                           "true",
                                           "false",
                                           "true,",
                                           ",true",
                                           "<TouchPointArray_Begin>\r\n",
                                           "<TouchPointArray_End>\r\n",
                                           "<ElectricLineArray_Begin>\r\n",
                                           "<ElectricLineArray_End>\r\n",
                                           "<ElectricElementArray_Begin>\r\n",
                                           "<ElectricElementArray_End>\r\n",
                                           "<Abstract_Begin>\r\n",
                                           "<Abstract_End>\r\n",
                                           "This : ",
                                           "PConnectLine : ",
                                           "PConnectObject : ",
                                           "NConnectObjectType : 1",
                                           "NConnectObjectType : 2",
                                           "PointArray : (",
                                           "EleName : ",
                                           "TPointArrayRelate : (",
                                           "PropertyArray : (true,false,true,false,false)",
                                           "Equivalent2D : (1,2)",
                                           "Equivalent3D : {1-2,3-4}",
                                           "Condition : (1_A,true),true",
                                           "(1,=,=,=,0,,),true,true,,0",
                                           "(2,=,=,=,0,,,7),false,true,1#a#P#_#0#0,1",
                                           "{(1_A,true),true},0,anim,true,text",
                                           "EquipRelation  : (1,2)",
                                           "ColAndRow : 1,2",
                                           "EleName:",
                                           "TTBoxPart:1,2|3",
                                           "Signal:1,2,1",
                                           "\xC4\xE3",
                                           "\xFF",
                                           nullptr};
    return s_tokens;
}

extern "C" int WbFuzzPackSome() { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size > (256u << 10) || Folder().strPath.empty()) return 0;
    // Must stand before LoadSchematic, because the checks below count the boxes it recorded.
    CRecordingUiScope ui;  // the damaged-file box is recorded, not printed
    const std::string strFile = Folder().strPath + "/s.txt";
    if (!WriteFileBytes(Utf8ToU16(strFile), std::vector<std::uint8_t>(data, data + size))) return 0;

    CSchematicHost host;
    // The path keeps its trailing slash and strFileName is the bare name; together they spell
    // strFile.
    host.bstrCurPath = ComBstr(Utf8ToU16(Folder().strPath + "/"));
    host.strFileName = u"s.txt";
    host.LoadSchematic();
    // A load that yields no elements counts as not derived, with or without a box.
    const bool bDerived = !host.vecSavedElements.empty();
    if (ui->vecBoxes.size() > 1) Finding("more than one box for one load");
    // A box means the load was refused, so both lists must be empty. The reverse is not demanded:
    // empty lists without a box pass.
    if (!ui->vecBoxes.empty() && (bDerived || !host.vecSchematicGroups.empty()))
        Finding("a refused schematic left its derived lists filled");
    if (bDerived && host.vecSavedElements != host.vecElements) Finding("saved elements differ from the elements");

    // A few connections from the input's bytes: indexes and pins within and just beyond range.
    CWiringValidator validator;
    // The lists go in by address; host is declared before validator and so outlives it.
    validator.SetInputs(&host.vecSavedElements, &host.vecSchematicGroups, &host.vecElements, &host.vecWireMaterials);
    std::vector<CConnectPair> vecMade;
    const std::int32_t nElements = static_cast<std::int32_t>(host.vecElements.size());
    // Four bytes make one connection, at most six in all, and a shorter tail is ignored: 10 bytes
    // give two connections.
    for (std::size_t i = 0; i + 3 < size && vecMade.size() < 6; i += 4) {
        auto point = [&](std::uint8_t e, std::uint8_t p) {
            CConnectPoint pt;
            // The modulus is one more than the count so that the index just past the end turns up:
            // with 3 elements, byte 6 gives 2, the last element, and byte 7 gives 3, which is out
            // of range. With no elements the index is -1.
            pt.nEleIndex = nElements > 0 ? static_cast<std::int32_t>(e % (nElements + 1)) : -1;
            pt.nPinNo = static_cast<std::int32_t>(p % 6);
            // The range test guards the lookup; a point out of range keeps its default name.
            if (pt.nEleIndex >= 0 && pt.nEleIndex < nElements) pt.strEleName = host.vecElements[pt.nEleIndex]->EleName;
            return pt;
        };
        vecMade.emplace_back(point(data[i], data[i + 1]), point(data[i + 2], data[i + 3]));
    }
    std::vector<std::u16string> vecError, vecMaterial, vecMissing;
    std::vector<ConnectGroup> vecGroups;
    // False is taken only as running out of memory; bad wiring is expected to show in the text
    // lists instead.
    if (!validator.Validate(vecMade, vecError, vecMaterial, vecMissing, vecGroups))
        Finding("the check ran out of memory");
    // Required even when no connection was made, while the other two sections are required only
    // with at least one.
    if (vecError.empty()) Finding("the check wrote no error section");
    if (!vecMade.empty() && (vecMaterial.empty() || vecMissing.empty())) Finding("the check left a section empty");
    std::vector<CTouchPoint*> vecPoints;
    std::vector<CElectricLine*> vecLines;
    std::vector<CElectricElement*> vecCopies;
    // Takes the groups Validate has just filled, so it must follow it, and it must succeed even
    // for faulty wiring.
    if (!validator.BuildWiredCircuit(vecGroups, vecPoints, vecLines, vecCopies)) Finding("no wired circuit");
    // The vectors hold raw pointers and would not free them, so each successful build needs this
    // release.
    ReleaseWiredCircuit(vecPoints, vecLines, vecCopies);
    return 0;
}
