#pragma once
// The template views every game ships: the tracking-authorisation overlay shown before the
// system's prompt, a consent overlay with clickable links, loading, no-internet and ads-not-ready
// overlays and the update-required popup.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/event.h"
#include "engine/tween/tween.h"
#include "engine/ui/button.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "sdk/gm/kel_gm_idfa_controller.h"
#include "sdk/gm/remote_settings.h"
#include "sdk/navigation/overlay_view.h"
#include "sdk/navigation/popup_view.h"
#include "sdk/navigation/templates/common_ui_controller.h"
#include "sdk/support/log/kel_log.h"

namespace Game::KelvoTemplates::UI::Common::Scripts::Views {

class IDFAAuthorizationOverlay : public KelvoNavigation::Models::OverlayView {
 public:
  static constexpr const char* _totalShowCountKey = "attOverlayTotalShowCountKey";
  static constexpr const char* HeaderRemoteKey = "idfaAuthorizationHeader";
  static constexpr const char* DescriptionRemoteKey = "idfaAuthorizationDesc";
  static constexpr const char* DefaultHeader =
      "<b><color=#02CE55>Allow now</color></b>, so you will not be distracted by random ads later!";
  static constexpr const char* DefaultDescription = "97% of users want to see tailored ads.";
  static constexpr float GlowSeconds = 0.6f;

  void Close() override;
  void AllowClicked();
  void LaterClicked();
  void OnAuthorizationStatusChanged(KelvoGM::Models::IDFAAuthorizationStatus status);
  // Reports the decision ("Allow" or "Later") once the backend client is initialised.
  void ReportDecision(const std::string& decision);
  // Switches both decision buttons on or off.
  void ToggleDecisionButtonSet(bool isEnabled);

  // The stored number of openings (key-value store).
  static int _totalShowCount();
  static void _setTotalShowCount(int value);

  engine::Handle<engine::Text> _headerText;
  engine::Handle<engine::Text> _descriptionText;
  engine::Handle<engine::Button> _laterButton;
  engine::Handle<engine::Button> _allowButton;
  engine::Handle<engine::Image> _glowImage;

 protected:
  void Awake() override;
  void Open(std::shared_ptr<KelvoNavigation::Models::OverlayParams> p) override;

 private:
  void RestoreGlow();

  std::unique_ptr<KelvoGM::RemoteSettings::RemoteString> _headerString;
  std::unique_ptr<KelvoGM::RemoteSettings::RemoteString> _descriptionString;
  std::shared_ptr<Models::IDFAAuthorizationOverlayParams> _params;
  engine::Tween _glowTween;
  engine::Color _initialGlowColor;
  engine::ScopedConnection _statusLink;
  engine::ScopedConnection _laterLink;
  engine::ScopedConnection _allowLink;
  KelvoLog::KelLog Log{"IDFAAuthorizationOverlay", KelvoLog::DebugLevels::Debug};
};

// Opens the address of the link under a click in _linkText.
class ConsentOverlay : public KelvoNavigation::Models::OverlayView, public engine::IPointerClickHandler {
 public:
  engine::Handle<engine::Text> _linkText;
  engine::Handle<engine::Button> _okButton;

  void OnOkButtonClicked() {}
  void OnPointerClick(engine::PointerEventData& e) override;

  // How links are found and opened; by default the renderer's layout and the desktop's opener.
  std::function<std::optional<std::string>(const engine::Text&, engine::Vector2)> FindLink;
  std::function<bool(const std::string&)> OpenUrl;

 protected:
  void Awake() override;

 private:
  engine::ScopedConnection _okLink;
};

class LoadingOverlay : public KelvoNavigation::Models::OverlayView {
 public:
  void Close() override { OverlayView::Close(); }

 protected:
  void Open(std::shared_ptr<KelvoNavigation::Models::OverlayParams> p) override { OverlayView::Open(std::move(p)); }
};

// Closes itself when the connection returns.
class NoInternetOverlay : public KelvoNavigation::Models::OverlayView {
 public:
  void Close() override;
  void OnInternetStatusChanged(bool hasConnection);

 protected:
  void Open(std::shared_ptr<KelvoNavigation::Models::OverlayParams> p) override;

 private:
  engine::ScopedConnection _statusLink;
};

// Its OK button opens the store page.
class UpdateRequiredPopup : public KelvoNavigation::Models::PopupView {
 public:
  engine::Handle<engine::Button> _okButton;
  void OnOkButtonClicked();

 protected:
  void Awake() override;

 private:
  engine::ScopedConnection _okLink;
};

}  // namespace Game::KelvoTemplates::UI::Common::Scripts::Views

namespace Game::KelvoTemplates::UI::Ad::Scripts::Views {

class AdsNotReadyOverlay : public KelvoNavigation::Models::OverlayView {
 public:
  void Close() override { OverlayView::Close(); }

 protected:
  void Open(std::shared_ptr<KelvoNavigation::Models::OverlayParams> p) override { OverlayView::Open(std::move(p)); }
};

}  // namespace Game::KelvoTemplates::UI::Ad::Scripts::Views

namespace Game::KelvoTemplates {

// A button that shrinks while pressed and clicks only when released over itself.
class KelButton : public engine::Button {
 public:
  static constexpr float PressedScale = 0.9f;
  static constexpr float ScaleSeconds = 0.2f;

  bool isTargeted = false;
  bool isPressed = false;

  void OnPointerDown(engine::PointerEventData& e) override;
  void OnPointerUp(engine::PointerEventData& e) override;
  void OnPointerEnter(engine::PointerEventData& e) override;
  void OnPointerExit(engine::PointerEventData& e) override;
  void OnPointerClick(engine::PointerEventData& e) override;
  // Clears the pressed state and grows back.
  void ExitButtonInteraction();
};

}  // namespace Game::KelvoTemplates
