#pragma once
// The truck of Vehicles/Truck driven down a generated road at full speed (never braking, its
// roll-over held off), for placing the slow-down signs where a player still has time to brake.

#include <filesystem>
#include <vector>

#include "tools/level-gen/level_gen.h"

namespace varnhold::tools {

struct FullSpeedSample {
  float seconds = 0;  // from the start
  float metres = 0;   // along the road
  float slide = 0;    // sideways, local units (negative: left)
};

// One sample per physics step; the truck template comes from `contentRoot`. A `topSpeed` above 0
// (m/s) caps the truck's speed, as a player braking now and then keeps it.
std::vector<FullSpeedSample> RunAtFullSpeed(const LevelSpec& spec, const std::filesystem::path& contentRoot,
                                            float topSpeed = 0);

}  // namespace varnhold::tools
