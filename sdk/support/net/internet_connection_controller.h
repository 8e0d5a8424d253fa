#pragma once
// A has-connection flag, refreshed once a second of real time from the device's network
// reachability, with a change event and a way to defer work until a connection exists.
// The flag follows the device's network route, not a round trip to a server. The flag, the event
// and the monitor belong to the current world: a new world starts disconnected and unmonitored.

#include <functional>

#include "engine/core/event.h"
#include "engine/core/routine.h"
#include "engine/platform/device.h"

namespace KelvoUtils {

class InternetConnectionController {
 public:
  // Starts monitoring in the current world; later calls do nothing while the monitor runs.
  static void Initialize();
  // The current flag; false before Initialize.
  static bool HasConnection();
  // Runs action now when connected, otherwise once, when the flag next becomes true.
  static void DoAfterConnectionAvailable(std::function<void()> action);
  // Raised with the new state whenever the flag changes.
  static engine::Event<bool>& StatusChanged();

 private:
  static engine::Routine CheckRoutine();
  static void ApplyReachability(engine::NetworkReachability value);
  static void SetConnection(bool value);
  static engine::NetworkReachability CurrentReachability();
};

}  // namespace KelvoUtils
