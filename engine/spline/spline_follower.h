#pragma once
// Carries its object along a Spline at a speed in metres per second.
//
// Each frame update moves the follower by speed x scaled delta time along the arc and sets the
// object's world position and rotation (forward along the tangent, up from the path). Its place is
// kept as a relative position, so a spline that is moved or rescaled keeps it on the same spot of
// the road. A disabled follower does not move; places asked for meanwhile apply when it is enabled
// again. Stop and
// Pause both halt it where it is: an end sequence stops a vehicle at the site, so stopping must
// never snap it back to the start. Play resumes from the current place, or starts a new run from
// the start place when the previous run reached the end. Assigning a spline always starts at the
// start place (a pooled car handed a crossing drives it from the beginning).

#include <cstdint>

#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/handle.h"
#include "engine/spline/spline.h"

namespace engine {

struct SplineFollowerDef {
  float speed = 10.0f;                // metres per second along the arc; negative runs backwards
  bool playOnStart = true;            // starts moving in its first frame without a Play call
  float startRelativePosition = 0.0f; // the start place of every run, 0..1
};

class SplineFollower : public Component {
 public:
  enum class State : std::uint8_t { kStopped, kPlaying, kPaused };

  explicit SplineFollower(const SplineFollowerDef& def = {}, Spline* spline = nullptr);

  // Starts or resumes moving; after the end was reached, begins again from the start.
  void Play();
  // Halts where it is; Play resumes from here.
  void Stop();
  // Halts where it is; Play resumes from here.
  void Pause();
  State state() const { return state_; }
  bool isPlaying() const { return state_ == State::kPlaying; }

  // Speed along the arc in metres per second; may change while running.
  float speed() const { return speed_; }
  void SetSpeed(float metresPerSecond) { speed_ = metresPerSecond; }

  // Place on the spline: 0 at the start, 1 at the end.
  float relativePosition() const;
  // Moves to a relative place (clamped to 0..1) at once; leaving the end allows a new end event.
  void SetRelativePosition(float relative);
  // Distance from the beginning of the spline, in metres (0 without a spline).
  float distance() const;
  // Moves to `metres` from the start (clamped), like SetRelativePosition.
  void SetDistance(float metres);

  // The spline followed, or nullptr when none is set or it no longer exists.
  Spline* spline() const { return spline_.get(); }
  // Follows `spline` from its start (nullptr: follow nothing). The end event may fire again.
  void SetSpline(Spline* spline);

  // Whether it starts moving in its first frame without a Play call.
  void SetPlayOnStart(bool play) { playOnStart_ = play; }
  // The start place of every run, 0..1 (clamped).
  void SetStartRelativePosition(float relative) { startRelative_ = relative < 0 ? 0 : (relative > 1 ? 1 : relative); }

  // True from arriving at the end until a restart, a new spline or a move away from the end.
  bool endReached() const { return endReached_; }

  // Raised once when the follower arrives at the end of its spline.
  Event<> onEndReached;

 protected:
  void OnEnable() override;
  void Start() override;
  void Update() override;

 private:
  void ApplyPose();

  Handle<Spline> spline_;
  float speed_;
  double relative_;     // 0..1; double so long roads at low speed still advance every frame
  float startRelative_;
  bool playOnStart_;
  bool endReached_ = false;
  bool posePending_ = true;
  State state_ = State::kStopped;
};

}  // namespace engine
