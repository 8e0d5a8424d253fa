#pragma once
// Device facts as the backend client reports them.

#include <string>

namespace KelvoUtils {

struct DeviceUtility {
  // Operating system description, e.g. "Linux 6.1.0 Debian GNU/Linux 12 (bookworm)".
  static std::string GetDeviceOs();
  // Device model, e.g. "LENOVO 20XW", or "Desktop" when the firmware says nothing.
  static std::string GetDeviceModel();
  // A stable id for this device: 64 hex digits derived from the machine id, never the id itself;
  // empty when the machine has no id.
  static std::string GetDeviceUniqueId();
};

}  // namespace KelvoUtils
