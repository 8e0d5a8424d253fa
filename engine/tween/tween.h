#pragma once
// Tweens: animate one property of a target from its value at start to an end value over time.
//
// Rules that callers rely on:
//  - Tweens advance in the tween phase of the frame (after routines, before late updates), on
//    scaled time by default or on unscaled time (SetUpdate(true)), which also runs at time scale 0.
//  - A tween counts time from the frame after the one that created it, and reads its start value
//    when its delay has passed. A tween is finished in the first frame in which its delay plus
//    duration times loops have passed; then it applies the exact end value, runs OnComplete once
//    and OnKill, and is removed by itself.
//  - Tweens hold their targets by handle. When the target (or the object given to SetLink) is
//    destroyed, the tween ends quietly: no callback runs, nothing is written. A sequence ends the
//    same way when any tween inside it loses its target, since its callbacks usually speak of that
//    object.
//  - A tween inside a sequence is driven by the sequence only; kill or complete the sequence.
//  - Handles tell when their tween is gone (finished, killed, or its manager destroyed).

#include <cstdint>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/handle.h"
#include "engine/core/math.h"
#include "engine/core/world.h"
#include "engine/tween/ease.h"
#include "engine/tween/small_function.h"

namespace engine {

enum class LoopType : std::uint8_t {
  Restart,  // every loop runs from the start value again
  Yoyo,     // loops run forth and back alternately
};

enum class RotateMode : std::uint8_t {
  Fast,           // to the end Euler angles, each axis along its shortest way (350 -> 10 passes 0)
  FastBeyond360,  // turns by the literal difference of the angles, so 0 -> 720 makes two turns
  WorldAxisAdd,   // turns by the given angles about world axes, added to what else rotates it
  LocalAxisAdd,   // turns by the given angles about its own axes, added to what else rotates it
};

using TweenCallback = SmallFunction<void()>;

class TweenManager;

// A handle to one tween or sequence; copies refer to the same tween. Setters return the handle
// so they chain; every operation on a tween that is gone does nothing.
class Tween {
 public:
  Tween() = default;

  // True while the tween exists (playing, paused or waiting for its delay).
  bool IsActive() const;
  // True while it exists and is not paused.
  bool IsPlaying() const;
  // Seconds of its own time passed so far, delay included.
  double Elapsed() const;

  // Curve of every loop; overshoot only matters for back curves. Default out-quad (linear for
  // sequences).
  Tween& SetEase(Ease ease, float overshoot = kDefaultOvershoot);
  // Waits this many seconds before starting (reading the start value, OnStart).
  Tween& SetDelay(float seconds);
  // Runs `loops` times (-1: endlessly; endless tweens inside a sequence run once).
  Tween& SetLoops(int loops, LoopType type = LoopType::Restart);
  // true: runs on unscaled time and ignores the time scale; false (default): scaled time.
  Tween& SetUpdate(bool ignoreTimeScale);
  // Rounds every written value to whole numbers.
  Tween& SetSnapping(bool snap);
  // The end value given is added to the start value instead.
  Tween& SetRelative(bool relative = true);
  // Starts from `value` (written at once) instead of the value at start; the end stays.
  Tween& From(float value);
  Tween& From(Vector2 value);
  Tween& From(Vector3 value);
  Tween& From(Color value);
  // An identity for KillTweensOf besides the target (a pointer that is only compared).
  Tween& SetId(const void* id);
  // Also ends quietly when this object is destroyed (for callbacks that use it).
  Tween& SetLink(Handle<Object> object);

  Tween& OnStart(TweenCallback cb);         // once, when the delay has passed
  Tween& OnUpdate(TweenCallback cb);        // after each write of a new value
  Tween& OnStepComplete(TweenCallback cb);  // at the end of each loop
  Tween& OnComplete(TweenCallback cb);      // once, when the last loop ends or on Complete()
  Tween& OnKill(TweenCallback cb);          // once, when it is removed for any reason but a lost target

  // Stops and removes it; with complete, first applies the end value and runs OnComplete.
  void Kill(bool complete = false);
  // Jumps to the end now (endless loops: to the end of the current loop) and removes it.
  void Complete();
  void Pause();
  void Play();

  bool operator==(const Tween& o) const { return index_ == o.index_ && generation_ == o.generation_ && manager_ == o.manager_; }

 protected:
  friend class TweenManager;
  friend class Sequence;
  Tween(Handle<TweenManager> m, std::uint32_t index, std::uint32_t generation)
      : manager_(std::move(m)), index_(index), generation_(generation) {}
  TweenManager* Live() const;

  Handle<TweenManager> manager_;
  std::uint32_t index_ = 0;
  std::uint32_t generation_ = 0;
};

// A tween made of tweens placed on its own timeline. Tweens put into it must be new (not yet
// advanced, not in another sequence); their delays count inside the sequence.
class Sequence : public Tween {
 public:
  Sequence() = default;
  // Places t at the end of the timeline.
  Sequence& Append(Tween t);
  // Places t at the same start as the tween (or callback) placed last.
  Sequence& Join(Tween t);
  // Places t at `seconds` from the start of the timeline.
  Sequence& Insert(float seconds, Tween t);
  // Adds an empty stretch of `seconds` at the end.
  Sequence& AppendInterval(float seconds);
  // Shifts everything placed so far `seconds` later.
  Sequence& PrependInterval(float seconds);
  // Runs cb when the timeline reaches its current end.
  Sequence& AppendCallback(TweenCallback cb);
  // Runs cb when the timeline reaches `seconds`.
  Sequence& InsertCallback(float seconds, TweenCallback cb);
  // Length of one loop of the timeline in seconds.
  float Duration() const;

