/*
 * Advances a place between 0 and 1 along a spline and writes the matching pose to the object's
 * transform. Update, the position setters, a change of spline and a restart after the end all go
 * through ApplyPose, which writes the pose or leaves it pending for OnEnable. State decides only
 * whether Update advances, so a halted follower can still be moved by its setters.
 */
#include "engine/spline/spline_follower.h"

#include "engine/core/game_object.h"
#include "engine/core/world.h"

namespace engine {

namespace {
// Compared with the remaining length in metres, not with the fraction, so the snap distance is the
// same on short and long roads.
constexpr double kArrivalToleranceMetres = 1e-4;
}  // namespace

SplineFollower::SplineFollower(const SplineFollowerDef& def, Spline* spline)
    : spline_(spline),
      speed_(def.speed),
      relative_(mathf::Clamp01(def.startRelativePosition)),
      startRelative_(mathf::Clamp01(def.startRelativePosition)),
      playOnStart_(def.playOnStart) {}

void SplineFollower::Play() {
  if (state_ == State::kPlaying) return;
  if (endReached_) {
    endReached_ = false;
    relative_ = startRelative_;
    ApplyPose();
  }
  state_ = State::kPlaying;
}

void SplineFollower::Stop() { state_ = State::kStopped; }

void SplineFollower::Pause() {
  if (state_ == State::kPlaying) state_ = State::kPaused;
}

float SplineFollower::relativePosition() const { return static_cast<float>(relative_); }

void SplineFollower::SetRelativePosition(float relative) {
  relative_ = mathf::Clamp01(relative);
  if (relative_ < 1.0) endReached_ = false;
  ApplyPose();
}

float SplineFollower::distance() const {
  Spline* s = spline();
  return s ? static_cast<float>(relative_ * s->length()) : 0.0f;
}

void SplineFollower::SetDistance(float metres) {
  Spline* s = spline();
  float len = s ? s->length() : 0.0f;
  SetRelativePosition(len > 0.0f ? metres / len : 0.0f);
}

void SplineFollower::SetSpline(Spline* spline) {
  spline_ = Handle<Spline>(spline);
  relative_ = startRelative_;
  endReached_ = false;
  ApplyPose();
}

void SplineFollower::OnEnable() {
  if (posePending_) ApplyPose();
}

void SplineFollower::Start() {
  if (playOnStart_ && state_ == State::kStopped && !endReached_) state_ = State::kPlaying;
}

void SplineFollower::Update() {
  if (state_ != State::kPlaying) return;
  Spline* s = spline();
  if (!s) return;
  const float len = s->length();
  // With speed 10 and a frame of 0.02 s the step is 0.2 m; on a 10 m spline that adds 0.02, so the
  // run takes 50 frames.
  const double step = static_cast<double>(speed_) * world().time().deltaTime;
  bool arrived = false;
  if (len > 0.0f) {
    relative_ += step / len;
  } else if (speed_ > 0.0f) {
    relative_ = 1.0;  // a path without length is over as soon as it is driven
  }
  // Frame times such as 0.02 s are not exact in binary: a run of speed x time = length must
  // arrive in that frame, not one frame late for want of a rounding error.
  if (len > 0.0f && (1.0 - relative_) * len < kArrivalToleranceMetres) relative_ = 1.0;
  if (relative_ >= 1.0) {
    relative_ = 1.0;
    // Running backwards clamps at 0 without an arrival and stays playing, so a later positive
    // speed drives off again.
    arrived = speed_ > 0.0f;
  } else if (relative_ < 0.0) {
    relative_ = 0.0;
  }
  ApplyPose();
  // The flag and state change before the event, so a handler that calls Play or SetSpline is not
  // overwritten afterwards.
  if (arrived && !endReached_) {
    endReached_ = true;
    state_ = State::kStopped;
    onEndReached.Raise();
  }
}

void SplineFollower::ApplyPose() {
  Spline* s = spline();
  if (!s || !isActiveAndEnabled()) {
    // Without a spline an earlier request stays pending instead of being dropped.
    posePending_ = s != nullptr || posePending_;
    return;
  }
  posePending_ = false;
  Vector3 point;
  Quaternion rotation;
  s->GetPoseAtDistance(static_cast<float>(relative_) * s->length(), point, rotation);
  Transform& t = transform();
  t.SetPosition(point);
  t.SetRotation(rotation);
}

}  // namespace engine
