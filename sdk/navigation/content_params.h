#pragma once
// Content types and the parameter records that callers hand to the layer managers. A caller makes
// one record per request; the manager and the view keep a shared reference while the screen is
// open, so callbacks stored in it live as long as that screen.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace KelvoNavigation {

// Content types shared by the framework and the game.
namespace CommonContentTypes {
inline constexpr const char* MainMenuPanel = "MainMenuPanel";
inline constexpr const char* UpdateRequiredPopup = "UpdateRequiredPopup";
inline constexpr const char* LoadingOverlay = "LoadingOverlay";
inline constexpr const char* NoInternetOverlay = "NoInternetOverlay";
inline constexpr const char* IDFAAuthorizationOverlay = "IDFAAuthorizationOverlay";
}  // namespace CommonContentTypes

// How a popup request enters the wait list.
enum class NavigationType : std::uint8_t { Queue = 0, Stack = 1 };
// Screen edges, for views that slide in from one.
enum class LocationType : std::uint8_t { Bottom = 0, Left = 1, Top = 2, Right = 3 };

namespace Models {

class ContentParams {
 public:
  ContentParams() = default;
  explicit ContentParams(std::string contentType) : ContentType(std::move(contentType)) {}
  virtual ~ContentParams() = default;

  std::string ContentType;
  std::function<void(bool isSuccess)> CloseCallback;  // may be empty
  std::function<void()> OpenCallback;                 // may be empty

  // The record for log lines: its class and content type.
  virtual std::string ToString() const;
  // General comparison: the same object only, unless a subclass says otherwise.
  virtual bool Equals(const ContentParams& other) const { return this == &other; }
};

class PanelParams : public ContentParams {
 public:
  explicit PanelParams(std::string contentType) : ContentParams(std::move(contentType)) {}
  // A new record with the same field values (the same callback objects).
  virtual std::shared_ptr<PanelParams> CreateShallowCopy() const { return std::make_shared<PanelParams>(*this); }
  std::string ToString() const override;
};

class PopupParams : public ContentParams {
 public:
  explicit PopupParams(std::string contentType,
                       KelvoNavigation::NavigationType navigationType = KelvoNavigation::NavigationType::Queue,
                       bool forceShow = false)
      : ContentParams(std::move(contentType)), NavigationType(navigationType), ForceShow(forceShow) {}

  KelvoNavigation::NavigationType NavigationType;
  bool ForceShow;
  std::int32_t SortingOrder = 0;  // written by the popup manager when it opens the popup

  // Equal when the same object, or of exactly the same class with equal content types.
  bool Equals(const ContentParams& other) const override;
  // Typed comparison: equal content types, whatever the classes; false for null.
  bool Equals(const PopupParams* other) const { return other && other->ContentType == ContentType; }
  // The content type's hash.
  std::size_t GetHashCode() const { return std::hash<std::string>{}(ContentType); }
  std::string ToString() const override;
};

class AsyncPopupParams : public PopupParams {
 public:
  // A null or empty overlay type keeps "LoadingOverlay".
  explicit AsyncPopupParams(std::string contentType, std::int32_t waitTimeInSeconds = -1,
                            bool showLoadingOverlay = true, const char* loadingOverlayContentType = nullptr,
                            KelvoNavigation::NavigationType navigationType = KelvoNavigation::NavigationType::Queue,
                            bool forceShow = false);
  // Copies only the content type, ForceShow and NavigationType of `popupParams` (no callbacks).
  explicit AsyncPopupParams(const PopupParams& popupParams, std::int32_t waitTimeInSeconds = -1);

  std::int32_t WaitTimeInSeconds;  // seconds; -1 means no time limit
  bool ShowLoadingOverlay;
  std::string LoadingOverlayContentType = CommonContentTypes::LoadingOverlay;
  std::string ToString() const override;
};

class OverlayParams : public ContentParams {
 public:
  explicit OverlayParams(std::string contentType, bool ignoreCloseButton = false, bool showBackgroundImage = true,
                         bool animationEnabled = true)
      : ContentParams(std::move(contentType)),
        IgnoreCloseButton(ignoreCloseButton),
        ShowBackgroundImage(showBackgroundImage),
        AnimationEnabled(animationEnabled) {}

  bool IgnoreCloseButton;    // for the views
  bool ShowBackgroundImage;  // for the views
  bool AnimationEnabled;
  std::string ToString() const override;
};

class LoadingOverlayParams : public OverlayParams {
 public:
  explicit LoadingOverlayParams(bool animationEnabled = true)
      : OverlayParams(CommonContentTypes::LoadingOverlay, false, true, animationEnabled) {}
  std::string ToString() const override;
};

}  // namespace Models
}  // namespace KelvoNavigation
