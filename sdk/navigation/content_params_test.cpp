/*
 * Checks the parameter records alone, with no world or scene. The tests cover the two popup
 * comparisons side by side, what survives when an async record is built from a popup record, and
 * the default values. They also pin that a shallow copy keeps a working callback.
 */
#include "sdk/navigation/content_params.h"

#include <gtest/gtest.h>

namespace KelvoNavigation::Models {
namespace {

TEST(ContentParamsTest, PopupRecordsCompareByContentTypeWithinOneClass) {
  PopupParams a("Shop", NavigationType::Queue, false);
  PopupParams sameType("Shop", NavigationType::Stack, true);
  PopupParams other("Rate");
  // The case that separates the two comparisons: the content type matches but the class does not,
  // so the general one fails and the typed one passes.
  AsyncPopupParams async("Shop");
  struct Case {
    const char* what;
    bool general;  // Equals(const ContentParams&)
    bool typed;    // Equals(const PopupParams*)
    const PopupParams& with;
  };
  // Each row holds a reference to one of the records above, so those records must outlive the
  // table.
  const Case cases[] = {
      {"itself", true, true, a},
      {"same type, other flags", true, true, sameType},
      {"other type", false, false, other},
      {"async record of the same type", false, true, async},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(a.Equals(static_cast<const ContentParams&>(c.with)), c.general) << c.what;
    EXPECT_EQ(a.Equals(&c.with), c.typed) << c.what;
  }
  EXPECT_FALSE(a.Equals(static_cast<const PopupParams*>(nullptr)));
  // Records that compare equal must hash alike; these two differ in NavigationType and ForceShow,
  // which the hash leaves out.
  EXPECT_EQ(a.GetHashCode(), sameType.GetHashCode());
  ContentParams plain("Shop");
  EXPECT_FALSE(plain.Equals(ContentParams("Shop")));  // plain records are equal only to themselves
}

TEST(ContentParamsTest, AsyncRecordFromAPopupRecordDropsItsCallbacks) {
  PopupParams source("Shop", NavigationType::Stack, true);
  source.OpenCallback = [] {};
  source.CloseCallback = [](bool) {};
  AsyncPopupParams copy(source, 2);
  EXPECT_EQ(copy.ContentType, "Shop");
  EXPECT_EQ(copy.NavigationType, NavigationType::Stack);
  EXPECT_TRUE(copy.ForceShow);
  EXPECT_EQ(copy.WaitTimeInSeconds, 2);
  EXPECT_TRUE(copy.ShowLoadingOverlay);
  EXPECT_EQ(copy.LoadingOverlayContentType, "LoadingOverlay");
  EXPECT_FALSE(copy.OpenCallback);
  EXPECT_FALSE(copy.CloseCallback);
}

TEST(ContentParamsTest, DefaultsOfTheRecords) {
  AsyncPopupParams async("Shop");
  EXPECT_EQ(async.WaitTimeInSeconds, -1);
  EXPECT_TRUE(async.ShowLoadingOverlay);
  EXPECT_EQ(async.NavigationType, NavigationType::Queue);
  EXPECT_EQ(AsyncPopupParams("Shop", 3, false, "").LoadingOverlayContentType, "LoadingOverlay");
  EXPECT_EQ(AsyncPopupParams("Shop", 3, false, "Spinner").LoadingOverlayContentType, "Spinner");

  // The single argument is animationEnabled; the constructor itself fixes the close button flag to
  // false and the background flag to true.
  LoadingOverlayParams loading(false);
  EXPECT_EQ(loading.ContentType, CommonContentTypes::LoadingOverlay);
  EXPECT_FALSE(loading.IgnoreCloseButton);
  EXPECT_TRUE(loading.ShowBackgroundImage);
  EXPECT_FALSE(loading.AnimationEnabled);

  PanelParams panel("Shop");
  bool opened = false;
  panel.OpenCallback = [&] { opened = true; };
  // The callback captures `opened` by reference, so calling it through the copy still sets this
  // test's local variable.
  std::shared_ptr<PanelParams> copy = panel.CreateShallowCopy();
  EXPECT_EQ(copy->ContentType, "Shop");
  copy->OpenCallback();
  EXPECT_TRUE(opened);
}

}  // namespace
}  // namespace KelvoNavigation::Models
