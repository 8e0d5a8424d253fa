#include "engine/tween/tween.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "engine/core/log.h"

namespace engine {

namespace {

using detail::TweenValue;

// Frame times add up in doubles; an end this close counts as reached, as with routine waits.
constexpr double kTimeEpsilon = 1e-6;
constexpr std::uint32_t kNone = 0xffffffffu;
constexpr std::uint32_t kBlockShift = 8;
constexpr std::uint32_t kBlockSize = 1u << kBlockShift;

enum class Kind : std::uint8_t {
  Empty,  // delayed calls and intervals
  Callback,  // a point on a sequence's timeline
  Sequence,
  Float, Int, Vector2, Vector3, Color, Vector2Axis, Alpha,
  // From here on the target is a scene object.
  Position, LocalPosition, PositionAxis, LocalPositionAxis, Scale,
  Rotation, LocalRotation, Jump, LocalJump, Path,
};

enum class State : std::uint8_t { Free, Alive, Dead };

enum Flag : std::uint16_t {
  kStarted = 1 << 0,
  kCompleted = 1 << 1,
  kPaused = 1 << 2,
  kUnscaled = 1 << 3,
  kSnap = 1 << 4,
  kRelative = 1 << 5,
  kHasFrom = 1 << 6,
  kHasTarget = 1 << 7,
  kHasLink = 1 << 8,
  kTouched = 1 << 9,  // a sequence has moved it at least once
};

// What every frame touches. The fast path reads only the first two cache lines: the fields up
// to and including `write`.
struct alignas(64) Hot {
  double position = 0;  // seconds since it began, delay included
  // A frame that ends below this position stays inside the running loop and before the end, so
  // it needs neither test (see SetFastLimit). Minus infinity off the fast path.
  double fastLimit = -std::numeric_limits<double>::infinity();
  double invDuration = 0;  // 1 / duration, so both ways through a frame compute the same time
  // The running loop's fraction at time in loops t is loopOffset + loopSign * t (fast path only):
  // t - loop going forth, loop + 1 - t going back. A loop going back is odd, so t >= 1, and then
  // both loop + 1 - t and the full way's 1 - (t - loop) are exact: the same number.
  double loopSign = 1;
  double loopOffset = 0;
  float delay = 0;
  float overshoot = kDefaultOvershoot;
  TweenValue start{};
  TweenValue change{};  // holds the end value until the start value is read
  const detail::Life* life = nullptr;  // the target's life record (the cold handle keeps it)
  Kind kind = Kind::Empty;
  Ease ease = kDefaultEase;
  std::uint8_t clock = 0;  // which frame time it runs on: 0 scaled, 1 unscaled (kUnscaled)
  std::uint16_t flags = 0;
  detail::TweenWriter write;
  // While on the fast path: its end (endPosition) and the end of the running loop, for the frames
  // at or past fastLimit. Off the fast path stopPosition is minus infinity.
  double stopPosition = -std::numeric_limits<double>::infinity();
  double loopEnd = 0;      // the running loop + 1, as a time in loops
  double endPosition = 0;  // delay + duration * loops; infinite when endless
  float duration = 0;
  std::int32_t loops = 1;
  std::int32_t completedLoops = 0;
  std::uint32_t createdFrame = 0;  // low bits of the frame count; only compared for equality
  std::uint32_t generation = 1;
  std::uint32_t parent = kNone;  // the sequence that drives it
  State state = State::Free;
  LoopType loopType = LoopType::Restart;
  RotateMode rotateMode = RotateMode::Fast;
  std::uint8_t axis = 0;
  std::uint8_t callbacks = 0;  // which callbacks are set, so frames need not look at the cold part
};

struct Child {
  double time;  // start on the sequence's timeline, seconds
  std::uint32_t index;
};

// What only some kinds or rare moments need.
struct Cold {
  Handle<Object> target;
  const void* key = nullptr;
  const void* id = nullptr;
  Handle<Object> link;
  detail::TweenReader read;
  TweenCallback onStart, onUpdate, onStepComplete, onComplete, onKill;
  float jumpPower = 0;
  int numJumps = 1;
  std::vector<Vector3> points;  // a path's corners, its start first
  std::vector<float> lengths;   // distance from the start to each corner
  std::vector<Child> children;  // a sequence's tweens, by start time
  double lastPlaced = 0;        // start of what a sequence placed last (for Join)
  int shownLoop = 0;            // a sequence's loop and time last shown to its children
  double shownLocal = -1;
  int blendLoop = 0;            // the loop and fraction an additive rotation reached
  double blendFraction = 0;
};

bool Has(const Hot& h, std::uint16_t f) { return (h.flags & f) != 0; }

std::uint8_t CallbackBit(TweenCallback Cold::*which) {
  if (which == &Cold::onStart) return 1;
  if (which == &Cold::onUpdate) return 2;
  if (which == &Cold::onStepComplete) return 4;
  if (which == &Cold::onComplete) return 8;
  return 16;
}

int ComponentCount(Kind k) {
  switch (k) {
    case Kind::Float: case Kind::Vector2Axis: case Kind::Alpha: case Kind::PositionAxis: case Kind::LocalPositionAxis:
      return 1;
    case Kind::Vector2: return 2;
    case Kind::Color: return 4;
    default: return 3;
  }
}

Vector3 AsVector3(const TweenValue& v) { return {v.f[0], v.f[1], v.f[2]}; }
void Store(TweenValue& v, Vector3 p) { v.f[0] = p.x, v.f[1] = p.y, v.f[2] = p.z; }

void LeaveFastPath(Hot& h) {
  h.stopPosition = -std::numeric_limits<double>::infinity();
  h.fastLimit = -std::numeric_limits<double>::infinity();
}

// Time in loops at `pos` of a tween past its delay; every way through a frame computes it so.
double LoopTime(const Hot& h, double pos) { return (pos - h.delay) * h.invDuration; }

// A bound at or below `guess` under which every position passes `ok` (which only turns from true
// to false as the position grows), or minus infinity when none is found near it.
template <class Ok>
double BoundBelow(double guess, Ok ok) {
  double step = 0;
  for (int k = 0; k < 64; ++k) {
    if (ok(guess)) return guess;
    step = step > 0 ? step * 2 : std::max(std::abs(guess), 1.0) * std::numeric_limits<double>::epsilon();
    guess -= step;
  }
  return -std::numeric_limits<double>::infinity();
}

// Sets fastLimit for the running loop: frames below it would pass both the end test and the loop
// test, so they skip straight to the write. Both tests only turn false as the position grows, so
// checking them at the limit covers every position under it.
void SetFastLimit(Hot& h) {
  double limit = BoundBelow(h.delay + h.loopEnd * static_cast<double>(h.duration),
                            [&h](double pos) { return LoopTime(h, pos) < h.loopEnd; });
  if (h.stopPosition < std::numeric_limits<double>::infinity())
    limit = std::min(limit, BoundBelow(h.stopPosition - kTimeEpsilon,
                                       [&h](double pos) { return pos + kTimeEpsilon < h.stopPosition; }));
  h.fastLimit = limit;
}

// Sets up the fast path for loop `whole` (a whole number of loops).
void EnterLoop(Hot& h, double whole) {
  const bool back = h.loopType == LoopType::Yoyo && (static_cast<int>(whole) & 1);
  h.loopSign = back ? -1.0 : 1.0;
  h.loopOffset = back ? whole + 1.0 : -whole;
  h.loopEnd = whole + 1.0;
}

// Recomputes what the per-frame fast path depends on; call after anything that changes it.
//
// The fast path is for a running value tween with nothing to call, check or round. It is set up
// for the loop the tween is in; a frame that would leave that loop (or reach the end) takes the
// full way. Within one loop a full frame would only set completedLoops to that loop, which it
// already is (checked here), so fast frames need not write it.
void Refresh(Hot& h) {
  const double loops = h.loops < 0 ? std::numeric_limits<double>::infinity() : static_cast<double>(h.loops);
  h.endPosition = h.loops < 0 ? loops : h.delay + static_cast<double>(h.duration) * loops;
  LeaveFastPath(h);
  const std::uint16_t kSlow = (h.life ? 0 : kHasTarget) | kHasLink | kSnap | kPaused | kCompleted;
  const bool fast = h.state == State::Alive && h.parent == kNone && h.kind >= Kind::Float &&
                    h.kind <= Kind::Color && h.kind != Kind::Int && !(h.flags & kSlow) && Has(h, kStarted) &&
                    h.callbacks == 0 && h.invDuration > 0.0;
  if (!fast) return;
  // Only past the delay, so later frames need not clamp their time at the start.
  if (h.position < h.delay) return;
  // The same loop a full frame would find at this position.
  const double whole = std::floor(LoopTime(h, h.position));
  if (!(whole <= 2.0e9) || static_cast<int>(whole) != h.completedLoops) return;
  EnterLoop(h, whole);
  h.stopPosition = h.endPosition;
  SetFastLimit(h);
}

}  // namespace

struct TweenManager::Impl {
  World& world;
  std::vector<std::unique_ptr<Hot[]>> hotBlocks;
  std::vector<std::unique_ptr<Cold[]>> coldBlocks;
  std::uint32_t slotCount = 0;
  std::vector<std::uint32_t> freeSlots;
  struct Entry {
    Hot* hot;  // blocks never move, so this stays valid while the tween lives
    std::uint32_t index;
  };
  std::vector<Entry> active;  // top-level tweens in creation order
  // Made during the update pass; they join `active` after it (they only count from the next
  // frame), so the pass walks a list that never moves.
  std::vector<Entry> pending;
  std::size_t aliveCount = 0;
  double lastTime = 0;
  double lastUnscaledTime = 0;
  bool updating = false;
  bool listDirty = false;  // something in `active` ended or moved into a sequence
  std::vector<std::uint32_t> releaseLater;  // freed after the update pass that killed them

