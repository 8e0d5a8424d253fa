/*
 * Builds the text, comparison and construction behind the request records. The ToString overrides
 * each pass their own class name to one formatter, so log lines share a shape. Both
 * AsyncPopupParams constructors let PopupParams fill the popup fields first, then set the waiting
 * and overlay fields.
 */
#include "sdk/navigation/content_params.h"

#include <typeinfo>

namespace KelvoNavigation::Models {

namespace {
std::string Describe(const char* className, const ContentParams& p) {
  return std::string("KelvoNavigation.Models.") + className + " (ContentType: " + p.ContentType + ")";
}
}  // namespace

std::string ContentParams::ToString() const { return Describe("ContentParams", *this); }
std::string PanelParams::ToString() const { return Describe("PanelParams", *this); }
std::string PopupParams::ToString() const { return Describe("PopupParams", *this); }
std::string AsyncPopupParams::ToString() const { return Describe("AsyncPopupParams", *this); }
std::string OverlayParams::ToString() const { return Describe("OverlayParams", *this); }
std::string LoadingOverlayParams::ToString() const { return Describe("LoadingOverlayParams", *this); }

// Compares the dynamic classes, so the answer is the same from either side: a PopupParams and an
// AsyncPopupParams both for "Shop" are unequal. NavigationType, ForceShow and SortingOrder play no
// part.
bool PopupParams::Equals(const ContentParams& other) const {
  if (this == &other) return true;
  return typeid(*this) == typeid(other) && ContentType == other.ContentType;
}

AsyncPopupParams::AsyncPopupParams(std::string contentType, std::int32_t waitTimeInSeconds, bool showLoadingOverlay,
                                   const char* loadingOverlayContentType,
                                   KelvoNavigation::NavigationType navigationType, bool forceShow)
    : PopupParams(std::move(contentType), navigationType, forceShow),
      WaitTimeInSeconds(waitTimeInSeconds),
      ShowLoadingOverlay(showLoadingOverlay) {
  // Skipping the assignment leaves the member's default initializer in force.
  if (loadingOverlayContentType && *loadingOverlayContentType) LoadingOverlayContentType = loadingOverlayContentType;
}

// SortingOrder is not carried over either; it starts again at 0.
AsyncPopupParams::AsyncPopupParams(const PopupParams& popupParams, std::int32_t waitTimeInSeconds)
    : PopupParams(popupParams.ContentType, popupParams.NavigationType, popupParams.ForceShow),
      WaitTimeInSeconds(waitTimeInSeconds),
      ShowLoadingOverlay(true) {}

}  // namespace KelvoNavigation::Models
