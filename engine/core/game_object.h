#pragma once
// Scene objects and their transforms.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/core/math.h"

namespace engine {

class GameObject;

// The components of one object, in the order they were added.
using ComponentList = std::vector<std::unique_ptr<Component>, detail::PoolAllocator<std::unique_ptr<Component>>>;

// Which axes a rotation turns about: the transform's own (Self) or the world's.
enum class Space { Self, World };

// Where a transform is in the world: position in metres, rotation, and scale ignoring skew.
struct WorldPose {
  Vector3 position;
  Quaternion rotation;
  Vector3 scale{1, 1, 1};
};

// Position, rotation and scale relative to the parent; world values are derived on demand. A
// transform lives and dies with its object, and can be held by Handle like objects and components.
class Transform {
 public:
  explicit Transform(GameObject& owner) : owner_(&owner) {}

  GameObject& gameObject() const { return *owner_; }
  // The life record of its object: a Handle<Transform> tells when the object is gone.
  const std::shared_ptr<detail::Life>& life() const;

  Vector3 localPosition() const { return localPosition_; }
  Quaternion localRotation() const { return localRotation_; }
  Vector3 localScale() const { return localScale_; }
  void SetLocalPosition(Vector3 p) {
    localPosition_ = p;
    Touch();
  }
  void SetLocalRotation(Quaternion r) {
    localRotation_ = r;
    Touch();
  }
  void SetLocalScale(Vector3 s) {
    localScale_ = s;
    Touch();
  }
  // Local Euler angles in degrees, each in [0, 360).
  Vector3 localEulerAngles() const { return localRotation_.eulerAngles(); }
  void SetLocalEulerAngles(Vector3 deg) { SetLocalRotation(Quaternion::Euler(deg)); }

  // World position in metres.
  Vector3 position() const;
  // World rotation.
  Quaternion rotation() const;
  // World scale, ignoring skew from rotated non-uniform parents.
  Vector3 lossyScale() const;
  // World position, rotation and scale together.
  WorldPose worldPose() const;
  // Sets the world position; the local position follows.
  void SetPosition(Vector3 p);
  // Sets the world rotation; the local rotation follows.
  void SetRotation(Quaternion r);
  Vector3 eulerAngles() const { return rotation().eulerAngles(); }
  void SetEulerAngles(Vector3 deg) { SetRotation(Quaternion::Euler(deg)); }

  Vector3 forward() const { return rotation() * Vector3::forward(); }
  Vector3 right() const { return rotation() * Vector3::right(); }
  Vector3 up() const { return rotation() * Vector3::up(); }

  // Local point -> world point.
  Vector3 TransformPoint(Vector3 local) const;
  // World point -> local point.
  Vector3 InverseTransformPoint(Vector3 world) const;
  // Local direction -> world direction (rotation only).
  Vector3 TransformDirection(Vector3 local) const { return rotation() * local; }
  Vector3 InverseTransformDirection(Vector3 world) const { return rotation().Inverse() * world; }
  // Moves by `delta` metres in world space.
  void Translate(Vector3 delta) { SetPosition(position() + delta); }
  // Rotates so that forward points at `target`.
  void LookAt(Vector3 target, Vector3 up = Vector3::up());
  // Turns by angleDeg degrees (left-hand rule) about axis, one of its own axes or a world axis.
  // A zero axis or a non-finite angle changes nothing.
  void Rotate(Vector3 axis, float angleDeg, Space relativeTo = Space::Self);
  // Turns by Euler angles in degrees (z, then x, then y) about its own axes or the world's.
  void Rotate(Vector3 eulerDeg, Space relativeTo = Space::Self);
  // Turns position and rotation by angleDeg degrees about the world axis through world `point`.
  void RotateAround(Vector3 point, Vector3 axis, float angleDeg);
  // Local-to-world matrix.
  Matrix4x4 localToWorldMatrix() const;

  Transform* parent() const;
  // Re-parents; with worldPositionStays the world pose is kept, otherwise the local values are.
  // nullptr makes it a root. Refuses (and logs) a parent inside its own subtree.
  void SetParent(Transform* parent, bool worldPositionStays = true);
  std::size_t childCount() const { return children_.size(); }
  Transform& GetChild(std::size_t i) const;
  // Children in sibling order.
  const std::vector<GameObject*>& children() const { return children_; }
  std::size_t GetSiblingIndex() const;
  void SetSiblingIndex(std::size_t index);
  void SetAsFirstSibling() { SetSiblingIndex(0); }
  void SetAsLastSibling();
  // True when this transform is `t` or lies below it.
  bool IsChildOf(const Transform& t) const;
  // Direct child with this name ("a/b" walks a path of direct children), or nullptr.
  Transform* Find(const std::string& name) const;