  explicit Impl(World& w) : world(w), lastTime(w.time().time), lastUnscaledTime(w.time().unscaledTime) {}

  Hot& hot(std::uint32_t i) { return hotBlocks[i >> kBlockShift][i & (kBlockSize - 1)]; }
  Cold& cold(std::uint32_t i) { return coldBlocks[i >> kBlockShift][i & (kBlockSize - 1)]; }
  void Enlist(std::uint32_t i) { (updating ? pending : active).push_back(Entry{&hot(i), i}); }

  void Grow() {
    hotBlocks.push_back(std::make_unique<Hot[]>(kBlockSize));
    coldBlocks.push_back(std::make_unique<Cold[]>(kBlockSize));
    std::uint32_t first = slotCount;
    slotCount += kBlockSize;
    for (std::uint32_t i = slotCount; i-- > first;) freeSlots.push_back(i);
  }

  std::uint32_t Allocate(Kind kind, float duration) {
    if (freeSlots.empty()) Grow();
    std::uint32_t i = freeSlots.back();
    freeSlots.pop_back();
    Hot& h = hot(i);
    std::uint32_t generation = h.generation;
    h = Hot{};
    h.generation = generation;
    h.kind = kind;
    h.state = State::Alive;
    h.duration = std::isfinite(duration) ? std::max(0.0f, duration) : 0.0f;
    h.invDuration = h.duration > 0.0f ? 1.0 / h.duration : 0.0;
    h.createdFrame = static_cast<std::uint32_t>(world.time().frameCount);
    if (kind == Kind::Sequence) h.ease = Ease::Linear;
    Refresh(h);
    ++aliveCount;
    return i;
  }

  void Release(std::uint32_t i) {
    Hot& h = hot(i);
    Cold& c = cold(i);
    h.write.Reset();
    ++h.generation;
    h.state = State::Free;
    LeaveFastPath(h);
    h.life = nullptr;
    c = Cold{};
    freeSlots.push_back(i);
  }

  bool TargetGone(std::uint32_t i) {
    const Hot& h = hot(i);
    if (!(h.flags & (kHasTarget | kHasLink))) return false;
    const Cold& c = cold(i);
    return (Has(h, kHasTarget) && !c.target) || (Has(h, kHasLink) && !c.link);
  }

  // Calls one callback; it may kill, complete or re-configure its own tween.
  void Call(std::uint32_t i, TweenCallback Cold::*which) {
    if (!(hot(i).callbacks & CallbackBit(which))) return;
    TweenCallback& slot = cold(i).*which;
    if (!slot) return;
    TweenCallback cb = std::move(slot);
    cb();
    // The slot is only reused after the update pass, so it is still ours here.
    TweenCallback& after = cold(i).*which;
    if (!after) after = std::move(cb);
  }

  bool Alive(std::uint32_t i) { return hot(i).state == State::Alive; }

