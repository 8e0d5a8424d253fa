#include "engine/core/application.h"

#include <gtest/gtest.h>

#include <vector>

namespace engine {
namespace {

// Quits from its frame update, like a back button's second press.
class Quitter : public Component {
 public:
  explicit Quitter(std::vector<const char*>* log) : log_(log) {}
  void Update() override {
    log_->push_back("quit");
    world().GetService<Application>().Quit();
  }
  void LateUpdate() override { log_->push_back("late"); }

 private:
  std::vector<const char*>* log_;
};

TEST(ApplicationTest, QuitFinishesTheFrameAndIsTheWorldsOwn) {
  std::vector<const char*> log;
  {
    World world;
    Application& app = world.GetService<Application>();
    world.Step(0.1);
    EXPECT_FALSE(app.quitRequested());
    world.CreateObject("back")->AddComponent<Quitter>(&log);
    world.Step(0.1);
    EXPECT_TRUE(app.quitRequested());
    EXPECT_EQ(log, (std::vector<const char*>{"quit", "late"}));  // the frame ran to its end
    app.Quit();  // a second request changes nothing
    EXPECT_TRUE(app.quitRequested());
  }
  World next;
  EXPECT_FALSE(next.GetService<Application>().quitRequested());
  QuitApplication();
  EXPECT_TRUE(next.GetService<Application>().quitRequested());
}

}  // namespace
}  // namespace engine
