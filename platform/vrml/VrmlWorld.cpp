// The engine's state and its event machinery: cascades, routes, IS links, advice, sensors.
#include <algorithm>
#include <unordered_map>
#include <utility>

#include "platform/vrml/VrmlInternal.h"

namespace {

// Holds the state of a VRML world and moves events through it. SendEvent opens a cascade; Deliver
// stores the value in a field and passes it down IS links, and Emit sends it on along routes, up
// IS links and to advice callbacks. When the outermost cascade ends, NotifyChanged runs the
// post-event listeners, which may send further events. The world also creates nodes and PROTO
// instances, keeps the tables of names and PROTOs, and drives sensors by sending their events in
// order. Links between fields are weak references, so they must be resolved at each use, and
// Shutdown cuts what still holds nodes together.
constexpr int kMaxCascadeDepth = 32;   // cascades started from inside event callbacks
constexpr int kMaxListenerRounds = 8;  // post-event listener passes after one change

// A link stores the node's weak token and a field index. It does not keep the node alive, and
// CVrmlFieldRef::Get gives null once the node is gone.
CVrmlFieldRef RefTo(CVrmlNode& node, int nField) { return CVrmlFieldRef{node.WeakToken(), nField}; }

void Emit(CVrmlWorld& w, CVrmlField& f, CVrmlWorld::CCascade& c);

// Standard-node reactions to an eventIn.
void React(CVrmlWorld& w, CVrmlField& f, const CVrmlValue& v, CVrmlWorld::CCascade& c);

void Deliver(CVrmlWorld& w, CVrmlField& f, const CVrmlValue& v, CVrmlWorld::CCascade& c) {
    if (f.nLastCascade == c.nId) return;  // one event per field and cascade: loops end here
    f.nLastCascade = c.nId;
    // Something reached from here, such as a callback, may release the last other reference to the
    // node; the field would then vanish in the middle of the delivery.
    ComPtr<CVrmlNode> hold(f.Owner());
    switch (f.Kind()) {
        case VRML_KIND_FIELD:
            // A plain field takes the value and hands it down its initialising IS links, but sends
            // no event.
            w.AssignValue(f, v);
            return;
        case VRML_KIND_EVENTIN:
        case VRML_KIND_EXPOSEDFIELD: {
            f.MutableValue() = v;
            // The links are copied because a callback further down may change the list while it is
            // being walked.
            auto vecDown = f.IsDown();
            for (const auto& link : vecDown) {
                if (CVrmlField* t = link.target.Get()) {
                    // A link marked for events delivers within the same cascade; one that just
                    // initialises sets the inner value silently.
                    if (link.bEvents)
                        Deliver(w, *t, f.Value(), c);
                    else if (link.bInit)
                        w.AssignValue(*t, f.Value());
                }
            }
            // An eventIn ends here with the node's built-in reaction, while an exposedField also
            // sends its new value out, as an eventOut does.
            if (f.Kind() == VRML_KIND_EVENTIN)
                React(w, f, f.Value(), c);
            else
                Emit(w, f, c);
            return;
        }
        case VRML_KIND_EVENTOUT:
            f.MutableValue() = v;
            Emit(w, f, c);
            return;
    }
}

void Emit(CVrmlWorld& w, CVrmlField& f, CVrmlWorld::CCascade& c) {
    ComPtr<CVrmlNode> hold(f.Owner());
    // A copy, since a callback may start a nested cascade that overwrites the field; the remaining
    // receivers must still get the value of this event.
    const CVrmlValue value = f.Value();
    auto vecRoutes = f.vecRoutes;
    for (const auto& r : vecRoutes)
        if (CVrmlField* t = r.Get()) Deliver(w, *t, value, c);
    // From a field inside a PROTO body the event climbs to the interface fields it is tied to by
    // IS, and from there follows the routes of the instance.
    auto vecUp = f.IsUp();
    for (const auto& r : vecUp)
        if (CVrmlField* t = r.Get()) Deliver(w, *t, value, c);
    // Routes to nodes that are gone are dropped.
    std::erase_if(f.vecRoutes, [](const CVrmlFieldRef& r) { return r.Get() == nullptr; });
    // Advice comes last, so a callback sees the scene after the routes have run. The list is
    // copied so that a callback may add or drop advice.
    auto vecAdvice = f.Advice();
    for (const auto& a : vecAdvice) {
        // Every callback gets a value object of its own. The hit point goes along when the cascade
        // was started by a pointing event.
        ComPtr<IVrmlField> pValue = VrmlCreateEventValue(f, value, c.bHasHit ? &c.hit : nullptr);
        ComVariant varUser(a.varUserData);
        a.pCallback->OnEventOut(pValue.Get(), &varUser, w.Time());
    }
}

void React(CVrmlWorld& w, CVrmlField& f, const CVrmlValue& v, CVrmlWorld::CCascade& c) {
    CVrmlNode* pNode = f.Owner();
    // PROTO instances and scripts are left out: an instance passes its events into its body
    // through IS links, so a field name such as addChildren has no built-in meaning there.
    if (!pNode || pNode->IsProtoInstance() || pNode->Type().bScript) return;
    const std::u16string& name = f.Name();
    if (name == u"addChildren" || name == u"removeChildren") {
        CVrmlField* pChildren = pNode->FindField(u"children");
        if (!pChildren || pChildren->Type() != VRML_TYPE_MFNODE) return;
        std::vector<ComPtr<CVrmlNode>> vecNew = pChildren->Value().GetNodes();
        for (const auto& p : v.GetNodes()) {
            // Nodes are matched by identity and duplicates skipped: children {A, B} with
            // addChildren {B, C} become {A, B, C}. Removing a node that is not among the children
            // does nothing.
            auto it = std::find_if(vecNew.begin(), vecNew.end(), [&](const auto& q) { return q.Get() == p.Get(); });
            if (name == u"addChildren" && it == vecNew.end()) vecNew.push_back(p);
            if (name == u"removeChildren" && it != vecNew.end()) vecNew.erase(it);
        }
        // The new list goes through Deliver and not straight into the field, so routes and advice
        // on children see the change, as part of the same cascade.
        Deliver(w, *pChildren, CVrmlValue::Nodes(std::move(vecNew)), c);
        return;
    }
    // set_X of a plain field X (Extrusion's set_spine, IndexedFaceSet's set_coordIndex, ...).
    if (name.starts_with(u"set_")) {
        // Dropping the four characters of "set_" leaves the name of the target: set_spine sets
        // spine. The kind and type tests below keep the value from landing in a field that could
        // not hold it.
        int n = pNode->Type().FindField(std::u16string_view(name).substr(4));
        if (n < 0) return;
        CVrmlField* pTarget = pNode->FieldAt(static_cast<size_t>(n));
        if (pTarget->Kind() == VRML_KIND_FIELD && pTarget->Type() == f.Type()) pTarget->MutableValue() = v;
    }
}

CVrmlValue CloneValue(CVrmlWorld& w, const CVrmlValue& v, std::unordered_map<CVrmlNode*, ComPtr<CVrmlNode>>& map);

// The map leads from a master node to its copy. A node used in several places is thereby copied
// once and stays shared among the copies. Routes are not copied here; CreateProtoInstance makes
// them afterwards from the declaration.
ComPtr<CVrmlNode> CloneNode(CVrmlWorld& w, CVrmlNode* pMaster, std::unordered_map<CVrmlNode*, ComPtr<CVrmlNode>>& map) {
    if (!pMaster) return nullptr;
    auto it = map.find(pMaster);
    if (it != map.end()) return it->second;
    ComPtr<CVrmlNode> pCopy;
    if (pMaster->IsProtoInstance()) {
        pCopy = w.CreateProtoInstance(pMaster->Proto());
        if (!pCopy) return nullptr;
        // Entered before the fields are copied, so that a field leading back to this node finds
        // the copy and the recursion ends.
        map[pMaster] = pCopy;
        pCopy->SetNodeName(pMaster->Name());
        for (size_t i = 0; i < pMaster->FieldCount(); ++i)
            if (const CVrmlField* f = pMaster->MadeFieldAt(i))
                w.AssignValue(*pCopy->FieldAt(i), CloneValue(w, f->Value(), map));
    } else {
        pCopy = CVrmlNode::Create(w.shared_from_this(), pMaster->TypePtr());
        map[pMaster] = pCopy;
        pCopy->SetNodeName(pMaster->Name());
        for (size_t i = 0; i < pMaster->FieldCount(); ++i)
            if (const CVrmlField* f = pMaster->MadeFieldAt(i))
                pCopy->FieldAt(i)->MutableValue() = CloneValue(w, f->Value(), map);
        // What an Inline loaded is shared, as a file loaded twice would give the same nodes.
        if (!pMaster->InlineChildren().empty()) pCopy->SetInlineChildren(pMaster->InlineChildren());
    }
    return pCopy;
}

CVrmlValue CloneValue(CVrmlWorld& w, const CVrmlValue& v, std::unordered_map<CVrmlNode*, ComPtr<CVrmlNode>>& map) {
    if (v.Type() == VRML_TYPE_SFNODE) return CVrmlValue::Node(CloneNode(w, v.GetNode(), map).Get());
    if (v.Type() == VRML_TYPE_MFNODE) {
        std::vector<ComPtr<CVrmlNode>> vec;
        for (const auto& p : v.GetNodes())
            if (auto q = CloneNode(w, p.Get(), map)) vec.push_back(q);
        return CVrmlValue::Nodes(std::move(vec));
    }
    return v;
}

bool HasNodes(const CVrmlValue& v) {
    return (v.Type() == VRML_TYPE_SFNODE && v.GetNode()) || (v.Type() == VRML_TYPE_MFNODE && !v.GetNodes().empty());
}

}  // namespace