  // Ends a tween: marks it and everything inside it dead; OnKill runs unless it ends quietly.
  void Finish(std::uint32_t i, bool quiet) {
    Hot& h = hot(i);
    if (h.state != State::Alive) return;
    h.state = State::Dead;
    LeaveFastPath(h);
    --aliveCount;
    listDirty = true;
    if (h.kind == Kind::Sequence)
      for (const Child& ch : cold(i).children) Finish(ch.index, true);
    if (!quiet && !TargetGone(i)) Call(i, &Cold::onKill);
  }

  std::uint32_t TransformTween(Kind kind, GameObject& target, Vector3 end, float duration) {
    std::uint32_t index = Allocate(kind, duration);
    Hot& h = hot(index);
    Store(h.change, end);
    h.flags |= kHasTarget;
    Cold& c = cold(index);
    c.target = Handle<Object>(static_cast<Object*>(&target));
    c.key = static_cast<const void*>(static_cast<const Object*>(&target));
    Enlist(index);
    return index;
  }

  void ReadCurrent(std::uint32_t i, TweenValue& out) {
    Hot& h = hot(i);
    Cold& c = cold(i);
    GameObject* object = h.kind >= Kind::Position ? static_cast<GameObject*>(c.target.get()) : nullptr;
    switch (h.kind) {
      case Kind::Float: case Kind::Int: case Kind::Vector2: case Kind::Vector3: case Kind::Color:
        c.read(out);
        break;
      case Kind::Vector2Axis: case Kind::Alpha: {
        TweenValue v{};
        c.read(v);
        out.f[0] = v.f[h.axis];
        break;
      }
      case Kind::Position: case Kind::Jump: case Kind::Path: Store(out, object->transform().position()); break;
      case Kind::LocalPosition: case Kind::LocalJump: Store(out, object->transform().localPosition()); break;
      case Kind::PositionAxis: {
        Vector3 p = object->transform().position();
        out.f[0] = (&p.x)[h.axis];
        break;
      }
      case Kind::LocalPositionAxis: {
        Vector3 p = object->transform().localPosition();
        out.f[0] = (&p.x)[h.axis];
        break;
      }
      case Kind::Scale: Store(out, object->transform().localScale()); break;
      case Kind::Rotation: Store(out, object->transform().eulerAngles()); break;
      case Kind::LocalRotation: Store(out, object->transform().localEulerAngles()); break;
      default: break;
    }
  }

  // Reads the start value and turns the stored end value into the change.
  void Capture(std::uint32_t i) {
    Hot& h = hot(i);
    Cold& c = cold(i);
    if (h.kind == Kind::Empty || h.kind == Kind::Callback || h.kind == Kind::Sequence) return;
    if (!Has(h, kHasFrom)) ReadCurrent(i, h.start);
    const bool relative = Has(h, kRelative);
    if (h.kind == Kind::Int) {
      if (!relative) h.change.d -= h.start.d;
      return;
    }
    const int n = ComponentCount(h.kind);
    const bool rotation = h.kind == Kind::Rotation || h.kind == Kind::LocalRotation;
    if (rotation && (h.rotateMode == RotateMode::WorldAxisAdd || h.rotateMode == RotateMode::LocalAxisAdd)) {
      c.blendLoop = 0;
      c.blendFraction = 0;
      return;  // the change is the turn itself
    }
    if (!relative) {
      for (int k = 0; k < n; ++k) {
        h.change.f[k] = rotation && h.rotateMode == RotateMode::Fast ? mathf::DeltaAngle(h.start.f[k], h.change.f[k])
                                                                      : h.change.f[k] - h.start.f[k];
      }
    }
    if (h.kind == Kind::Path) {
      std::vector<Vector3> corners = std::move(c.points);
      c.points.clear();
      c.points.push_back(AsVector3(h.start));
      c.points.insert(c.points.end(), corners.begin(), corners.end());
      c.lengths.assign(1, 0.0f);
      for (std::size_t k = 1; k < c.points.size(); ++k)
        c.lengths.push_back(c.lengths.back() + Vector3::Distance(c.points[k - 1], c.points[k]));
    }
  }

  float Eased(const Hot& h, int loop, double p) const {
    double q = (h.loopType == LoopType::Yoyo && (loop & 1)) ? 1.0 - p : p;
    return EaseValue(h.ease, static_cast<float>(q), h.overshoot);
  }

  // Shows the tween at fraction p of loop `loop`.
  bool Render(std::uint32_t i, int loop, double p) {
    Hot& h = hot(i);
    if (h.kind == Kind::Sequence) return RenderSequence(i, loop, p);
    if (h.kind == Kind::Empty || h.kind == Kind::Callback) return true;
    const float e = Eased(h, loop, p);
    Cold& c = cold(i);
    GameObject* object = h.kind >= Kind::Position ? static_cast<GameObject*>(c.target.get()) : nullptr;
    TweenValue v{};
    if (h.kind == Kind::Int) {
      v.d = h.start.d + h.change.d * e;
      h.write(v);
      return true;
    }
    const int n = ComponentCount(h.kind);
    for (int k = 0; k < n; ++k) {
      v.f[k] = h.start.f[k] + h.change.f[k] * e;
      if (Has(h, kSnap)) v.f[k] = std::round(v.f[k]);
    }
    switch (h.kind) {
      case Kind::Float: case Kind::Vector2: case Kind::Vector3: case Kind::Color: h.write(v); break;
      case Kind::Vector2Axis: case Kind::Alpha: {
        TweenValue cur{};
        c.read(cur);
        cur.f[h.axis] = v.f[0];
        h.write(cur);
        break;
      }
      case Kind::Position: object->transform().SetPosition(AsVector3(v)); break;
      case Kind::LocalPosition: object->transform().SetLocalPosition(AsVector3(v)); break;
      case Kind::PositionAxis: {
        Vector3 p3 = object->transform().position();
        (&p3.x)[h.axis] = v.f[0];
        object->transform().SetPosition(p3);
        break;
      }
      case Kind::LocalPositionAxis: {
        Vector3 p3 = object->transform().localPosition();
        (&p3.x)[h.axis] = v.f[0];
        object->transform().SetLocalPosition(p3);
        break;
      }
      case Kind::Scale: object->transform().SetLocalScale(AsVector3(v)); break;
      case Kind::Rotation: case Kind::LocalRotation: RenderRotation(i, loop, e, v); break;
      case Kind::Jump: case Kind::LocalJump: {
        Vector3 at = AsVector3(v);
        if (e > 0.0f && e < 1.0f && c.numJumps > 0) {
          float phase = e * static_cast<float>(c.numJumps);
          float f = phase - std::floor(phase);
          at.y += c.jumpPower * 4.0f * f * (1.0f - f);
        }
        if (h.kind == Kind::Jump)
          object->transform().SetPosition(at);
        else
          object->transform().SetLocalPosition(at);
        break;
      }
      case Kind::Path: object->transform().SetPosition(PathPoint(c, e)); break;
      default: break;
    }
    return true;
  }

