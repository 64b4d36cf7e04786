// The wiring's one object: every drawn wire and cable, the cable library and the wire
// templates, the routing state of the line being drawn and the engine resources of the wiring.
// The control creates it in InitFunc, owns it and calls it on the host's user-interface thread.
//
// Routing: OnMouseMove keeps the last pick under the cursor and moves the end of the line being
// drawn; OnMouseDown starts a wire (Ctrl, left), adds corners (Ctrl) and finishes (Shift),
// draws a core out of a cable's end sphere and selects a line. RouteThroughBoard,
// OnMouseMoveThroughBoard, UndoLastPoint and DeleteLine act on the line being drawn.
//
// pCurLine points into listLine or into a core of a cable in listCable; whatever empties or
// replaces those lists calls EndRouting first.
#pragma once

#include <array>
#include <cstddef>
#include <list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "circuit/CableLibItem.h"
#include "platform/com/Com.h"
#include "platform/vrml/VrmlInterfaces.h"
#include "platform/win/Window.h"
#include "wiring/WireGeometry.h"
#include "wiring/WiringRecords.h"

constexpr int LINESTATE_IDLE = 0;       // nothing drawn
constexpr int LINESTATE_DRAW_LINE = 1;  // a new wire is drawn
constexpr int LINESTATE_DRAW_CORE = 3;  // a core is drawn out of a cable end

// The board levels: single-precision values, not 0.12 and -0.1.
constexpr float WIRE_LEVEL_FRONT = 0.12000047f;
constexpr float WIRE_LEVEL_BACK = -0.099998675f;
// Heights compared with a level are the "%f" text of a height read back, so within this.
constexpr double WIRE_LEVEL_TOLERANCE = 1e-5;

inline const char16_t* const TRUNKING_MARK = u"quorvel_xianchao";

// The tip that asks to open the trunking: 0 Chinese, 1 English.
extern const std::array<std::u16string, 2> g_strOpenTrunkingTip;

class CConnectionManage {
public:
    CConnectionManage();
    ~CConnectionManage();
    CConnectionManage(const CConnectionManage&) = delete;
    CConnectionManage& operator=(const CConnectionManage&) = delete;

    // Registers the wire prototypes, adds the helper plane in mode 25 and looks for trunking.
    // False without an engine (nothing changes), else whether the search ran.
    bool Init(IVrmlEngine* pNewEngine, HWND hWnd, bool bChinese, int nNewMode);
    bool IsCornerMode() const { return bCornerMode; }

    // The cable library: one cable row (ten elements), one core row (five elements), and the
    // kind of wire that new wires copy.
    void PutCableLib(VARIANT varRow);
    void PutCableSubLib(VARIANT varRow);
    void SelectLine(int nId);

    // Routing. Buttons 1 left, 2 right; shift 0 none, 1 Shift, 2 Ctrl, 3 both. x and y in
    // window pixels; both 0 means no new pick.
    void OnMouseMove(int x, int y);
    void OnMouseDown(short nButton, short nShift);
    void RouteThroughBoard();
    void OnMouseMoveThroughBoard(int x, int y);
    void UndoLastPoint();
    // An empty name means the line being drawn or the selected one.
    void DeleteLine(const std::u16string& strName);

    // Puts routing idle: no current line or node, corner mode off. A selected line gets its
    // colour back.
    void EndRouting();

    // The connection file. SaveConnectionFile replaces (bAppend false) or appends to the file
    // and returns whether it was written; ReadConnectionFile replaces the wiring in the scene
    // by what the file holds.
    bool SaveConnectionFile(const std::u16string& strPath, bool bAppend);
    void ReadConnectionFile(const std::u16string& strPath);

    // ---- state, in this order ----
    int nUndoCount = 0;  // UndoLastPoint calls, nested ones included
    HWND hHostWnd = nullptr;
    ComPtr<IVrmlEngine> pEngine;
    ComPtr<IVrmlProto> pWireLineProto;  // every wire, core, sleeve and sheath node
    CLineData* pCurLine = nullptr;      // the line being drawn
    ComPtr<IVrmlNode> pCurNode;         // its node, or the selected line's while idle
    int nLineState = LINESTATE_IDLE;
    std::u16string strPickName;   // name under the cursor at the last pick
    ComPtr<IVrmlNode> pPickNode;  // a cable core found by the last pick
    CPoint3 p3PickPos{};          // 3D cursor point of the last pick
    CPoint3 p3SavedColor{};       // the selected line's colour before it turned magenta
    int nLineCount = 0;           // number of the next generated wire name
    bool bSnapZ = false;          // only while a finishing click moves the last point
    std::vector<ComPtr<IVrmlNode>> vecTrunking;
    bool bWiringAllowed = false;  // no trunking was found
    std::list<CCableData> listCable;
    CLineData lineTemplate;
    CCableData cableTemplate;
    int nLanguage = 0;  // 0 Chinese, 1 English
    ComPtr<IVrmlProto> pAirLineProto;
    ComPtr<IVrmlProto> pLiquidLineProto;
    std::multimap<int, CCableCoreItem> mmapCableCores;
    std::map<int, CCableLibItem> mapCableLib;
    std::map<int, int> mapCoreCable;
    std::map<int, CCableCoreItem> mapCoreItems;
    std::list<CLineData> listLine;  // all wires, in the order they were made or loaded
    int nMode = 0;
    ComPtr<IVrmlNodeArray> pPickHits;  // held until the next pick
    bool bCornerMode = false;

private:
    bool IsDrawing() const;
    void StartNewWire();
    void StartCore();
    void SelectPicked();
    void ShowTrunkingTip();
    // While drawing: a corner (corner mode) or the finishing click.
    void AddCorner();
    void FinishLine();
};

