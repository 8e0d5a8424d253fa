#include "sdk/support/utils/device_utility.h"

#include "engine/core/world.h"
#include "engine/platform/device.h"

namespace KelvoUtils {
namespace {
// The world's facts when one runs (tests configure theirs there), the machine's otherwise.
const engine::DeviceFacts& Facts() {
  if (engine::World* w = engine::World::Current()) return w->GetService<engine::DeviceFacts>();
  static const engine::DeviceFacts machine;
  return machine;
}
}  // namespace

std::string DeviceUtility::GetDeviceOs() { return Facts().OperatingSystem(); }
std::string DeviceUtility::GetDeviceModel() { return Facts().DeviceModel(); }
std::string DeviceUtility::GetDeviceUniqueId() { return Facts().DeviceUniqueId(); }

}  // namespace KelvoUtils
