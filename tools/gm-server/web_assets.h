#pragma once
// The dashboard's files (tools/gm-server/web), built into the server.

#include <string_view>
#include <vector>

namespace gmserver {

struct WebAsset {
  std::string_view name;  // the file's name in the web folder, "dashboard.js"
  std::string_view contentType;
  std::string_view bytes;
};

// Every file of the web folder.
const std::vector<WebAsset>& WebAssets();

// The file named `name`, or nullptr.
const WebAsset* FindWebAsset(std::string_view name);

}  // namespace gmserver
