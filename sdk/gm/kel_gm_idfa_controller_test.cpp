/*
 * Runs the authorization flow on a platform without the system prompt, with a counter on all three
 * events that must stay at zero. It checks that the callback runs once and is then forgotten, and
 * that a request is recorded although the status never moves.
 */
#include "sdk/gm/kel_gm_idfa_controller.h"

#include <gtest/gtest.h>

#include "sdk/gm/gm_test_support.h"

namespace KelvoGM {
namespace {

class KelGmIDFAControllerTest : public testing::GmTest {};

TEST_F(KelGmIDFAControllerTest, OutsideIOSTheFlowCompletesAtOnceAndRaisesNothing) {
  int events = 0;
  KelGmIDFAController::AuthorizationStatusChanged().Add([&](Models::IDFAAuthorizationStatus) { ++events; });
  KelGmIDFAController::IDFACustomUiAuthorizationInitiated().Add([&](bool, bool) { ++events; });
  KelGmIDFAController::IDFANativeUiAuthorizationInitiated().Add([&](bool, bool, int) { ++events; });
  int calls = 0;
  KelGmIDFAController::TryToInitiateAuthorization(false, true, [&] { ++calls; });
  EXPECT_EQ(calls, 1);
  // The first run emptied the stored callback, so this call must leave the count at 1.
  KelGmIDFAController::ExecuteCallback();
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(KelGmIDFAController::IsAuthorizationNeeded());
  EXPECT_TRUE(log_.Contains("Request Authorization is ONLY avaliable in iOS"));

  KelGmIDFAController::Initialize();
  KelGmIDFAController::TriggerRequestAuthorization(true, true);  // no custom UI: asks directly
  EXPECT_TRUE(KelGmIDFAController::IDFAAuthorizationRequested());
  EXPECT_EQ(KelGmIDFAController::IDFAAuthorizationStatus(), Models::IDFAAuthorizationStatus::NotNecessary);
  EXPECT_EQ(events, 0);
}

}  // namespace
}  // namespace KelvoGM
