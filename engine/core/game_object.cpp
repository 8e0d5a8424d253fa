/*
 * Keeps a tree of objects in which parent links and child lists hold the structure and each
 * transform stores only local values. World poses are composed on demand and cached against one
 * shared epoch counter; every setter advances it, which makes all cached poses stale at once.
 * World-space setters convert to local values through the parent's pose, so the parent has to be
 * right first. Reparenting and activation compare activity in the hierarchy before and after a
 * change, and call the world only when it differs.
 */
#include "engine/core/game_object.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"
#include "engine/core/world.h"

namespace engine {

namespace {
// An axis with scale near zero gives 0 instead of infinity, so a flattened parent yields finite
// local values; (2, 0, 4) becomes (0.5, 0, 0.25).
Vector3 SafeInverse(Vector3 s) {
  auto inv = [](float v) { return std::fabs(v) < 1e-12f ? 0.0f : 1.0f / v; };
  return {inv(s.x), inv(s.y), inv(s.z)};
}
}  // namespace

// Composes the stale part of the chain from the highest stale parent down, keeping each pose.
const WorldPose& Transform::Pose() const {
  const std::uint64_t now = poseEpoch_.load(std::memory_order_relaxed);
  // One comparison is enough because a change to any ancestor also advances the epoch. Stamps
  // start at 0 and the epoch at 1, so a new transform is always composed first.
  if (poseStamp_ == now) return pose_;
  thread_local std::vector<const Transform*> chain;
  chain.clear();
  const Transform* fresh = this;
  // Stops at the nearest ancestor already composed in this epoch, whose pose includes everything
  // above it.
  for (; fresh && fresh->poseStamp_ != now; fresh = fresh->parent()) chain.push_back(fresh);
  WorldPose pose = fresh ? fresh->pose_ : WorldPose{};
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const Transform& c = **it;
    // Position comes first because it needs the parent's rotation and scale, which the next two
    // lines overwrite. With an unrotated parent at x = 10 and scale 2, a child at local x = 1
    // lands at 12.
    pose.position = pose.position + pose.rotation * Vector3::Scale(pose.scale, c.localPosition_);
    pose.rotation = pose.rotation * c.localRotation_;
    pose.scale = Vector3::Scale(pose.scale, c.localScale_);
    c.pose_ = pose;
    c.poseStamp_ = now;
  }
  return pose_;
}

Vector3 Transform::position() const { return Pose().position; }
Quaternion Transform::rotation() const { return Pose().rotation; }
Vector3 Transform::lossyScale() const { return Pose().scale; }
WorldPose Transform::worldPose() const { return Pose(); }

void Transform::SetPosition(Vector3 p) {
  Transform* par = parent();
  localPosition_ = par ? par->InverseTransformPoint(p) : p;
  Touch();
}

void Transform::SetRotation(Quaternion r) {
  Transform* par = parent();
  // Solves parent * local = r for the local rotation. A root stores r as given, without
  // normalising it.
  localRotation_ = par ? (par->rotation().Inverse() * r).normalized() : r;
  Touch();
}

namespace {
// Frame after frame of small turns would drift off unit length; every turn renormalises.
bool Usable(Vector3 axis, float angleDeg) { return std::isfinite(angleDeg) && axis.sqrMagnitude() > 0.0f; }
}  // namespace

void Transform::Rotate(Vector3 axis, float angleDeg, Space relativeTo) {
  if (!Usable(axis, angleDeg)) return;
  Quaternion turn = Quaternion::AngleAxis(angleDeg, axis);
  // The right-hand factor applies first, so a turn on the right is about the transform's own axes
  // and one on the left is about the world's.
  if (relativeTo == Space::Self)
    SetLocalRotation((localRotation_ * turn).normalized());
  else
    SetRotation((turn * rotation()).normalized());
}

void Transform::Rotate(Vector3 eulerDeg, Space relativeTo) {
  if (!std::isfinite(eulerDeg.x) || !std::isfinite(eulerDeg.y) || !std::isfinite(eulerDeg.z)) return;
  Quaternion turn = Quaternion::Euler(eulerDeg);
  if (relativeTo == Space::Self)
    SetLocalRotation((localRotation_ * turn).normalized());
  else
    SetRotation((turn * rotation()).normalized());
}

void Transform::RotateAround(Vector3 point, Vector3 axis, float angleDeg) {
  if (!Usable(axis, angleDeg)) return;
  Quaternion turn = Quaternion::AngleAxis(angleDeg, axis);
  // Swings the offset from the pivot: 90 degrees about up through the origin takes (1, 0, 0) to
  // (0, 0, -1).
  SetPosition(point + turn * (position() - point));
  SetRotation((turn * rotation()).normalized());
}

Vector3 Transform::TransformPoint(Vector3 local) const {
  WorldPose p = Pose();
  return p.position + p.rotation * Vector3::Scale(p.scale, local);
}

Vector3 Transform::InverseTransformPoint(Vector3 world) const {
  WorldPose p = Pose();
  // Undoes TransformPoint in reverse order: translation, rotation, then scale.
  return Vector3::Scale(SafeInverse(p.scale), p.rotation.Inverse() * (world - p.position));
}

void Transform::LookAt(Vector3 target, Vector3 up) {
  Vector3 d = target - position();
  // Closer than about 1e-6 metres there is no usable direction, so the rotation stays.
  if (d.sqrMagnitude() < 1e-12f) return;
  SetRotation(Quaternion::LookRotation(d, up));
}