 private:
  friend class TweenManager;
  using Tween::Tween;
};

namespace detail {
// A tween's value in flight: up to four floats, or one double for whole numbers.
union TweenValue {
  float f[4];
  double d;
};
// Readers and writers hold the caller's getter or setter; ones of up to two pointers stay inline.
using TweenReader = SmallFunction<void(TweenValue&), 16>;
using TweenWriter = SmallFunction<void(const TweenValue&), 16>;
enum class CustomKind : std::uint8_t { Float, Int, Vector2, Vector3, Color, Vector2Axis, Alpha };
}  // namespace detail

// Defaults for a world's tween service.
struct TweenManagerDef {
  int initialCapacity = 256;  // tweens made room for up front; the pool grows in blocks beyond it
};

// The world's tweens: world.GetService<TweenManager>().
class TweenManager : public WorldService, public Object {
 public:
  explicit TweenManager(World& world, const TweenManagerDef& def = {});
  ~TweenManager() override;

  // ---- transforms (the target is the object; durations in seconds, positions in metres)
  Tween Move(GameObject& target, Vector3 end, float duration);
  Tween LocalMove(GameObject& target, Vector3 end, float duration);
  // One axis (0 x, 1 y, 2 z) of the world or local position; the other axes stay free.
  Tween MoveAxis(GameObject& target, int axis, float end, float duration);
  Tween LocalMoveAxis(GameObject& target, int axis, float end, float duration);
  Tween MoveX(GameObject& t, float end, float d) { return MoveAxis(t, 0, end, d); }
  Tween MoveY(GameObject& t, float end, float d) { return MoveAxis(t, 1, end, d); }
  Tween MoveZ(GameObject& t, float end, float d) { return MoveAxis(t, 2, end, d); }
  Tween LocalMoveX(GameObject& t, float end, float d) { return LocalMoveAxis(t, 0, end, d); }
  Tween LocalMoveY(GameObject& t, float end, float d) { return LocalMoveAxis(t, 1, end, d); }
  Tween LocalMoveZ(GameObject& t, float end, float d) { return LocalMoveAxis(t, 2, end, d); }
  // World or local rotation to Euler angles in degrees (or by them, for the *AxisAdd modes).
  Tween Rotate(GameObject& target, Vector3 endEuler, float duration, RotateMode mode = RotateMode::Fast);
  Tween LocalRotate(GameObject& target, Vector3 endEuler, float duration, RotateMode mode = RotateMode::Fast);
  // Turns by `byEuler` degrees, adding to whatever else rotates the object at the same time.
  Tween BlendableRotateBy(GameObject& t, Vector3 byEuler, float d) { return Rotate(t, byEuler, d, RotateMode::WorldAxisAdd); }
  Tween BlendableLocalRotateBy(GameObject& t, Vector3 byEuler, float d) {
    return LocalRotate(t, byEuler, d, RotateMode::LocalAxisAdd);
  }
  // Local scale.
  Tween Scale(GameObject& target, Vector3 end, float duration);
  Tween Scale(GameObject& target, float end, float duration) { return Scale(target, Vector3(end, end, end), duration); }
  // Moves to `end` along `numJumps` arcs that rise `jumpPower` metres above the straight line.
  Tween Jump(GameObject& target, Vector3 end, float jumpPower, int numJumps, float duration);
  Tween LocalJump(GameObject& target, Vector3 end, float jumpPower, int numJumps, float duration);
  // Moves the world position from where it is through `points` along straight segments at an
  // even speed. `resolution` (samples per segment) only shapes curved paths and is kept for them.
  Tween Path(GameObject& target, const std::vector<Vector3>& points, float duration, int resolution = 10);