CVrmlField* CVrmlFieldRef::Get() const {
    CVrmlNode* p = GetNode();
    // FieldAt is asked afresh on each call, so no field pointer is kept that could outlive its
    // node.
    return p ? p->FieldAt(static_cast<size_t>(nField)) : nullptr;
}

// The world must be owned by a shared_ptr, because node creation calls shared_from_this().
std::shared_ptr<CVrmlWorld> CVrmlWorld::Create() { return std::shared_ptr<CVrmlWorld>(new CVrmlWorld()); }

// Shutdown returns at once if it has already run, so an earlier explicit call does no harm.
CVrmlWorld::~CVrmlWorld() { Shutdown(); }

// The list holds plain pointers and keeps no node alive. Serials rise in order of creation, which
// lets ClearNodesFrom pick out the nodes made since a given one; the slot lets UntrackNode find
// the entry without a search.
void CVrmlWorld::TrackNode(CVrmlNode* p) {
    p->nSerial = ++m_nLastSerial;
    p->nWorldSlot = m_vecAllNodes.size();
    m_vecAllNodes.push_back(p);
    if (p->Type().eRole == EVrmlRole::TransformSensor) ++m_nTransformSensors;
}

void CVrmlWorld::UntrackNode(CVrmlNode* p) {
    if (p->nSerial == 0) return;  // let go of by Shutdown
    // The slot is emptied rather than filled from elsewhere (that would touch another node);
    // the list is packed once half of it is empty.
    m_vecAllNodes[p->nWorldSlot] = nullptr;
    if (p->Type().eRole == EVrmlRole::TransformSensor) --m_nTransformSensors;
    // The added 1024 spares short lists: with 4000 slots packing waits for 3024 empty ones, and a
    // list of fewer than 2048 slots cannot reach its threshold.
    if (++m_nEmptySlots < m_vecAllNodes.size() / 2 + 1024) return;
    std::erase(m_vecAllNodes, nullptr);
    // Packing moves the entries, so the slot kept in each node must follow, or a later UntrackNode
    // would empty the slot of another node.
    for (size_t i = 0; i < m_vecAllNodes.size(); ++i) m_vecAllNodes[i]->nWorldSlot = i;
    m_nEmptySlots = 0;
}