  void RenderRotation(std::uint32_t i, int loop, float e, const TweenValue& v) {
    Hot& h = hot(i);
    Cold& c = cold(i);
    Transform& t = static_cast<GameObject*>(c.target.get())->transform();
    const bool world = h.kind == Kind::Rotation;
    if (h.rotateMode == RotateMode::Fast || h.rotateMode == RotateMode::FastBeyond360) {
      Quaternion q = Quaternion::Euler(AsVector3(v));
      if (world)
        t.SetRotation(q);
      else
        t.SetLocalRotation(q);
      return;
    }
    // Additive: turn by the part of the change that this frame adds, so other tweens and code
    // can rotate the same object at the same time. Restart loops keep turning the same way.
    double step = static_cast<double>(e) - c.blendFraction;
    if (h.loopType == LoopType::Restart) step += loop - c.blendLoop;
    c.blendLoop = loop;
    c.blendFraction = e;
    if (step == 0.0) return;
    Vector3 by = AsVector3(h.change) * static_cast<float>(step);
    Quaternion delta = Quaternion::Euler(by);
    const bool localAxes = h.rotateMode == RotateMode::LocalAxisAdd;
    if (world) {
      t.SetRotation(localAxes ? t.rotation() * delta : delta * t.rotation());
    } else if (localAxes) {
      t.SetLocalRotation(t.localRotation() * delta);
    } else {
      // World axes expressed in the parent's frame, so the turn is about world axes.
      Quaternion parent = t.parent() ? t.parent()->rotation() : Quaternion::identity();
      t.SetLocalRotation(parent.Inverse() * delta * parent * t.localRotation());
    }
  }

  static Vector3 PathPoint(const Cold& c, float e) {
    if (c.points.empty()) return {};
    if (c.points.size() == 1 || c.lengths.back() <= 0.0f) return e >= 1.0f ? c.points.back() : c.points.front();
    float d = mathf::Clamp01(e) * c.lengths.back();
    std::size_t k = 1;
    while (k + 1 < c.points.size() && c.lengths[k] < d) ++k;
    float seg = c.lengths[k] - c.lengths[k - 1];
    float f = seg > 0.0f ? (d - c.lengths[k - 1]) / seg : 1.0f;
    return Vector3::LerpUnclamped(c.points[k - 1], c.points[k], f);
  }

  // Moves the sequence's children from its last shown time to `local` on loop `loop`.
  bool RenderSequence(std::uint32_t i, int loop, double p) {
    Hot& h = hot(i);
    const double length = h.duration;
    const double local = length * Eased(h, loop, p);
    Cold& c = cold(i);
    if (loop != c.shownLoop) {
      // Finish the loop that was running, then come back to where the new one begins.
      const bool wasForward = h.loopType == LoopType::Restart || (c.shownLoop & 1) == 0;
      const double boundary = wasForward ? length : 0.0;
      if (!Drive(i, c.shownLocal, boundary)) return false;
      if (h.loopType == LoopType::Restart) {
        if (!Drive(i, length, 0.0)) return false;
        cold(i).shownLocal = -1;  // callbacks at 0 run again
      } else {
        cold(i).shownLocal = boundary;
      }
      cold(i).shownLoop = loop;
    }
    return Drive(i, cold(i).shownLocal, local);
  }

  // Shows every child at sequence time b, coming from a (forward in timeline order, backward in
  // reverse so the earliest tween's start value wins).
  bool Drive(std::uint32_t seq, double a, double b) {
    cold(seq).shownLocal = b;
    if (a == b) return true;
    const bool forward = b > a;
    const std::size_t n = cold(seq).children.size();
    for (std::size_t step = 0; step < n; ++step) {
      const std::size_t k = forward ? step : n - 1 - step;
      const Child ch = cold(seq).children[k];
      Hot& h = hot(ch.index);
      if (h.kind == Kind::Callback) {
        if (forward && a < ch.time && ch.time <= b) Call(ch.index, &Cold::onComplete);
      } else if (forward ? b > ch.time : Has(h, kTouched)) {
        double full = h.delay + static_cast<double>(h.duration) * std::max(1, h.loops);
        double pos = std::clamp(b - ch.time, 0.0, full);
        if (!Has(h, kTouched) || pos != h.position) {
          h.flags |= kTouched;
          if (!Goto(ch.index, pos)) {
            if (Alive(seq)) Finish(seq, true);
            return false;
          }
        }
      }
      if (!Alive(seq)) return false;
    }
    return true;
  }

  // Puts the tween at `pos` seconds since it began and runs what that crosses. False when it
  // ended (quietly or by a callback).
  bool Goto(std::uint32_t i, double pos) {
    const bool alive = Advance(i, pos);
    Refresh(hot(i));
    return alive;
  }