  // ---- any property through a getter and a setter. `target` may be empty (then it never
  // counts as gone); it is also the identity KillTweensOf matches. The getter is read when the
  // tween starts (and before each write for the axis and alpha kinds).
  template <class Get, class Set>
  Tween ToFloat(Handle<Object> target, Get get, Set set, float end, float duration) {
    detail::TweenValue e{};
    e.f[0] = end;
    return Custom(detail::CustomKind::Float, std::move(target),
                  [g = std::move(get)](detail::TweenValue& v) mutable { v.f[0] = static_cast<float>(g()); },
                  [s = std::move(set)](const detail::TweenValue& v) mutable { s(v.f[0]); }, e, duration);
  }
  // Whole numbers: the written value is the running value rounded to the nearest integer.
  template <class Get, class Set>
  Tween ToInt(Handle<Object> target, Get get, Set set, int end, float duration) {
    detail::TweenValue e{};
    e.d = end;
    return Custom(detail::CustomKind::Int, std::move(target),
                  [g = std::move(get)](detail::TweenValue& v) mutable { v.d = static_cast<double>(g()); },
                  [s = std::move(set)](const detail::TweenValue& v) mutable { s(RoundInt(v.d)); }, e, duration);
  }
  template <class Get, class Set>
  Tween ToVector2(Handle<Object> target, Get get, Set set, Vector2 end, float duration) {
    return Custom(detail::CustomKind::Vector2, std::move(target), Vector2Reader(std::move(get)),
                  Vector2Writer(std::move(set)), Pack(end.x, end.y, 0, 0), duration);
  }
  // One axis (0 x, 1 y) of a Vector2 property, such as a UI rectangle's anchored position.
  template <class Get, class Set>
  Tween ToVector2Axis(Handle<Object> target, Get get, Set set, int axis, float end, float duration) {
    return Custom(detail::CustomKind::Vector2Axis, std::move(target), Vector2Reader(std::move(get)),
                  Vector2Writer(std::move(set)), Pack(end, 0, 0, 0), duration, axis);
  }
  template <class Get, class Set>
  Tween ToVector3(Handle<Object> target, Get get, Set set, Vector3 end, float duration) {
    return Custom(detail::CustomKind::Vector3, std::move(target),
                  [g = std::move(get)](detail::TweenValue& v) mutable {
                    Vector3 c = g();
                    v.f[0] = c.x, v.f[1] = c.y, v.f[2] = c.z;
                  },
                  [s = std::move(set)](const detail::TweenValue& v) mutable { s(Vector3(v.f[0], v.f[1], v.f[2])); },
                  Pack(end.x, end.y, end.z, 0), duration);
  }
  template <class Get, class Set>
  Tween ToColor(Handle<Object> target, Get get, Set set, Color end, float duration) {
    return Custom(detail::CustomKind::Color, std::move(target), ColorReader(std::move(get)),
                  ColorWriter(std::move(set)), Pack(end.r, end.g, end.b, end.a), duration);
  }
  // Only the alpha of a colour property; red, green and blue stay free.
  template <class Get, class Set>
  Tween ToAlpha(Handle<Object> target, Get get, Set set, float endAlpha, float duration) {
    return Custom(detail::CustomKind::Alpha, std::move(target), ColorReader(std::move(get)),
                  ColorWriter(std::move(set)), Pack(endAlpha, 0, 0, 0), duration, 3);
  }

  // ---- timers and sequences
  // Runs cb after `seconds` (a tween of that duration whose OnComplete is cb).
  Tween DelayedCall(float seconds, TweenCallback cb, bool ignoreTimeScale = false);
  // An empty sequence, playing from the next frame.
  Sequence CreateSequence();

  // ---- control
  // Kills every tween whose target or id is `targetOrId`; returns how many.
  int KillTweensOf(const void* targetOrId, bool complete = false);
  int KillTweensOf(const Object* target, bool complete = false) {
    return KillTweensOf(static_cast<const void*>(target), complete);
  }
  int KillTweensOf(const Transform& t, bool complete = false) {
    return KillTweensOf(static_cast<const Object*>(&t.gameObject()), complete);
  }
  // Kills every tween.
  int KillAll(bool complete = false);
  // Tweens alive, counting those inside sequences.
  std::size_t activeCount() const;
  // Advances every tween by this frame's time; the world calls it in its tween phase.
  void Update();

  struct Impl;

 private:
  friend class Tween;
  friend class Sequence;
  Tween Wrap(std::uint32_t index);
  Tween Custom(detail::CustomKind kind, Handle<Object> target, detail::TweenReader read, detail::TweenWriter write,
               detail::TweenValue end, float duration, int axis = 0);
  static int RoundInt(double v);
  static detail::TweenValue Pack(float a, float b, float c, float d) {
    detail::TweenValue v{};
    v.f[0] = a, v.f[1] = b, v.f[2] = c, v.f[3] = d;
    return v;
  }
  template <class Get>
  static detail::TweenReader Vector2Reader(Get g) {
    return [g = std::move(g)](detail::TweenValue& v) mutable {
      Vector2 c = g();
      v.f[0] = c.x, v.f[1] = c.y;
    };
  }
  template <class Set>
  static detail::TweenWriter Vector2Writer(Set s) {
    return [s = std::move(s)](const detail::TweenValue& v) mutable { s(Vector2(v.f[0], v.f[1])); };
  }
  template <class Get>
  static detail::TweenReader ColorReader(Get g) {
    return [g = std::move(g)](detail::TweenValue& v) mutable {
      Color c = g();
      v.f[0] = c.r, v.f[1] = c.g, v.f[2] = c.b, v.f[3] = c.a;
    };
  }
  template <class Set>
  static detail::TweenWriter ColorWriter(Set s) {
    return [s = std::move(s)](const detail::TweenValue& v) mutable { s(Color(v.f[0], v.f[1], v.f[2], v.f[3])); };
  }
  World& world_;
  Impl* impl_;
  EventToken tweenHook_ = 0;
};

}  // namespace engine
