#pragma once
// Frame pacing of the game loop: when the next frame may start, from the display settings and
// what the last frames measured. It takes times as seconds on one steady clock, so tests drive it
// with made-up times.
//
// The period aimed at is 1 / targetFrameRate, or vSyncCount refreshes when that is longer. While
// the buffer swap itself waits for the vertical refresh (the frame's work plus its swap take
// about a sync period), the swap paces the loop and the pacer only guards against a lost sync.
// Where it does not wait (sync off, refused, or ignored by a virtual display) the pacer sleeps to
// a steady grid of deadlines, so the rate holds without drifting.

namespace engine {

class FramePacer {
 public:
  // Seconds per frame for these settings on a display refreshing `refreshHz` times a second.
  static double Period(int targetFrameRate, int vSyncCount, double refreshHz);

  // Records a frame that started at `frameStart` and finished showing (after the swap) at `now`;
  // returns the time at which the next frame should start (`now` or later). `syncRequested` is
  // true when the platform accepted a swap interval of vSyncCount > 0.
  double FrameDone(double frameStart, double now, int targetFrameRate, int vSyncCount, double refreshHz,
                   bool syncRequested);
  // True while the swap was found to wait for the vertical refresh.
  bool vsyncInEffect() const { return vsyncInEffect_; }

 private:
  double deadline_ = -1;   // start of the next frame on the grid
  double averageBusy_ = 0;  // seconds of work plus swap per frame, smoothed
  int frames_ = 0;
  bool vsyncInEffect_ = false;
};

}  // namespace engine
