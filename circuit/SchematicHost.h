// The schematic side of the control: the host properties the loader reads, the schematic lists and
// the operations that load a schematic file and derive its nets, required connections and pin
// groups. The control derives from this class, so these are its own members.
#pragma once

#include <cstdint>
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

    // Reads bstrCurPath + strFileName and fills every list above (but vecUserConnections and
    // vecWireMaterials). Every list that loading fills is emptied first, whatever the outcome.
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
    void BuildSchematicConnections(std::vector<CNetNode*> vecNodes, std::vector<CConnectPair>& vecConnections);
    // Sets bVisited on pLine and every line reachable from it.
    void MarkConnectedLines(CElectricLine* pLine);
    // Grouping over vecElements (see ConnectionGrouping.h).
    void GroupConnections(std::vector<CConnectPair> vecConnections, std::vector<ConnectGroup>& vecGroups,
                          bool bSchematic);

private:
    CTouchPoint* NewTouchPoint();
    CElectricLine* NewLine();
    CElectricElement* NewElement();
    CNetNode* NewNetNode();
    void EmptyLoadedLists();

    // Every record ever created, freed with the control.
    std::vector<std::unique_ptr<CTouchPoint>> m_vecOwnedTouchPoints;
    std::vector<std::unique_ptr<CElectricLine>> m_vecOwnedLines;
    std::vector<std::unique_ptr<CElectricElement>> m_vecOwnedElements;
    std::vector<std::unique_ptr<CNetNode>> m_vecOwnedNetNodes;
};
