// Turns connections between pins into groups of pins joined directly or through other pins.
#pragma once

#include <vector>

#include "circuit/ConnectPoint.h"
#include "circuit/SchematicRecords.h"

// Empties vecGroups and fills it from vecConnections (read, not changed), pins in the order in
// which connections reached them. Pins are those of vecElements; each pin's stamp (bSchematic:
// nSchematicGroup, else nWiringGroup) ends as the position of its group, -1 outside every group.
// A connection whose end addresses no pin is skipped.
void GroupConnections(const std::vector<CElectricElement*>& vecElements,
                      const std::vector<CConnectPair>& vecConnections, std::vector<ConnectGroup>& vecGroups,
                      bool bSchematic);