  bool Advance(std::uint32_t i, double pos) {
    if (TargetGone(i)) {
      Finish(i, true);
      return false;
    }
    Hot& h = hot(i);
    const bool nested = h.parent != kNone;
    const int loops = nested ? std::max(1, h.loops) : h.loops;
    const bool endless = loops < 0;
    const double full = endless ? std::numeric_limits<double>::infinity()
                                : h.delay + static_cast<double>(h.duration) * loops;
    pos = std::clamp(pos, 0.0, full);
    h.position = pos;
    if (pos + kTimeEpsilon < h.delay) {
      if (Has(h, kStarted)) {  // a sequence went back before it: show its start again
        h.flags &= ~kCompleted;
        h.completedLoops = 0;
        return Render(i, 0, 0.0) && Alive(i);
      }
      return true;
    }
    if (!Has(h, kStarted)) {
      h.flags |= kStarted;
      Capture(i);
      Call(i, &Cold::onStart);
      if (!Alive(i)) return false;
    }
    Hot& hh = hot(i);
    const bool done = !endless && pos + kTimeEpsilon >= full;
    int loop;
    double p;
    if (done) {
      loop = loops - 1;
      p = 1.0;
    } else if (hh.duration <= 0.0f) {
      loop = 0;
      p = 1.0;
    } else {
      // Sequences change their length while they are built, so they divide.
      const double inv = hh.kind == Kind::Sequence ? 1.0 / hh.duration : hh.invDuration;
      double t = std::max(0.0, pos - hh.delay) * inv;
      double whole = std::floor(t);
      loop = static_cast<int>(std::min(whole, 2.0e9));
      p = t - whole;
    }
    if (!Render(i, loop, p) || !Alive(i)) return Alive(i);
    Call(i, &Cold::onUpdate);
    if (!Alive(i)) return false;
    const int reached = done ? loops : loop;
    if (reached > hot(i).completedLoops) {
      while (hot(i).completedLoops < reached) {
        ++hot(i).completedLoops;
        Call(i, &Cold::onStepComplete);
        if (!Alive(i)) return false;
      }
    } else {
      hot(i).completedLoops = reached;
    }
    if (done && !Has(hot(i), kCompleted)) {
      hot(i).flags |= kCompleted;
      Call(i, &Cold::onComplete);
      if (!Alive(i)) return false;
      if (!nested) Finish(i, false);
    } else if (!done) {
      hot(i).flags &= ~kCompleted;
    }
    return true;
  }

  void Complete(std::uint32_t i) {
    Hot& h = hot(i);
    if (h.state != State::Alive) return;
    if (h.parent != kNone) {
      log::Warning("Tween: a tween inside a sequence is completed through its sequence");
      return;
    }
    if (h.loops < 0) {
      // Endless: end with the loop that is running.
      double t = h.duration > 0.0f ? std::max(0.0, h.position - h.delay) / h.duration : 0.0;
      h.loops = static_cast<int>(std::min(std::floor(t), 2.0e9)) + 1;
    }
    Goto(i, h.delay + static_cast<double>(h.duration) * h.loops);
  }

  // Kills every living top-level tween that `match` picks, in creation order; returns how many.
  template <class Match>
  int KillEach(bool complete, Match match) {
    int killed = 0;
    // Callbacks may add tweens; those are not this call's business.
    const std::size_t n = active.size(), m = pending.size();
    for (std::size_t k = 0; k < n + m; ++k) {
      const std::uint32_t i = k < n ? active[k].index : pending[k - n].index;
      if (!Alive(i) || hot(i).parent != kNone || !match(i)) continue;
      Kill(i, complete);
      ++killed;
    }
    return killed;
  }

  void Kill(std::uint32_t i, bool complete) {
    Hot& h = hot(i);
    if (h.state != State::Alive) return;
    if (h.parent != kNone) {
      log::Warning("Tween: a tween inside a sequence is killed through its sequence");
      return;
    }
    if (complete) {
      Complete(i);
      if (!Alive(i)) return;
    }
    Finish(i, false);
  }

  void Update() {
    const TimeState& time = world.time();
    const double dtScaled = std::max(0.0, time.time - lastTime);
    const double dtUnscaled = std::max(0.0, time.unscaledTime - lastUnscaledTime);
    lastTime = time.time;
    lastUnscaledTime = time.unscaledTime;
    const std::uint32_t frame = static_cast<std::uint32_t>(time.frameCount);
    updating = true;
    // A clock that stood still moves nothing; only then must each tween ask about its own.
    if (dtScaled > 0.0 && dtUnscaled > 0.0)
      Pass<false>(dtScaled, dtUnscaled, frame);
    else
      Pass<true>(dtScaled, dtUnscaled, frame);
    updating = false;
    if (!pending.empty()) {
      active.insert(active.end(), pending.begin(), pending.end());
      pending.clear();
    }
    if (!listDirty) return;
    listDirty = false;
    // Drop what ended; the slots of tweens inside ended sequences go with them.
    std::size_t kept = 0;
    for (std::size_t k = 0; k < active.size(); ++k) {
      const Entry e = active[k];
      const std::uint32_t i = e.index;
      const Hot& h = *e.hot;
      if (h.parent != kNone || h.state == State::Free) continue;  // now its sequence's
      if (h.state == State::Alive)
        active[kept++] = e;
      else
        ReleaseTree(i);
    }
    active.resize(kept);
  }

  // One frame of every top-level tween, in creation order (later ones win on a shared property).
  template <bool kClockMayStand>
  void Pass(double dtScaled, double dtUnscaled, std::uint32_t frame) {
    const double dts[2] = {dtScaled, dtUnscaled};
    for (const Entry *e = active.data(), *end = e + active.size(); e != end; ++e) {
      Hot& h = *e->hot;
      const double dt = dts[h.clock];
      const double pos = h.position + dt;
      if (pos < h.fastLimit && (!kClockMayStand || dt > 0.0) && (!h.life || h.life->alive))
        FastStep(h, pos);
      else
        EdgeStep(e->index, dt, pos, frame);
    }
  }

  // A frame at or past the fast limit: a fast tween that stays before its end and keeps its
  // target still takes the short way, past a loop end too; anything else takes the full way.
  [[gnu::noinline]] void EdgeStep(std::uint32_t i, double dt, double pos, std::uint32_t frame) {
    Hot& h = hot(i);
    if (pos + kTimeEpsilon < h.stopPosition && dt > 0.0 && (!h.life || h.life->alive)) {
      const double t = LoopTime(h, pos);  // pos > delay (see Refresh)
      if (t < h.loopEnd || NextLoop(h, t)) {
        FastStep(h, pos);
        return;
      }
    }
    SlowStep(i, dt, frame);
  }

  // A fast tween entering a later loop: with nothing to call, a full frame would only count the
  // loops passed. False when that count would be clamped (the full way handles it).
  static bool NextLoop(Hot& h, double t) {
    const double whole = std::floor(t);
    if (!(whole <= 2.0e9)) return false;
    EnterLoop(h, whole);
    h.completedLoops = static_cast<int>(whole);
    SetFastLimit(h);
    return true;
  }

  // Every other frame of a top-level tween; kept out of line so the fast loop stays small.
  [[gnu::noinline]] void SlowStep(std::uint32_t i, double dt, std::uint32_t frame) {
    Hot& h = hot(i);
    if (h.state != State::Alive || h.parent != kNone || h.createdFrame == frame || Has(h, kPaused)) return;
    if (dt <= 0.0) {
      if (TargetGone(i)) Finish(i, true);
      return;
    }
    Goto(i, h.position + dt);
  }