// Clears the nodes whose serial is nFrom or higher; 0 takes in the whole list.
void CVrmlWorld::ClearNodesFrom(std::uint64_t nFrom) {
    // Held first: clearing one node may free others of the range.
    std::vector<ComPtr<CVrmlNode>> vecMade;
    vecMade.reserve(nFrom == 0 ? m_vecAllNodes.size() : 0);
    // Emptied slots are null until the list is packed, hence the test of p.
    for (CVrmlNode* p : m_vecAllNodes)
        if (p && p->nSerial >= nFrom) vecMade.emplace_back(p);
    CVrmlNodeRemains remains;
    for (auto& p : vecMade) p->ClearForShutdown(&remains);
    if (m_bShutdown) {
        // Every node goes (or outlives the world): none needs taking out of the list one by one.
        for (auto& p : vecMade) p->nSerial = 0;
        m_vecAllNodes.clear();
        m_nEmptySlots = 0;
        m_nTransformSensors = 0;
    }
}

// Keeps the bucket sorted by nNamedOrder with the lowest in pFirst. An older node can arrive late
// through a rename: with 3 in place, inserting 1 gives pFirst 1 and vecMore {3}, and then 2 goes
// in before 3.
void CVrmlWorld::CNameBucket::Insert(CVrmlNode* pNode) {
    auto later = [](const CVrmlNode* a, const CVrmlNode* b) { return a->nNamedOrder < b->nNamedOrder; };
    if (!pFirst) {
        pFirst = pNode;
    } else if (later(pNode, pFirst)) {
        vecMore.insert(vecMore.begin(), std::exchange(pFirst, pNode));
    } else {
        vecMore.insert(std::upper_bound(vecMore.begin(), vecMore.end(), pNode, later), pNode);
    }
}

