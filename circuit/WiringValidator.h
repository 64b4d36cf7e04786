// The wiring check: classifies the trainee's made connections against the loaded schematic,
// writes the three report sections and builds the model of the wired circuit. It reads and writes
// the schematic records in place (the pins' assignment fields) and shows nothing itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "circuit/CableLibItem.h"
#include "circuit/ConnectPoint.h"
#include "circuit/SchematicRecords.h"

class CWiringValidator {
public:
    // Borrowed from the control, which owns the lists; the final check sets them before every check.
    void SetInputs(std::vector<CElectricElement*>* savedElements, std::vector<ConnectGroup>* schematicGroups,
                   std::vector<CElectricElement*>* elements, std::vector<CCableLibItem>* wireMaterials);

    // The whole check. Each out-list is emptied first. False when memory ran out on the way: the
    // out-lists are then empty, and the caller has no check to report.
    bool Validate(const std::vector<CConnectPair>& vecMade, std::vector<std::u16string>& vecErrorInfo,
                  std::vector<std::u16string>& vecMaterialInfo, std::vector<std::u16string>& vecMissingInfo,
                  std::vector<ConnectGroup>& vecWiringGroups);

    // The schematic pins that a physical pin may stand for.
    std::vector<CConnectPoint> GetCandidatePins(const CConnectPoint& pt) const;
    // The pairs, each end equal or interchangeable to an end of the connection, that lie in one
    // schematic group.
    std::vector<CConnectPair> GetAlternativePairs(const CConnectPair& conn) const;
    // Assigns the made ends to the schematic ends; true on a conflict at either end.
    bool MatchPair(const CConnectPair& made, const CConnectPair& schematicPair);
    // Settles the other interchangeable pins of the point's element where one arrangement is left.
    void PropagateAssignment(const CConnectPoint& pt);

    // Empty when the connection's wire meets the ids its pins require, else the report line.
    std::u16string CheckWireMaterial(const CConnectPair& conn) const;
    // Fills the wiring groups and, per schematic group, its components; returns the number of
    // connections missing.
    int CountMissingConnections(const std::vector<CConnectPair>& vecMapped,
                                const std::vector<ConnectGroup>& vecSchematic,
                                std::vector<ConnectGroup>& vecWiringGroups,
                                std::vector<std::vector<ConnectGroup>>& vecComponents);
    // The grouping of connections with the wiring stamp (nWiringGroup).
    void GroupConnections(const std::vector<CConnectPair>& vecConnections, std::vector<ConnectGroup>& vecGroups);

    // The wired circuit as schematic records, owned by the caller with every record in the lists.
    // False when memory ran out: the lists are then empty and nothing is left to free.
    bool BuildWiredCircuit(const std::vector<ConnectGroup>& vecWiringGroups, std::vector<CTouchPoint*>& vecTouchPoints,
                           std::vector<CElectricLine*>& vecLines, std::vector<CElectricElement*>& vecElements);

    // The two counts the final check sends to the host: the missing section's line count less one
    // (-1 when it is empty), and the connections that join every schematic group.
    static std::int32_t MissingGroupCount(const std::vector<std::u16string>& vecMissingInfo);
    static std::int32_t RequiredConnectionCount(const std::vector<ConnectGroup>& vecSchematicGroups);

    std::vector<ConnectGroup>* pSchematicGroups = nullptr;
    std::vector<CElectricElement*>* pElements = nullptr;
    std::vector<CElectricElement*>* pSavedElements = nullptr;
    std::vector<CCableLibItem>* pWireMaterials = nullptr;

private:
    CElectricElement* ElementAt(std::int32_t nEleIndex) const;
    CElementPin* PinAt(std::int32_t nEleIndex, std::int32_t nPinNo) const;
    CConnectPoint MakePoint(std::int32_t nEleIndex, std::int32_t nPinNo) const;
    void ResolveByForce(const CConnectPair& conn, const std::vector<CConnectPair>& vecMatches);
    void CompleteAssignment();
    void Classify(const std::vector<CConnectPair>& vecMade, std::vector<std::size_t>& vecWrong,
                  std::vector<std::size_t>& vecCorrect);
    void WriteReport(const std::vector<CConnectPair>& vecMade, const std::vector<std::size_t>& vecWrong,
                     const std::vector<std::size_t>& vecCorrect, std::vector<std::u16string>& vecErrorInfo,
                     std::vector<std::u16string>& vecMaterialInfo, std::vector<std::u16string>& vecMissingInfo,
                     std::vector<ConnectGroup>& vecWiringGroups);
    void BuildWiredRecords(const std::vector<ConnectGroup>& vecWiringGroups, std::vector<CTouchPoint*>& vecTouchPoints,
                           std::vector<CElectricLine*>& vecLines, std::vector<CElectricElement*>& vecElements);
};

// Frees the records BuildWiredCircuit handed out and empties the lists.
void ReleaseWiredCircuit(std::vector<CTouchPoint*>& vecTouchPoints, std::vector<CElectricLine*>& vecLines,
                         std::vector<CElectricElement*>& vecElements);
