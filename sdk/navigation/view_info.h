#pragma once
// One waiting popup request and the designer lists of the popup layer.

#include <any>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "sdk/navigation/content_params.h"
#include "sdk/support/utils/serializable_dictionary.h"

namespace KelvoNavigation {

class ViewInfo {
 public:
  std::shared_ptr<Models::PopupParams> Params;  // the record to open with
  bool Restore = false;                         // a restore request rather than an ordinary open
  std::any RestoreArgs;                         // handed to the view when restoring

  // An ordinary request.
  static std::shared_ptr<ViewInfo> CreateOpenInfo(std::shared_ptr<Models::PopupParams> params);
  // A restore request; Params is the record the popup view of that type was last opened with
  // (null if it never was, or the type has no popup view).
  static std::shared_ptr<ViewInfo> CreateRestoreInfo(const std::string& contentType, std::any restoreArgs);
};

// A list of content types, as designers fill it.
class ListContainer {
 public:
  ListContainer() = default;
  ListContainer(std::initializer_list<std::string> list) : List(list) {}
  explicit ListContainer(std::vector<std::string> list) : List(std::move(list)) {}
  std::vector<std::string> List;
  // Whether `contentType` is in the list.
  bool Contains(const std::string& contentType) const;
};

// Panel content type -> popups that may not be shown while that panel is active.
using PanelBlackListDictionary = KelvoUtils::SerializableDictionary::SerializableDictionary<std::string, ListContainer>;

}  // namespace KelvoNavigation
