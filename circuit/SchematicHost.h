// The schematic side of the control: the host properties the loader reads, the schematic lists and
// the operations that load a schematic file and derive its nets, required connections and pin
// groups. The control derives from this class, so these are its own members.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "circuit/CableLibItem.h"
#include "circuit/ConnectPoint.h"
#include "circuit/SchematicRecords.h"
#include "platform/com/Bstr.h"
#include "platform/win/Window.h"

// Box shown when a schematic file is rejected.
extern const char16_t* const SCHEMATIC_MSG_DAMAGED;
extern const char16_t* const SCHEMATIC_CAPTION_DAMAGED;
// Text of the message sent once per net (seven characters, as the host expects it).
extern const char16_t* const SCHEMATIC_SETFAULT_TEXT;
// A net of n pins requires n(n-1)/2 connections; a schematic that requires more than this in
// all is taken for a damaged file (a net of 1,415 pins alone passes it).
constexpr std::uint64_t SCHEMATIC_CONNECTION_LIMIT = 1000000;

class CSchematicHost {
public:
    CSchematicHost();
    ~CSchematicHost();
    CSchematicHost(const CSchematicHost&) = delete;
    CSchematicHost& operator=(const CSchematicHost&) = delete;

    // What the loader needs of the control.
    HWND hHostWnd = nullptr;     // host window: messages and the owner of the box
    ComBstr bstrCurPath;         // working folder, with its trailing separator
    std::u16string strFileName;  // the schematic's file name

    // The schematic lists. vecTouchPoints, vecLines and vecElements hold the records of the last
    // load; the records themselves stay alive until the control is destroyed (a reload empties
    // the lists but frees nothing that another list may still point at).
    std::vector<CTouchPoint*> vecTouchPoints;
    std::vector<CElectricLine*> vecLines;
    std::vector<CElectricElement*> vecElements;
    std::vector<CAbstractEntry> vecAbstracts;
    std::vector<CElectricElement*> vecSpecialElements;
    std::vector<CElectricElement*> vecPropertyElements;
    std::vector<CConnectPoint> vecConnectPoints;
    std::vector<CConnectPair> vecSchematicConnections;
    std::vector<CConnectPair> vecUserConnections;
    std::vector<ConnectGroup> vecSchematicGroups;
    std::vector<std::u16string> vecFileLines;
    std::vector<CTouchPoint*> vecSavedTouchPoints;
    std::vector<CElectricLine*> vecSavedLines;
    std::vector<CElectricElement*> vecSavedElements;
    std::vector<CCableLibItem> vecWireMaterials;  // nothing fills it
    // The bound on the required connections (tests lower it to reach it cheaply).
    std::uint64_t nConnectionLimit = SCHEMATIC_CONNECTION_LIMIT;

    // Reads bstrCurPath + strFileName and fills every list above (but vecUserConnections and
    // vecWireMaterials). Every list that loading fills is emptied first, whatever the outcome.
    // A file that is rejected, that requires more connections than nConnectionLimit, or whose
    // loading runs out of memory shows the damaged-file box; the lists that follow from the
    // records (pin references, required connections, groups, the saved lists) then stay empty.
    void LoadSchematic();
    // Parses vecFileLines; false when the file is rejected (or vecFileLines is empty).
    bool ParseSchematic();
    // Replaces the ids the parse stored in the records by references; ids are the "This" ids of
    // the touch points, lines and elements, position by position with their lists.
    bool ResolveSchematicIds(const std::vector<std::int32_t>& vecTouchPointIds,
                             const std::vector<std::int32_t>& vecLineIds,
                             const std::vector<std::int32_t>& vecElementIds);
    // One new node per line of vecLines, in order; each line's pNetNode points at its node.
    void BuildNetGraph(std::vector<CNetNode*>& vecNodes);
    // The required connections, net by net; one WM_CIRCUIT_SETFAULT per net of two or more pins.
    // False, with nothing made and nothing sent, when the nets require more than nConnectionLimit.
    bool BuildSchematicConnections(const std::vector<CNetNode*>& vecNodes, std::vector<CConnectPair>& vecConnections);
    // Sets bVisited on pLine and every line reachable from it.
    void MarkConnectedLines(CElectricLine* pLine);
    // Grouping over vecElements (see ConnectionGrouping.h).
    void GroupConnections(const std::vector<CConnectPair>& vecConnections, std::vector<ConnectGroup>& vecGroups,
                          bool bSchematic);

private:
    friend class CSchematicFileParser;

    CTouchPoint* NewTouchPoint();
    CElectricLine* NewLine();
    CElectricElement* NewElement();
    CNetNode* NewNetNode();
    void EmptyLoadedLists();
    // Steps after the parse; false when the file is refused for the number of its connections.
    bool DeriveFromRecords();
    void PinEquivalences();
    // After a refusal: the lists that follow from the records emptied (their memory given back),
    // the pins' group stamps and equivalences cleared.
    void DropDerivedLists();

    // Every record ever created, freed with the control. A deque keeps its elements where they
    // are as it grows, and makes them in blocks rather than one allocation each.
    std::deque<CTouchPoint> m_dqOwnedTouchPoints;
    std::deque<CElectricLine> m_dqOwnedLines;
    std::deque<CElectricElement> m_dqOwnedElements;
    std::deque<CNetNode> m_dqOwnedNetNodes;
};
