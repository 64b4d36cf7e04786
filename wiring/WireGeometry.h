// The tube geometry of the wiring. Every line is one WireLine instance whose "spine" and
// "scale" shape an extrusion of cross-section radius 0.1 into a tube: the spine is the track
// with every interior corner rounded by an arc of twice the tube radius, the scale one entry
// (10 r, 10 r) per spine point.
//
// The constants are single- or double-precision values exactly as the figures were made with;
// the build has no fused multiply-add, so the points are the same on every machine.
//
// A mouse move rebuilds only the last corner: an arc-count cache remembers, for the line shaped
// last, the spine points of every corner but the last, and the track they were made from. Any
// change to that part of the track, or another line, rebuilds the spine in full, so the spine
// always equals a full rebuild from the track.
#pragma once

#include <string>
#include <vector>

#include "platform/com/Com.h"
#include "platform/vrml/VrmlInterfaces.h"
#include "wiring/WiringRecords.h"

// Line kinds of CreateLineNode.
constexpr int LINEKIND_CABLE = 0;  // a cable's sheath, with end spheres
constexpr int LINEKIND_CORE = 1;   // a cable core, with the end sleeve
constexpr int LINEKIND_WIRE = 2;   // a loaded wire, with both sleeves

// v rotated by -angle about the unit axis a (the transpose of the right-handed matrix).
CPoint3 RotateAboutAxis(const CPoint3& a, const CPoint3& v, float fAngle);

// The arc that rounds corner P1 of the path P0, P1, P2 with radius R; P1 alone when no arc fits
// (straight, folded back, legs too short, zero length). Returns 0.
int ComputeFillet(const CPoint3& p0, const CPoint3& p1, const CPoint3& p2, float fRadius, std::vector<CPoint3>& out);

// The spine a full rebuild gives for the track: first point, the points of every corner, last
// point. Empty for fewer than 2 points.
std::vector<CPoint3> BuildFullSpine(const std::vector<CPoint3>& vecTrack, float fRadius);

// Brings the node's spine and scale to the track: 0; 1 without engine or node, with fewer than
// 2 points or a negative radius; else the first failing engine result.
int UpdateLineShape(IVrmlEngine* pEngine, IVrmlNode* pNode, const std::vector<CPoint3>& vecTrack, float fRadius);
// Forgets the arc counts (the next shape of any line is a full rebuild).
void ResetLineShapeCache();

// The last track point becomes (P.x, P.y, z of the point before it) and the node is shaped,
// with redrawing off meanwhile. Returns 0.
int MoveLastPoint(const CPoint3& p3Point, IVrmlEngine* pEngine, IVrmlNode* pNode, std::vector<CPoint3>& vecTrack,
                  float fRadius);

// A named WireLine instance of the colour, under the parent's "childrenNode" or in the root.
// 0; 1 without engine or prototype or with *ppNode already set; else the failing result (a
// created node stays in *ppNode).
int CreateLineInstance(IVrmlEngine* pEngine, IVrmlProto* pProto, const std::u16string& strName, float fRed,
                       float fGreen, float fBlue, ComPtr<IVrmlNode>* ppNode, IVrmlNode* pParent);

// Sets the node's "col" and returns the colour it had (0, 0, 0 for what cannot be read).
CPoint3 SetLineColor(IVrmlNode* pNode, float fRed, float fGreen, float fBlue);
inline CPoint3 SetLineColor(IVrmlNode* pNode, const CPoint3& p3Color) {
    return SetLineColor(pNode, p3Color[0], p3Color[1], p3Color[2]);
}

// The white sleeves "Wrap1" (from A towards B, when bFirst) and "Wrap2" (over the last 0.08
// from D back towards C) as children of the parent.
void CreateWraps(const CPoint3& a, const CPoint3& b, const CPoint3& c, const CPoint3& d, IVrmlEngine* pEngine,
                 IVrmlProto* pProto, IVrmlNode* pParent, float fRadius, bool bFirst);

// A named sphere in the root: 0; 1 without engine; E_INVALIDARG for a name that is no VRML97
// identifier (nothing is made); else the failing creation's or addition's result.
int CreateEndSphere(IVrmlEngine* pEngine, float fX, float fY, float fZ, float fRadius, const std::u16string& strName);

// The whole node of a saved line: nothing when a node of its name is in the root already, the
// line, engine or prototype is missing, *ppNode is set or the track is empty. Sets the stored
// track's last height to that of the point before it.
void CreateLineNode(CLineData* pLine, IVrmlEngine* pEngine, IVrmlProto* pProto, ComPtr<IVrmlNode>* ppNode,
                    IVrmlNode* pParent, int nKind, int nCountB, int nCountE);

// n floats as a VARIANT array of VT_R4 VARIANTs: 0, or 1 for bad arguments or a failed store
// (*pVar then untouched).
int FloatArrayToVariant(VARIANT* pVar, const float* pf, int n);
// n floats out of such an array (elements VT_R4 or VARIANTs): 0, else 1 (what was read stays).
int VariantArrayToFloats(const VARIANT* pVar, float* pf, int n);

// True for a VRML97 identifier: DEF names pasted into VRML text must be one.
bool IsVrmlIdentifier(std::u16string_view strName);
