/*
 * Eases a spline follower's speed toward a brake or cruise target each frame and shows the result
 * in km/h. Start hooks Restart to the button and to the follower's end event, and OnDestroy
 * unhooks both with the tokens saved there. With no follower, Update and Restart return at once.
 */
#include "app/varnhold/demo.h"

#include <cmath>
#include <cstdio>

#include "engine/platform/input.h"
#include "engine/ui/event_system.h"
#include "sdk/gm/kel_gm_controller.h"

namespace varnhold {

using namespace engine;

void DemoDriver::Start() {
  if (_restartButton) restartToken_ = _restartButton->onClick.Add([this] { Restart(); });
  if (_follower) {
    _follower->SetSpeed(_cruiseSpeed * 0.5f);
    endToken_ = _follower->onEndReached.Add([this] {
      // Laps count only here, so a restart from the button leaves the number unchanged.
      ++laps_;
      Restart();
    });
  }
}

void DemoDriver::OnDestroy() {
  if (_restartButton) _restartButton->onClick.Remove(restartToken_);
  if (_follower) _follower->onEndReached.Remove(endToken_);
}

void DemoDriver::Restart() {
  if (!_follower) return;
  _follower->SetRelativePosition(0);
  _follower->SetSpeed(_cruiseSpeed * 0.5f);
  _follower->Play();
}

void DemoDriver::Update() {
  if (!_follower) return;
  if (_autoplay) {
    // Brake for one second out of every four.
    braking_ = std::fmod(world().time().time, 4.0) >= 3.0;
  } else {
    braking_ = world().GetService<EventSystem>().IsPressed(0) || Input::GetKey(KeyCode::Space);
    // Finger 0 was read above; fingers 1 to 10 are asked only until one is found pressed.
    for (int finger = 1; finger < 11 && !braking_; ++finger) braking_ = world().GetService<EventSystem>().IsPressed(finger);
  }
  float target = braking_ ? _brakeSpeed : _cruiseSpeed;
  // Braking doubles the rate: with the defaults, 14 to 4 m/s takes about 0.83 s at 12 m/s per
  // second, and regaining it about 1.67 s at 6.
  float step = _acceleration * (braking_ ? 2.0f : 1.0f) * world().time().deltaTime;
  _follower->SetSpeed(mathf::MoveTowards(_follower->speed(), target, step));
  if (_speedText) {
    char buf[96];
    // For example, 14 m/s times 3.6 is 50.4, shown as 50.
    std::snprintf(buf, sizeof buf, "%s<b>%d</b> km/h", braking_ ? "<color=#FF5A3C>BRAKE</color>  " : "",
                  static_cast<int>(std::lround(_follower->speed() * 3.6f)));
    _speedText->text = buf;
  }
}

void RegisterDemoComponents(ComponentRegistry& r) {
  KelvoGM::RegisterGmComponents(r);  // the demo scene boots the backend client
  r.Register<DemoDriver>("DemoDriver")
      .Field("_follower", &DemoDriver::_follower)
      .Field("_speedText", &DemoDriver::_speedText)
      .Field("_restartButton", &DemoDriver::_restartButton)
      .Field("_cruiseSpeed", &DemoDriver::_cruiseSpeed, 14.0f)
      .Field("_brakeSpeed", &DemoDriver::_brakeSpeed, 4.0f)
      .Field("_acceleration", &DemoDriver::_acceleration, 6.0f)
      .Field("_autoplay", &DemoDriver::_autoplay, false);
}

}  // namespace varnhold