  // The common frame of a fast tween inside its loop: what Goto would show, without its
  // bookkeeping.
  static void FastStep(Hot& h, double pos) {
    const double t = LoopTime(h, pos);
    h.position = pos;  // before the call, so pos need not be kept across it
    const double p = h.loopOffset + h.loopSign * t;  // the loop's fraction, as Advance finds it
    const float e = EaseValue(h.ease, static_cast<float>(p), h.overshoot);
    // All four lanes at once: the ones the kind does not use are never read by its writer, and
    // building the value whole keeps it in registers.
    TweenValue v;
    for (int k = 0; k < 4; ++k) v.f[k] = h.start.f[k] + h.change.f[k] * e;
    h.write(v);
  }

  void ReleaseTree(std::uint32_t i) {
    if (hot(i).kind == Kind::Sequence)
      for (const Child& ch : cold(i).children) ReleaseTree(ch.index);
    Release(i);
  }
};

// ------------------------------------------------------------------ manager

TweenManager::TweenManager(World& world, const TweenManagerDef& def) : world_(world), impl_(new Impl(world)) {
  impl_->active.reserve(static_cast<std::size_t>(std::max(0, def.initialCapacity)));
  while (impl_->slotCount < static_cast<std::uint32_t>(std::max(0, def.initialCapacity))) impl_->Grow();
  tweenHook_ = world.onTweens.Add([this] { Update(); });
}

TweenManager::~TweenManager() {
  world_.onTweens.Remove(tweenHook_);
  delete impl_;
}

void TweenManager::Update() {
  if (impl_->updating) return;  // a callback cannot run the tween phase inside itself
  impl_->Update();
}

std::size_t TweenManager::activeCount() const { return impl_->aliveCount; }

int TweenManager::RoundInt(double v) {
  if (!(v == v)) return 0;
  v = std::clamp(v, static_cast<double>(std::numeric_limits<int>::min()),
                 static_cast<double>(std::numeric_limits<int>::max()));
  return static_cast<int>(std::nearbyint(v));
}

Tween TweenManager::Wrap(std::uint32_t index) { return Tween(Handle<TweenManager>(this), index, impl_->hot(index).generation); }

Tween TweenManager::Move(GameObject& target, Vector3 end, float duration) {
  return Wrap(impl_->TransformTween(Kind::Position, target, end, duration));
}

Tween TweenManager::LocalMove(GameObject& target, Vector3 end, float duration) {
  return Wrap(impl_->TransformTween(Kind::LocalPosition, target, end, duration));
}

Tween TweenManager::MoveAxis(GameObject& target, int axis, float end, float duration) {
  std::uint32_t index = impl_->TransformTween(Kind::PositionAxis, target, Vector3(end, 0, 0), duration);
  impl_->hot(index).axis = static_cast<std::uint8_t>(std::clamp(axis, 0, 2));
  return Wrap(index);
}

Tween TweenManager::LocalMoveAxis(GameObject& target, int axis, float end, float duration) {
  std::uint32_t index = impl_->TransformTween(Kind::LocalPositionAxis, target, Vector3(end, 0, 0), duration);
  impl_->hot(index).axis = static_cast<std::uint8_t>(std::clamp(axis, 0, 2));
  return Wrap(index);
}

Tween TweenManager::Rotate(GameObject& target, Vector3 endEuler, float duration, RotateMode mode) {
  std::uint32_t index = impl_->TransformTween(Kind::Rotation, target, endEuler, duration);
  impl_->hot(index).rotateMode = mode;
  return Wrap(index);
}

Tween TweenManager::LocalRotate(GameObject& target, Vector3 endEuler, float duration, RotateMode mode) {
  std::uint32_t index = impl_->TransformTween(Kind::LocalRotation, target, endEuler, duration);
  impl_->hot(index).rotateMode = mode;
  return Wrap(index);
}

Tween TweenManager::Scale(GameObject& target, Vector3 end, float duration) {
  return Wrap(impl_->TransformTween(Kind::Scale, target, end, duration));
}

Tween TweenManager::Jump(GameObject& target, Vector3 end, float jumpPower, int numJumps, float duration) {
  std::uint32_t index = impl_->TransformTween(Kind::Jump, target, end, duration);
  impl_->cold(index).jumpPower = jumpPower;
  impl_->cold(index).numJumps = std::max(0, numJumps);
  return Wrap(index);
}

Tween TweenManager::LocalJump(GameObject& target, Vector3 end, float jumpPower, int numJumps, float duration) {
  std::uint32_t index = impl_->TransformTween(Kind::LocalJump, target, end, duration);
  impl_->cold(index).jumpPower = jumpPower;
  impl_->cold(index).numJumps = std::max(0, numJumps);
  return Wrap(index);
}

Tween TweenManager::Path(GameObject& target, const std::vector<Vector3>& points, float duration, int resolution) {
  (void)resolution;  // straight segments need no sampling
  std::uint32_t index =
      impl_->TransformTween(Kind::Path, target, points.empty() ? Vector3{} : points.back(), duration);
  impl_->cold(index).points = points;
  return Wrap(index);
}

Tween TweenManager::Custom(detail::CustomKind kind, Handle<Object> target, detail::TweenReader read,
                           detail::TweenWriter write, detail::TweenValue end, float duration, int axis) {
  static constexpr Kind kKinds[] = {Kind::Float, Kind::Int, Kind::Vector2, Kind::Vector3,
                                    Kind::Color, Kind::Vector2Axis, Kind::Alpha};
  std::uint32_t index = impl_->Allocate(kKinds[static_cast<int>(kind)], duration);
  Hot& h = impl_->hot(index);
  h.change = end;
  h.axis = static_cast<std::uint8_t>(std::clamp(axis, 0, 3));
  h.write = std::move(write);
  Cold& c = impl_->cold(index);
  c.read = std::move(read);
  if (!(target == Handle<Object>())) {
    // A target that is already gone still counts: the tween then ends at its first frame.
    h.flags |= kHasTarget;
    if (Object* alive = target.get()) {
      h.life = alive->life().get();
      c.key = static_cast<const void*>(alive);
    }
    c.target = std::move(target);
  }
  Refresh(h);
  impl_->Enlist(index);
  return Wrap(index);
}

Tween TweenManager::DelayedCall(float seconds, TweenCallback cb, bool ignoreTimeScale) {
  std::uint32_t index = impl_->Allocate(Kind::Empty, seconds);
  if (ignoreTimeScale) {
    impl_->hot(index).flags |= kUnscaled;
    impl_->hot(index).clock = 1;
  }
  impl_->hot(index).callbacks |= CallbackBit(&Cold::onComplete);
  impl_->cold(index).onComplete = std::move(cb);
  impl_->Enlist(index);
  return Wrap(index);
}

Sequence TweenManager::CreateSequence() {
  std::uint32_t index = impl_->Allocate(Kind::Sequence, 0);
  impl_->Enlist(index);
  return Sequence(Handle<TweenManager>(this), index, impl_->hot(index).generation);
}

int TweenManager::KillTweensOf(const void* targetOrId, bool complete) {
  if (!targetOrId) return 0;
  return impl_->KillEach(complete, [&](std::uint32_t i) {
    const Cold& c = impl_->cold(i);
    return c.key == targetOrId || c.id == targetOrId;
  });
}

int TweenManager::KillAll(bool complete) {
  return impl_->KillEach(complete, [](std::uint32_t) { return true; });
}

// ------------------------------------------------------------------ handles

TweenManager* Tween::Live() const {
  TweenManager* m = manager_.get();
  if (!m) return nullptr;
  TweenManager::Impl& impl = *m->impl_;
  if (index_ >= impl.slotCount) return nullptr;
  const Hot& h = impl.hot(index_);
  return h.generation == generation_ && h.state == State::Alive ? m : nullptr;
}

bool Tween::IsActive() const { return Live() != nullptr; }

bool Tween::IsPlaying() const {
  TweenManager* m = Live();
  return m && !Has(m->impl_->hot(index_), kPaused);
}

double Tween::Elapsed() const {
  TweenManager* m = Live();
  return m ? m->impl_->hot(index_).position : 0.0;
}

#define VARNHOLD_HOT_OR_RETURN \
  TweenManager* m = Live();    \
  if (!m) return *this;        \
  Hot& h = m->impl_->hot(index_)

Tween& Tween::SetEase(Ease ease, float overshoot) {
  VARNHOLD_HOT_OR_RETURN;
  h.ease = ease;
  h.overshoot = overshoot;
  return *this;
}

Tween& Tween::SetDelay(float seconds) {
  VARNHOLD_HOT_OR_RETURN;
  h.delay = std::isfinite(seconds) ? std::max(0.0f, seconds) : 0.0f;
  Refresh(h);
  return *this;
}

Tween& Tween::SetLoops(int loops, LoopType type) {
  VARNHOLD_HOT_OR_RETURN;
  h.loops = loops < 0 ? -1 : std::max(1, loops);
  h.loopType = type;
  Refresh(h);
  return *this;
}

Tween& Tween::SetUpdate(bool ignoreTimeScale) {
  VARNHOLD_HOT_OR_RETURN;
  h.flags = static_cast<std::uint16_t>(ignoreTimeScale ? (h.flags | kUnscaled) : (h.flags & ~kUnscaled));
  h.clock = ignoreTimeScale ? 1 : 0;
  return *this;
}

Tween& Tween::SetSnapping(bool snap) {
  VARNHOLD_HOT_OR_RETURN;
  h.flags = static_cast<std::uint16_t>(snap ? (h.flags | kSnap) : (h.flags & ~kSnap));
  Refresh(h);
  return *this;
}

Tween& Tween::SetRelative(bool relative) {
  VARNHOLD_HOT_OR_RETURN;
  if (Has(h, kStarted)) return *this;
  h.flags = static_cast<std::uint16_t>(relative ? (h.flags | kRelative) : (h.flags & ~kRelative));
  return *this;
}

namespace {
// Writes a from value at once, the same way the tween would write it.
void ApplyFrom(TweenManager::Impl& impl, std::uint32_t i, const TweenValue& v, int components) {
  Hot& h = impl.hot(i);
  if (Has(h, kStarted) || h.kind == Kind::Empty || h.kind == Kind::Callback || h.kind == Kind::Sequence ||
      h.kind == Kind::Path) {
    log::Warning("Tween: From() only applies to a property tween that has not started");
    return;
  }
  if (h.kind == Kind::Int ? components != 1 : components != ComponentCount(h.kind)) {
    log::Warning("Tween: From() value does not match the tweened property");
    return;
  }
  if (impl.TargetGone(i)) return;
  h.start = v;
  if (h.kind == Kind::Int) h.start.d = v.f[0];
  h.flags |= kHasFrom;
  if (h.kind == Kind::Rotation || h.kind == Kind::LocalRotation) {
    if (h.rotateMode == RotateMode::WorldAxisAdd || h.rotateMode == RotateMode::LocalAxisAdd) {
      h.flags &= ~kHasFrom;
      log::Warning("Tween: From() does not apply to additive rotations");
      return;
    }
  }
  // Show it now: the fraction-0 value of an Euler tween is its start, whatever its change.
  TweenValue savedChange = h.change;
  std::uint16_t savedFlags = h.flags;
  std::memset(&h.change, 0, sizeof h.change);
  h.flags = static_cast<std::uint16_t>(h.flags & ~kSnap);
  impl.Render(i, 0, 0.0);
  Hot& after = impl.hot(i);
  after.change = savedChange;
  after.flags = savedFlags;
}
}  // namespace

Tween& Tween::From(float value) {
  VARNHOLD_HOT_OR_RETURN;
  (void)h;
  TweenValue v{};
  v.f[0] = value;
  ApplyFrom(*m->impl_, index_, v, 1);
  return *this;
}

Tween& Tween::From(Vector2 value) {
  VARNHOLD_HOT_OR_RETURN;
  (void)h;
  ApplyFrom(*m->impl_, index_, TweenManager::Pack(value.x, value.y, 0, 0), 2);
  return *this;
}

Tween& Tween::From(Vector3 value) {
  VARNHOLD_HOT_OR_RETURN;
  (void)h;
  ApplyFrom(*m->impl_, index_, TweenManager::Pack(value.x, value.y, value.z, 0), 3);
  return *this;
}

Tween& Tween::From(Color value) {
  VARNHOLD_HOT_OR_RETURN;
  (void)h;
  ApplyFrom(*m->impl_, index_, TweenManager::Pack(value.r, value.g, value.b, value.a), 4);
  return *this;
}

Tween& Tween::SetId(const void* id) {
  VARNHOLD_HOT_OR_RETURN;
  (void)h;
  m->impl_->cold(index_).id = id;
  return *this;
}

Tween& Tween::SetLink(Handle<Object> object) {
  VARNHOLD_HOT_OR_RETURN;
  h.flags |= kHasLink;
  Refresh(h);
  m->impl_->cold(index_).link = std::move(object);
  return *this;
}

#define VARNHOLD_CALLBACK_SETTER(Name, field) \
  Tween& Tween::Name(TweenCallback cb) {      \
    VARNHOLD_HOT_OR_RETURN;                   \
    (void)h;                                  \
    h.callbacks = static_cast<std::uint8_t>(cb ? (h.callbacks | CallbackBit(&Cold::field)) : (h.callbacks & ~CallbackBit(&Cold::field))); \
    Refresh(h);                               \
    m->impl_->cold(index_).field = std::move(cb); \
    return *this;                             \
  }
VARNHOLD_CALLBACK_SETTER(OnStart, onStart)
VARNHOLD_CALLBACK_SETTER(OnUpdate, onUpdate)
VARNHOLD_CALLBACK_SETTER(OnStepComplete, onStepComplete)
VARNHOLD_CALLBACK_SETTER(OnComplete, onComplete)
VARNHOLD_CALLBACK_SETTER(OnKill, onKill)
#undef VARNHOLD_CALLBACK_SETTER

void Tween::Kill(bool complete) {
  if (TweenManager* m = Live()) m->impl_->Kill(index_, complete);
}

void Tween::Complete() {
  if (TweenManager* m = Live()) {
    m->impl_->Complete(index_);
    // Complete also ends a tween that a callback revived into a later loop.
    if (m->impl_->Alive(index_) && m->impl_->hot(index_).parent == kNone) m->impl_->Finish(index_, false);
  }
}

void Tween::Pause() {
  if (TweenManager* m = Live()) {
    m->impl_->hot(index_).flags |= kPaused;
    Refresh(m->impl_->hot(index_));
  }
}

void Tween::Play() {
  if (TweenManager* m = Live()) {
    m->impl_->hot(index_).flags &= ~kPaused;
    Refresh(m->impl_->hot(index_));
  }
}

// ------------------------------------------------------------------ sequences

namespace {
// Takes a fresh top-level tween out of the manager's list and hands it to the sequence.
bool Adopt(TweenManager::Impl& impl, std::uint32_t seq, std::uint32_t child) {
  Hot& c = impl.hot(child);
  if (child == seq || c.parent != kNone || Has(c, kStarted) || c.position > 0.0) {
    log::Warning("Tween: only a new tween that is in no sequence can be put into a sequence");
    return false;
  }
  for (std::uint32_t p = impl.hot(seq).parent; p != kNone; p = impl.hot(p).parent)
    if (p == child) return false;
  // It leaves the manager's list at the next pass; until then the list skips it.
  c.parent = seq;
  Refresh(c);
  impl.listDirty = true;
  c.flags &= ~kPaused;
  return true;
}

double FullLength(const Hot& h) { return h.delay + static_cast<double>(h.duration) * std::max(1, h.loops); }

void Place(TweenManager::Impl& impl, std::uint32_t seq, double time, std::uint32_t child) {
  Cold& c = impl.cold(seq);
  auto at = std::upper_bound(c.children.begin(), c.children.end(), time,
                             [](double t, const Child& ch) { return t < ch.time; });
  c.children.insert(at, Child{time, child});
  c.lastPlaced = time;
  Hot& s = impl.hot(seq);
  s.duration = static_cast<float>(std::max<double>(s.duration, time + FullLength(impl.hot(child))));
}
}  // namespace

#define VARNHOLD_SEQUENCE_OR_RETURN                                      \
  TweenManager* m = Live();                                              \
  if (!m) return *this;                                                  \
  TweenManager::Impl& impl = *m->impl_;                                  \
  if (Has(impl.hot(index_), kStarted)) {                                 \
    log::Warning("Tween: a sequence cannot change once it has started"); \
    return *this;                                                        \
  }

Sequence& Sequence::Append(Tween t) {
  VARNHOLD_SEQUENCE_OR_RETURN;
  if (!t.Live() || t.manager_.get() != m || !Adopt(impl, index_, t.index_)) return *this;
  Place(impl, index_, impl.hot(index_).duration, t.index_);
  return *this;
}

Sequence& Sequence::Join(Tween t) {
  VARNHOLD_SEQUENCE_OR_RETURN;
  if (!t.Live() || t.manager_.get() != m || !Adopt(impl, index_, t.index_)) return *this;
  Place(impl, index_, impl.cold(index_).lastPlaced, t.index_);
  return *this;
}

Sequence& Sequence::Insert(float seconds, Tween t) {
  VARNHOLD_SEQUENCE_OR_RETURN;
  if (!t.Live() || t.manager_.get() != m || !Adopt(impl, index_, t.index_)) return *this;
  Place(impl, index_, std::max(0.0f, seconds), t.index_);
  return *this;
}

Sequence& Sequence::AppendInterval(float seconds) {
  VARNHOLD_SEQUENCE_OR_RETURN;
  impl.hot(index_).duration += std::max(0.0f, seconds);
  return *this;
}

Sequence& Sequence::PrependInterval(float seconds) {
  VARNHOLD_SEQUENCE_OR_RETURN;
  const float s = std::max(0.0f, seconds);
  for (Child& ch : impl.cold(index_).children) ch.time += s;
  impl.cold(index_).lastPlaced += s;
  impl.hot(index_).duration += s;
  return *this;
}

Sequence& Sequence::AppendCallback(TweenCallback cb) { return InsertCallback(Duration(), std::move(cb)); }

Sequence& Sequence::InsertCallback(float seconds, TweenCallback cb) {
  VARNHOLD_SEQUENCE_OR_RETURN;
  std::uint32_t child = impl.Allocate(Kind::Callback, 0);
  impl.hot(child).parent = index_;
  impl.hot(child).callbacks |= CallbackBit(&Cold::onComplete);
  impl.cold(child).onComplete = std::move(cb);
  Place(impl, index_, std::max(0.0f, seconds), child);
  return *this;
}

float Sequence::Duration() const {
  TweenManager* m = Live();
  return m ? m->impl_->hot(index_).duration : 0.0f;
}

#undef VARNHOLD_SEQUENCE_OR_RETURN
#undef VARNHOLD_HOT_OR_RETURN

}  // namespace engine