Matrix4x4 Transform::localToWorldMatrix() const {
  WorldPose p = Pose();
  return Matrix4x4::TRS(p.position, p.rotation, p.scale);
}

Transform* Transform::parent() const { return parent_ ? &parent_->transform_ : nullptr; }

// An index out of range throws std::out_of_range.
Transform& Transform::GetChild(std::size_t i) const { return children_.at(i)->transform_; }

bool Transform::IsChildOf(const Transform& t) const {
  for (const Transform* p = this; p; p = p->parent())
    if (p == &t) return true;
  return false;
}

void Transform::SetParent(Transform* newParent, bool worldPositionStays) {
  if (newParent == parent()) return;
  // IsChildOf also accepts the transform itself, so this refuses self-parenting as well as cycles,
  // which would make the upward walks endless.
  if (newParent && newParent->IsChildOf(*this)) {
    log::Error("Cannot make '" + owner_->name() + "' a child of its own descendant '" +
               newParent->owner_->name() + "'");
    return;
  }
  World& w = owner_->world();
  bool wasActive = owner_->activeInHierarchy();
  // Activity and pose must be read before relinking; the pose is a copy because the cached one is
  // recomposed later.
  WorldPose before = Pose();

  auto& oldList = parent_ ? parent_->transform_.children_ : w.roots_;
  oldList.erase(std::remove(oldList.begin(), oldList.end(), owner_), oldList.end());
  parent_ = newParent ? newParent->owner_ : nullptr;
  (parent_ ? parent_->transform_.children_ : w.roots_).push_back(owner_);
  Touch();

  if (worldPositionStays) {
    SetPosition(before.position);
    SetRotation(before.rotation);
    Vector3 ps = newParent ? newParent->lossyScale() : Vector3::one();
    // Divides out the new parent's scale: world scale 2 under a parent of scale 4 becomes local
    // 0.5.
    SetLocalScale(Vector3::Scale(before.scale, SafeInverse(ps)));
  }
  bool nowActive = owner_->activeInHierarchy();
  // Runs last, so the world is told only once links and pose are final.
  if (wasActive != nowActive) {
    if (nowActive) {
      w.OnHierarchyActivated(owner_);
    } else {
      w.OnHierarchyDeactivated(owner_);
    }
  }
}

std::size_t Transform::GetSiblingIndex() const {
  const auto& list = parent_ ? parent_->transform_.children_ : owner_->world().roots_;
  auto it = std::find(list.begin(), list.end(), owner_);
  // An object missing from the list gives the list's size.
  return static_cast<std::size_t>(it - list.begin());
}

void Transform::SetSiblingIndex(std::size_t index) {
  auto& list = parent_ ? parent_->transform_.children_ : owner_->world().roots_;
  auto it = std::find(list.begin(), list.end(), owner_);
  if (it == list.end()) return;
  list.erase(it);
  // Clamped after the removal, so the size is the last valid slot: with three siblings, index 5
  // becomes 2.
  index = std::min(index, list.size());
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(index), owner_);
}

// The cast gives the largest size_t, which the clamp turns into the end of the list.
void Transform::SetAsLastSibling() { SetSiblingIndex(static_cast<std::size_t>(-1)); }

Transform* Transform::Find(const std::string& path) const {
  const Transform* current = this;
  std::size_t start = 0;
  // The <= lets an empty path or a trailing slash look up a child with an empty name.
  while (current && start <= path.size()) {
    std::size_t slash = path.find('/', start);
    std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    const Transform* next = nullptr;
    for (GameObject* c : current->children_)
      if (c->name() == part) {
        next = &c->transform_;
        // Only the first child of that name is followed; if it lacks the rest of the path, a later
        // namesake is not tried.
        break;
      }
    current = next;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return const_cast<Transform*>(current == this ? nullptr : current);
}

GameObject::GameObject(World& world, std::string name) : world_(&world), transform_(*this), name_(std::move(name)) {}

GameObject::~GameObject() {
  // Handles to this object already read as empty while its components are being destroyed; the
  // base destructor would mark it only afterwards.
  MarkDead();
  // Components go first so that their handles die with the object.
  components_.clear();
}

bool GameObject::activeInHierarchy() const {
  for (const GameObject* o = this; o; o = o->transform_.parent_)
    if (!o->activeSelf_) return false;
  return true;
}

void GameObject::SetActive(bool active) {
  if (activeSelf_ == active) return;
  bool was = activeInHierarchy();
  activeSelf_ = active;
  bool now = activeInHierarchy();
  // Below an inactive parent the flag changes but the effective state does not, so no callbacks
  // run.
  if (was == now) return;
  if (now) {
    world_->OnHierarchyActivated(this);
  } else {
    world_->OnHierarchyDeactivated(this);
  }
}

Component* GameObject::AttachComponent(std::unique_ptr<Component> c) {
  Component* raw = c.get();
  // The owner is set before the world sees the component.
  raw->object_ = this;
  components_.push_back(std::move(c));
  world_->RegisterComponent(raw);
  // During construction waking is put off by noting the object, once per component added, so it
  // can appear repeatedly. Otherwise an inactive or destroying object gets the component
  // registered but not woken.
  if (world_->constructionDepth_ > 0) {
    world_->constructed_.push_back(this);
  } else if (activeInHierarchy() && !destroying_) {
    world_->WakeAndEnable(raw);
  }
  return raw;
}

bool GameObject::keepAcrossLoads() const {
  const GameObject* root = this;
  while (root->transform_.parent_) root = root->transform_.parent_;
  return root->keepAcrossLoads_;
}

}  // namespace engine
