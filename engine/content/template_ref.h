#pragma once
// A designer-set reference to another template (a pool's car, a spawner's prefab). The file is
// only checked to exist when the referring template loads; it is read when first instantiated.

#include <string>
#include <string_view>

namespace engine {

class ContentService;
class GameObject;
class Transform;

class TemplateRef {
 public:
  TemplateRef() = default;
  TemplateRef(ContentService& service, std::string path) : service_(&service), path_(std::move(path)) {}

  // The resource path ("Cars/Car_1"); empty for an unset reference.
  const std::string& path() const { return path_; }
  bool empty() const { return path_.empty() || !service_; }
  explicit operator bool() const { return !empty(); }

  // Reads and checks the template now (it is cached); false, with the error logged, when broken.
  bool Load() const;
  // Builds a copy under `parent` (nullptr: a root), woken and enabled; nullptr on error.
  GameObject* Instantiate(Transform* parent = nullptr) const;
  // Builds a copy and returns its root's T; nullptr on error, or when the root has no T (that
  // copy is destroyed again at the end of the frame).
  template <class T>
  T* Instantiate(Transform* parent = nullptr) const;

  bool operator==(const TemplateRef& o) const { return path_ == o.path_ && service_ == o.service_; }

 private:
  ContentService* service_ = nullptr;
  std::string path_;
};

}  // namespace engine