void CVrmlWorld::CNameBucket::Remove(CVrmlNode* pNode) {
    if (pFirst == pNode) {
        // The next in order moves up, so pFirst is null only when the bucket is empty.
        pFirst = vecMore.empty() ? nullptr : vecMore.front();
        if (!vecMore.empty()) vecMore.erase(vecMore.begin());
        return;
    }
    std::erase(vecMore, pNode);
}

void CVrmlWorld::RegisterNamed(CVrmlNode* pNode) {
    // A non-zero order marks a node that is already in the tables, so registering it twice has no
    // effect.
    if (!pNode || pNode->nNamedOrder) return;
    // The order must be set before the bucket insert, which sorts by it. m_vecNamed then holds the
    // node, while the bucket takes a plain pointer.
    pNode->nNamedOrder = ++m_nNextNamedOrder;
    m_vecNamed.emplace_back(pNode);
    m_mapByName[pNode->Name()].Insert(pNode);
}

// Call this after the node has its new name, passing the old one. The node keeps its order number,
// so renaming does not make it count as newly registered.
void CVrmlWorld::NodeRenamed(CVrmlNode& node, const std::u16string& strOld) {
    if (!node.nNamedOrder || m_bShutdown) return;
    auto it = m_mapByName.find(strOld);
    if (it != m_mapByName.end()) {
        it->second.Remove(&node);
        // Empty buckets must go, since FindNamed and RemoveNamed take a bucket they find to hold a
        // node.
        if (it->second.Empty()) m_mapByName.erase(it);
    }
    m_mapByName[node.Name()].Insert(&node);
}

CVrmlNode* CVrmlWorld::FindNamed(std::u16string_view name) const {
    auto it = m_mapByName.find(std::u16string(name));
    return it == m_mapByName.end() ? nullptr : it->second.Latest();
}

// Takes out the single node that FindNamed would give for this name. If others share the name, one
// of them is found from then on.
bool CVrmlWorld::RemoveNamed(std::u16string_view name) {
    auto itName = m_mapByName.find(std::u16string(name));
    if (itName == m_mapByName.end()) return false;
    CVrmlNode* pNode = itName->second.Latest();
    itName->second.Remove(pNode);
    if (itName->second.Empty()) m_mapByName.erase(itName);
    // Back to 0, so that the node may be registered again and a later rename does not put it back
    // into the table.
    pNode->nNamedOrder = 0;
    auto it = std::find_if(m_vecNamed.begin(), m_vecNamed.end(), [&](const auto& p) { return p.Get() == pNode; });
    ComPtr<CVrmlNode> gone = std::move(*it);  // released after the tables no longer name it
    m_vecNamed.erase(it);
    return true;
}

