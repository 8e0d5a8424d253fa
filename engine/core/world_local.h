#pragma once
// State that a static front keeps for one world.
//
// The library's static entry points (keyed routines, the connection monitor, navigation, the
// backend client, the stats store) are called as plain statics from anywhere, but what they hold
// belongs to a world: the routines they start run on its objects, the events they raise reach its
// components. So a front keeps no static fields. It gathers its fields in one struct and reaches
// that struct through WorldLocal:
//
//   struct NavState {                       // in the front's .cpp (or a detail header)
//     engine::Handle<PanelManager> panel;
//     engine::Event<std::string> opened;
//   };
//   PanelManager* Nav::Panel() { return engine::WorldLocal<NavState>::Get().panel.get(); }
//
// Rules:
//   - The state is made on first use in World::Current() and destroyed with that world, after its
//     objects (their OnDestroy may still reach it). A new world starts clean; a destroyed world
//     leaves nothing behind.
//   - Code that knows its world (a component: world()) passes it with Of(world), so that a world
//     torn down while another exists still reaches its own state.
//   - Queries that must not make the state (a flag read, a tear-down path) use Find().
//   - Without any world, Get() answers from one process-wide stand-in: no frame ever runs there and
//     no world sees it, so it cannot leak into a test's world.
//   - State is default constructible and holds no reference to the world it lives in.

#include "engine/core/world.h"

namespace engine {

template <class State>
class WorldLocal {
 public:
  // The current world's state, made on first use; the stand-in when no world exists.
  static State& Get() {
    World* w = World::Current();
    return w ? Of(*w) : StandIn();
  }
  // The state of `world`, made on first use.
  static State& Of(World& world) { return world.GetService<Slot>().value; }
  // The current world's state if it was made; nullptr otherwise (and without a world).
  static State* Find() {
    World* w = World::Current();
    if (!w) return nullptr;
    Slot* s = w->FindService<Slot>();
    return s ? &s->value : nullptr;
  }

 private:
  struct Slot final : WorldService {
    explicit Slot(World&) {}
    State value;
  };
  static State& StandIn() {
    static State standIn;
    return standIn;
  }
};

}  // namespace engine
