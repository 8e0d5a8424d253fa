#pragma once
// gm-server's dashboard: a page at /dashboard and its JSON API under /dashboard/api/, showing what
// the games sent, behind the admin token (admin_token.h). The token comes as
// "Authorization: Bearer TOKEN" or as the HttpOnly cookie that POST /dashboard/login sets; without
// it every page, file and API answer is 401 (pages answer with the login form). The page and its
// chart library are built into the server: it loads nothing from elsewhere.

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/gm-server/server_store.h"

namespace httplib {
class Server;
}  // namespace httplib

namespace gmserver {

// The figures of the page from what the store holds. `templates` names the game's level templates
// in its order (level N plays templates[(N - 1) % size]); empty: each level is its own.
nlohmann::json DashboardFigures(const StoreFigures& store, const std::vector<RejectedRequest>& lastRejected,
                                const std::vector<std::string>& templates);

// The level template names from a scene file of the game's content: the first non-empty
// "_levelList" array of texts anywhere in it (members searched in name order, depth first). Empty
// when there is none or the file cannot be read.
std::vector<std::string> LevelTemplatesFromScene(const std::string& sceneFile);

class Dashboard {
 public:
  // `secureCookie`: the server speaks HTTPS, so the cookie is sent only over it.
  Dashboard(std::shared_ptr<ServerStore> store, std::string adminToken, std::vector<std::string> templates,
            bool secureCookie);

  // Adds the dashboard's routes to `http`.
  void Mount(httplib::Server& http);

 private:
  std::shared_ptr<ServerStore> store_;
  std::string token_;
  std::vector<std::string> templates_;
  bool secureCookie_;
};

}  // namespace gmserver