void CVrmlWorld::ClearNamed() {
    // The nodes are moved aside and released at the end of the function, when both tables are
    // empty and the order numbers are reset.
    auto vecGone = std::move(m_vecNamed);
    m_vecNamed.clear();
    m_mapByName.clear();
    for (auto& p : vecGone) p->nNamedOrder = 0;
}

std::shared_ptr<CVrmlProtoDecl> CVrmlWorld::FindProto(std::u16string_view name) const {
    auto it = m_mapProtos.find(std::u16string(name));
    return it == m_mapProtos.end() ? nullptr : it->second;
}

// A PROTO of the same name is replaced and the new one goes to the end of the list. The map and
// the list must change together.
void CVrmlWorld::AddProto(std::shared_ptr<CVrmlProtoDecl> pDecl) {
    if (!pDecl || m_bShutdown) return;
    std::erase_if(m_vecProtos, [&](const auto& p) { return p->strName == pDecl->strName; });
    m_mapProtos[pDecl->strName] = pDecl;
    m_vecProtos.push_back(std::move(pDecl));
}

ComPtr<CVrmlNode> CVrmlWorld::CreateStandardNode(std::u16string_view typeName) {
    return CreateNode(VrmlStandardNodeType(typeName));
}

ComPtr<CVrmlNode> CVrmlWorld::CreateNode(std::shared_ptr<const CVrmlNodeType> pType) {
    if (!pType || m_bShutdown) return nullptr;
    return CVrmlNode::Create(shared_from_this(), std::move(pType));
}

// Builds an instance in steps that depend on each other: the instance with its own default nodes,
// copies of the body, the IS links between the two, then the routes inside the body. The links and
// routes are stored in the declaration by master node and are translated through the map.
ComPtr<CVrmlNode> CVrmlWorld::CreateProtoInstance(const std::shared_ptr<CVrmlProtoDecl>& pDecl) {
    if (!pDecl || m_bShutdown) return nullptr;
    ComPtr<CVrmlNode> pInst =
        CVrmlNode::Create(shared_from_this(), std::shared_ptr<const CVrmlNodeType>(pDecl, pDecl->pType.get()), pDecl);
    // Node values among the defaults are the instance's own.
    for (size_t i = 0; i < pInst->FieldCount(); ++i) {
        if (!HasNodes(pInst->DeclAt(i).valDefault)) continue;
        CVrmlField* f = pInst->FieldAt(i);
        std::unordered_map<CVrmlNode*, ComPtr<CVrmlNode>> mapDefault;
        f->MutableValue() = CloneValue(*this, f->Value(), mapDefault);
    }
    // One map serves the whole body, so that a node used under two body roots stays one node and
    // the loops below can find its copy.
    std::unordered_map<CVrmlNode*, ComPtr<CVrmlNode>> map;
    for (const auto& pMaster : pDecl->vecBody)
        if (auto p = CloneNode(*this, pMaster.Get(), map)) pInst->MutableBody().push_back(p);
    for (const auto& b : pDecl->vecIs) {
        auto it = map.find(b.pInner.Get());
        // A master that the body does not reach has no copy in this instance, so its link is
        // skipped.
        if (it == map.end()) continue;
        CVrmlNode& inner = *it->second;
        CVrmlField* pIface = pInst->FieldAt(static_cast<size_t>(b.nInterfaceField));
        CVrmlField* pInner = inner.FieldAt(static_cast<size_t>(b.nInnerField));
        if (!pIface || !pInner) continue;
        // The inner field starts with the interface's current value. AssignValue carries it
        // further if the inner node is itself a PROTO instance with links of its own.
        if (b.bInit) AssignValue(*pInner, pIface->Value());
        if (b.bInit || b.bDown) pIface->Links().vecIsDown.push_back({RefTo(inner, b.nInnerField), b.bInit, b.bDown});
        if (b.bUp) pInner->Links().vecIsUp.push_back(RefTo(*pInst, b.nInterfaceField));
        pInst->bLinked = inner.bLinked = true;
    }
    for (const auto& r : pDecl->vecRoutes) {
        auto itFrom = map.find(r.pFrom.Get()), itTo = map.find(r.pTo.Get());
        if (itFrom == map.end() || itTo == map.end()) continue;
        if (CVrmlField* f = itFrom->second->FieldAt(static_cast<size_t>(r.nFromField))) {
            f->vecRoutes.push_back(RefTo(*itTo->second, r.nToField));
            itFrom->second->bLinked = true;
        }
    }
    return pInst;
}

