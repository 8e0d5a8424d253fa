#include "engine/platform/frame_pacer.h"

#include <algorithm>

namespace engine {

namespace {
constexpr int kDefaultFrameRate = 60;
constexpr double kDefaultRefreshHz = 60.0;
// A swap that accounts for this share of the sync period is taken to wait for the refresh.
constexpr double kSyncShare = 0.75;
// While the swap paces, the pacer still stops anything faster than this share of the period.
constexpr double kSyncGuard = 0.9;
}  // namespace

double FramePacer::Period(int targetFrameRate, int vSyncCount, double refreshHz) {
  double rate = targetFrameRate > 0 ? targetFrameRate : kDefaultFrameRate;
  double period = 1.0 / rate;
  if (vSyncCount > 0) {
    double hz = refreshHz > 1 ? refreshHz : kDefaultRefreshHz;
    period = std::max(period, vSyncCount / hz);
  }
  return period;
}

double FramePacer::FrameDone(double frameStart, double now, int targetFrameRate, int vSyncCount, double refreshHz,
                             bool syncRequested) {
  const double period = Period(targetFrameRate, vSyncCount, refreshHz);
  const double busy = std::max(0.0, now - frameStart);
  // The first frames set the average; later ones move it slowly, so one slow frame changes nothing.
  averageBusy_ = frames_ < 4 ? (averageBusy_ * frames_ + busy) / (frames_ + 1) : averageBusy_ * 0.9 + busy * 0.1;
  ++frames_;

  const bool syncBinds = syncRequested && vSyncCount > 0 &&
                         vSyncCount / (refreshHz > 1 ? refreshHz : kDefaultRefreshHz) + 1e-9 >= period;
  vsyncInEffect_ = syncRequested && vSyncCount > 0 && averageBusy_ >= kSyncShare * period;
  if (syncBinds && vsyncInEffect_) {
    // The swap keeps the rhythm of the display; sleeping to a grid of our own would drift against it.
    deadline_ = -1;
    return std::max(now, frameStart + kSyncGuard * period);
  }
  if (deadline_ < 0 || deadline_ + period < now) {
    deadline_ = std::max(now, frameStart + period);  // first frame, or late: start a new grid
  } else {
    deadline_ += period;
    deadline_ = std::max(deadline_, now);
  }
  return deadline_;
}

}  // namespace engine