 private:
  friend class GameObject;
  friend class World;
  GameObject* parent_ = nullptr;
  GameObject* owner_;
  std::vector<GameObject*> children_;
  Vector3 localPosition_{};
  Quaternion localRotation_{};
  Vector3 localScale_ = Vector3::one();

  // World poses are kept until any transform anywhere changes: telling that costs one counter,
  // and a frame's drawing, which changes none, composes each chain of parents once.
  static void Touch() { poseEpoch_.fetch_add(1, std::memory_order_relaxed); }
  const WorldPose& Pose() const;
  inline static std::atomic<std::uint64_t> poseEpoch_{1};
  mutable WorldPose pose_;
  mutable std::uint64_t poseStamp_ = 0;  // the epoch pose_ was composed in; 0: never
};

class GameObject : public Object {
 public:
  // Use World::CreateObject; objects are owned by their world.
  GameObject(World& world, std::string name);
  ~GameObject() override;

  const std::string& name() const { return name_; }
  void SetName(std::string n) { name_ = std::move(n); }
  const std::string& tag() const { return tag_; }
  void SetTag(std::string t) { tag_ = std::move(t); }
  bool CompareTag(const std::string& t) const { return tag_ == t; }

  Transform& transform() { return transform_; }
  const Transform& transform() const { return transform_; }
  World& world() const { return *world_; }

  bool activeSelf() const { return activeSelf_; }
  // Active itself and all its parents.
  bool activeInHierarchy() const;
  // Activates or deactivates; the wake, enable and disable callbacks run inside this call.
  void SetActive(bool active);

  // Adds a component built from args; wakes and enables it at once when the object is active.
  template <class T, class... Args>
  T* AddComponent(Args&&... args) {
    return static_cast<T*>(AttachComponent(std::make_unique<T>(std::forward<Args>(args)...)));
  }
  // Adds an already built component (the content loader's path).
  Component* AttachComponent(std::unique_ptr<Component> c);
  // First component of type T, or nullptr. A component destroyed this frame is still found until
  // the deferred destroy has run.
  template <class T>
  T* GetComponent() const {
    for (const auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get()); t && !t->freed_) return t;
    return nullptr;
  }
  // Every component of type T, in the order they were added.
  template <class T>
  std::vector<T*> GetComponents() const {
    std::vector<T*> out;
    for (const auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get()); t && !t->freed_) out.push_back(t);
    return out;
  }
  // First T on this object or below it, depth first; inactive objects only with includeInactive.
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const {
    if (!includeInactive && !activeInHierarchy()) return nullptr;
    if (T* t = GetComponent<T>()) return t;
    for (GameObject* child : transform_.children_)
      if (T* t = child->GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
    std::vector<T*> out;
    CollectInChildren(out, includeInactive);
    return out;
  }
  // First T on this object or one of its parents.
  template <class T>
  T* GetComponentInParent() const {
    for (const GameObject* o = this; o; o = o->transform_.parent_)
      if (T* t = o->GetComponent<T>()) return t;
    return nullptr;
  }
  const ComponentList& components() const { return components_; }

  // Kept when a scene is replaced (only meaningful on roots; a child follows its root).
  bool keepAcrossLoads() const;
  void SetKeepAcrossLoads(bool keep) { keepAcrossLoads_ = keep; }
  // True once Destroy was called (it still exists until the frame ends).
  bool destroying() const { return destroying_; }

 private:
  friend class World;
  friend class Transform;
  friend class Component;
  template <class T>
  void CollectInChildren(std::vector<T*>& out, bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy()) return;
    for (T* t : GetComponents<T>()) out.push_back(t);
    for (GameObject* child : transform_.children_) child->CollectInChildren(out, includeInactive);
  }

  // What the destroy passes read of every object (the flags, its parent, its life record) comes
  // first, so that tearing down a big scene touches one cache line of each object, not three.
  World* world_;
  bool activeSelf_ = true;
  bool keepAcrossLoads_ = false;
  bool destroying_ = false;
  bool freed_ = false;  // callbacks done, memory released at the end of the destroy pass
  std::size_t slot_ = 0;  // index in the world's object table
  Transform transform_;
  ComponentList components_;
  std::string name_;
  std::string tag_ = "Untagged";
};

template <class T>
T* Component::GetComponent() const {
  return object_->GetComponent<T>();
}

inline Transform& Component::transform() const { return object_->transform(); }

inline const std::shared_ptr<detail::Life>& Transform::life() const { return owner_->life(); }

}  // namespace engine