// Sets a value without sending events and repeats it down the initialising IS links, through
// nested PROTO instances too.
void CVrmlWorld::AssignValue(CVrmlField& field, CVrmlValue value) {
    field.MutableValue() = std::move(value);
    for (const auto& link : field.IsDown())
        if (link.bInit)
            if (CVrmlField* t = link.target.Get()) AssignValue(*t, field.Value());
}

bool CVrmlWorld::EnterCascade(CCascade& c, const VrmlVec3* pHit) {
    // After false the depth has not been raised, so LeaveCascade must be called only after true.
    if (m_nCascadeDepth >= kMaxCascadeDepth) return false;
    ++m_nCascadeDepth;
    // Deliver compares this number with the one a field last saw. A nested cascade gets a new
    // number, so a field may receive again in it.
    c.nId = ++m_nNextCascade;
    c.bHasHit = pHit != nullptr;
    if (pHit) c.hit = *pHit;
    return true;
}

void CVrmlWorld::LeaveCascade() {
    // Listeners wait for the outermost cascade to finish, so they do not see a half-delivered
    // change.
    if (--m_nCascadeDepth == 0) NotifyChanged();
}

// The entry point for events from outside. The type must match exactly; nothing is converted here.
HRESULT CVrmlWorld::SendEvent(CVrmlField& field, CVrmlValue value, const VrmlVec3* pHit) {
    if (value.Type() != field.Type()) return E_INVALIDARG;
    ComPtr<CVrmlNode> hold(field.Owner());
    CCascade c;
    if (m_bShutdown || !EnterCascade(c, pHit)) {
        // Too deep (callbacks writing back into what called them): the value is kept, no events.
        field.MutableValue() = std::move(value);
        return S_OK;
    }
    Deliver(*this, field, value, c);
    LeaveCascade();
    return S_OK;
}

HRESULT CVrmlWorld::AddRoute(CVrmlField& from, CVrmlField& to) {
    if (!from.Owner() || !to.Owner()) return E_INVALIDARG;
    // The source must be able to send and the target able to receive; an exposedField can do both,
    // a plain field neither.
    if (from.Kind() != VRML_KIND_EVENTOUT && from.Kind() != VRML_KIND_EXPOSEDFIELD) return E_INVALIDARG;
    if (to.Kind() != VRML_KIND_EVENTIN && to.Kind() != VRML_KIND_EXPOSEDFIELD) return E_INVALIDARG;
    if (from.Type() != to.Type()) return E_INVALIDARG;
    for (const auto& r : from.vecRoutes)
        if (r.Get() == &to) return S_OK;
    from.vecRoutes.push_back(RefTo(*to.Owner(), to.Index()));
    from.Owner()->bLinked = true;
    return S_OK;
}

int CVrmlWorld::AddPostEventListener(std::function<void()> fn) {
    // Numbers start above the last one given out, so the number of a removed listener is not
    // handed out again.
    m_vecListeners.emplace_back(++m_nNextListener, std::move(fn));
    return m_nNextListener;
}

void CVrmlWorld::RemovePostEventListener(int nId) {
    std::erase_if(m_vecListeners, [&](const auto& l) { return l.first == nId; });
}