// ---- Prototypes, helper plane and trunking ----

// Registers WireLine, AirLine and LiquidLine: 0; 1 without engine or when an output already
// holds a prototype; else the first failing result.
int CreateLineProtos(IVrmlEngine* pEngine, ComPtr<IVrmlProto>* ppWire, ComPtr<IVrmlProto>* ppAir,
                     ComPtr<IVrmlProto>* ppLiquid);
// The almost invisible plane "Plane" in the root: 0, else 1.
int CreateHelperPlane(IVrmlEngine* pEngine);
// Nodes whose "_object_name_" holds the text, at or below root nodes 1 to count - 1.
bool FindNodesByNameFragment(IVrmlEngine* pEngine, std::vector<ComPtr<IVrmlNode>>& vecNodes,
                             std::u16string_view strText);
void FindNodesInChildren(IVrmlNode* pNode, std::vector<ComPtr<IVrmlNode>>& vecNodes, std::u16string_view strText);
void MatchNodeName(IVrmlNode* pNode, std::vector<ComPtr<IVrmlNode>>& vecNodes, std::u16string_view strText);
// A message box with entry nIndex of the table, no caption, OK.
void ShowTableMessage(HWND hWnd, const std::array<std::u16string, 2>& table, int nIndex);

// ---- Routing helpers ----

// The engine's pick at (x, y): the line, end sphere, terminal or named part under the cursor.
// 0; 1 without engine; else the failing result (what was set so far stays).
int PickLineTarget(IVrmlEngine* pEngine, int x, int y, CPoint3& p3Point, std::u16string& strName,
                   ComPtr<IVrmlNode>& pNode, ComPtr<IVrmlNodeArray>& pHits);
// Splits a last segment that changes height and runs sideways into a horizontal and a vertical
// run, before a corner is fixed.
void OrthogonalizeLastSegment(std::vector<CPoint3>& vecTrack);
// The front level for a height above 0, else the back level.
float LevelBySign(float fZ);
// Whether the height is one of the two board levels (within WIRE_LEVEL_TOLERANCE).
bool IsBoardLevel(float fZ);

// ---- Connection file ----

// "strLineName:...;strObject1:...;strObject2:...;nId:...;fRadius:...;p3Color:r,g,b;vecTrackPos"
// and ":x,y,z;" per track point.
std::u16string FormatLineRecord(const CLineData& line);
// The block's lines joined by "\n", none after "CableEnd".
std::u16string FormatCableBlock(const CCableData& cable);
// Writes every record, each followed by a line end, in the ANSI code page; false when the file
// could not be opened or written.
bool WriteConnectionFile(const std::list<CLineData>& listWires, const std::list<CCableData>& listCables,
                         const std::u16string& strPath, bool bAppend);
// Appends what the file holds to the two lists; false when it could not be opened.
bool ParseConnectionFile(std::list<CLineData>& listWires, std::list<CCableData>& listCables,
                         const std::u16string& strPath);
// A wire record: true with the fields when the text holds at least six field pairs; false
// with a default record otherwise.
bool ParseLineRecord(std::u16string_view strText, CLineData& line);
// The block that starts at the "CableBegin:" line vecLines[nPos]; nPos is left on the line
// after the block's counts. False when the lines end before the block does.
bool ParseCableBlock(const std::vector<std::u16string>& vecLines, std::size_t& nPos, CCableData& cable);
// Positions of the k-th colon and k-th semicolon, pairs while both exist.
void ListFieldDelimiters(std::u16string_view strText, std::vector<std::size_t>& vecColons,
                         std::vector<std::size_t>& vecSemicolons);
CPoint3 ParseVec3(std::u16string_view strText);
bool IsLineNameUsed(const std::list<CLineData>& listWires, const std::list<CCableData>& listCables,
                    const std::u16string& strName);
// Keeps nCounter above the number of a loaded "Line<n>$..." name; saturates, never overflows.
void UpdateLineCounter(const std::u16string& strName, int& nCounter);