void CVrmlWorld::NotifyChanged() {
    m_bChanged = true;
    // While drawing is suspended no frame is made: the sensors catch up once it resumes, so a
    // restore of many devices costs one scene walk, not one per event.
    if (m_nCascadeDepth > 0 || m_bInListeners || m_bShutdown || m_nRedrawState == 0) return;
    m_bInListeners = true;
    // A listener that sends events comes back here through LeaveCascade; m_bInListeners stops it
    // after m_bChanged is set, which asks for another round. The limit ends the rounds when
    // listeners keep changing things.
    for (int nRound = 0; m_bChanged && nRound < kMaxListenerRounds; ++nRound) {
        m_bChanged = false;
        // Runs on a copy so that a listener may add or remove listeners.
        auto vecCopy = m_vecListeners;
        for (auto& l : vecCopy) l.second();
    }
    m_bChanged = false;
    m_bInListeners = false;
}

namespace {

HRESULT SendNamed(CVrmlWorld& w, CVrmlNode& node, std::u16string_view name, CVrmlValue v, const VrmlVec3* pHit) {
    CVrmlField* f = node.FindField(name);
    if (!f) return E_FAIL;
    return w.SendEvent(*f, std::move(v), pHit);
}

// A minimum above the maximum means no limit: with 0 and -1 a value of 5 stays 5. The test is also
// needed because std::clamp is undefined for such bounds.
float Clamp(float v, float fMin, float fMax) { return fMin <= fMax ? std::clamp(v, fMin, fMax) : v; }

}  // namespace

HRESULT CVrmlWorld::DrivePlaneSensor(CVrmlNode& sensor, const VrmlVec3& localFrom, const VrmlVec3& localTo,
                                     const VrmlVec3* pWorldHit) {
    if (sensor.TypeName() != u"PlaneSensor") return E_INVALIDARG;
    if (!sensor.FieldValue(u"enabled")->GetBool()) return S_FALSE;
    // Offset and limits are read before the first event, since what the events trigger may change
    // the sensor's fields.
    const VrmlVec3 offset = sensor.FieldValue(u"offset")->GetVec3();
    const VrmlVec2 vMin = sensor.FieldValue(u"minPosition")->GetVec2();
    const VrmlVec2 vMax = sensor.FieldValue(u"maxPosition")->GetVec2();
    // The drag distance is added to the offset and limited in x and y. With offset x 1, a drag
    // from 0 to 3 and limits 0 to 2, x is 1 + 3 - 0 = 4, cut to 2.
    VrmlVec3 t{Clamp(offset[0] + localTo[0] - localFrom[0], vMin[0], vMax[0]),
               Clamp(offset[1] + localTo[1] - localFrom[1], vMin[1], vMax[1]), offset[2]};
    // Each event is a cascade of its own. Within a single one, the closing isActive FALSE would be
    // dropped as a second event for the same field.
    SendNamed(*this, sensor, u"isActive", CVrmlValue::Bool(true), pWorldHit);
    SendNamed(*this, sensor, u"trackPoint_changed", CVrmlValue::Vec3({localTo[0], localTo[1], 0.0f}), pWorldHit);
    SendNamed(*this, sensor, u"translation_changed", CVrmlValue::Vec3(t), pWorldHit);
    SendNamed(*this, sensor, u"isActive", CVrmlValue::Bool(false), pWorldHit);
    // Saves the end position as the new offset, so the next drag starts where this one stopped. It
    // goes without a hit point, as it is not a pointing event.
    if (sensor.FieldValue(u"autoOffset")->GetBool()) SendNamed(*this, sensor, u"offset", CVrmlValue::Vec3(t), nullptr);
    return S_OK;
}

HRESULT CVrmlWorld::DriveTouchSensor(CVrmlNode& sensor, const VrmlVec3& localHit, const VrmlVec3& localNormal,
                                     const VrmlVec3* pWorldHit) {
    if (sensor.TypeName() != u"TouchSensor") return E_INVALIDARG;
    if (!sensor.FieldValue(u"enabled")->GetBool()) return S_FALSE;
    // The order follows a real click: the pointer arrives, the hit data is known, the button goes
    // down and up, touchTime reports the click, and the pointer leaves.
    SendNamed(*this, sensor, u"isOver", CVrmlValue::Bool(true), pWorldHit);
    SendNamed(*this, sensor, u"hitPoint_changed", CVrmlValue::Vec3(localHit), pWorldHit);
    SendNamed(*this, sensor, u"hitNormal_changed", CVrmlValue::Vec3(localNormal), pWorldHit);
    SendNamed(*this, sensor, u"hitTexCoord_changed", CVrmlValue::Vec2({0, 0}), pWorldHit);
    SendNamed(*this, sensor, u"isActive", CVrmlValue::Bool(true), pWorldHit);
    SendNamed(*this, sensor, u"isActive", CVrmlValue::Bool(false), pWorldHit);
    SendNamed(*this, sensor, u"touchTime", CVrmlValue::Time(m_dTime), pWorldHit);
    SendNamed(*this, sensor, u"isOver", CVrmlValue::Bool(false), pWorldHit);
    return S_OK;
}

void CVrmlWorld::FailCall(std::u16string method, HRESULT hr, int nCount, int nSkip) {
    // A new rule replaces the old one for the same method text, so a count of 0 simply removes it.
    std::erase_if(m_vecFailures, [&](const CFailure& f) { return f.strMethod == method; });
    if (nCount != 0) m_vecFailures.push_back({std::move(method), hr, nCount, nSkip});
}

void CVrmlWorld::ClearFailures() { m_vecFailures.clear(); }

HRESULT CVrmlWorld::CheckFailure(const char16_t* szInterface, const char16_t* szMethod) {
    if (m_vecFailures.empty()) return S_OK;
    std::u16string strFull = std::u16string(szInterface) + u"::" + szMethod;
    for (auto it = m_vecFailures.begin(); it != m_vecFailures.end(); ++it) {
        if (it->strMethod != strFull && it->strMethod != szMethod) continue;
        // With nSkip 1 and nCount 2 the first call passes, the second and third fail, and the
        // fourth passes because the rule is gone. A skipped call returns at once, without looking
        // at later rules.
        if (it->nSkip > 0) {
            --it->nSkip;
            return S_OK;
        }
        // Copied out because the erase below destroys the rule. A count of -1 is not counted down
        // and lasts until it is cleared.
        HRESULT hr = it->hr;
        if (it->nCount > 0 && --it->nCount == 0) m_vecFailures.erase(it);
        return hr;
    }
    return S_OK;
}

void CVrmlWorld::NoteAdvice(CVrmlNode& node) {
    if (node.bAdvised) return;
    node.bAdvised = true;
    // Tokens of nodes gone are dropped from time to time, so the list stays as long as the live ones.
    if (m_vecAdvised.size() >= 2 * m_nAdvisedAfterPrune + 16) {
        std::erase_if(m_vecAdvised, [](const auto& t) { return *t == nullptr; });
        m_nAdvisedAfterPrune = m_vecAdvised.size();
    }
    m_vecAdvised.push_back(node.WeakToken());
}

void CVrmlWorld::Shutdown() {
    if (m_bShutdown) return;
    // Set before anything is released, because releasing nodes can call back into the world. From
    // here on no nodes are created, events merely store their value and renames leave the tables
    // alone.
    m_bShutdown = true;
    m_pSpatial.reset();
    m_vecListeners.clear();
    m_vecFailures.clear();
    {
        // Advice goes first: a callback that holds the field it advises would keep both.
        std::vector<ComPtr<CVrmlNode>> vecHeld;
        CVrmlNodeRemains remains;
        for (const auto& t : m_vecAdvised)
            if (CVrmlNode* p = *t) {
                // The reference keeps the node alive while it is being cleared; it is let go when
                // this block ends.
                vecHeld.emplace_back(p);
                p->ClearForShutdown(&remains);
            }
        m_vecAdvised.clear();
    }
    // What the world holds goes, and most nodes with it...
    auto vecRoots = std::move(m_vecRoots);
    auto vecNamed = std::move(m_vecNamed);  // their order stays: a rename after Shutdown moves nothing
    m_mapByName.clear();
    auto vecProtos = std::move(m_vecProtos);
    m_mapProtos.clear();
    vecRoots.clear();
    vecNamed.clear();
    vecProtos.clear();
    // ... the rest is held from outside or by a cycle: its links are cut.
    ClearNodesFrom(0);
}
