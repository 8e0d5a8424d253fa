// building-gen: writes a building template of brick slots for the brick end game.
//   building-gen --out content/Buildings/Building_200.json [--name N] [--x 6 --y 10 --z 4]
#include <CLI/CLI.hpp>
#include <iostream>

#include "tools/building-gen/building_gen.h"

int main(int argc, char** argv) {
  varnhold::tools::BuildingSpec spec;
  std::string out;
  CLI::App app{"Writes a building template of brick slots"};
  app.add_option("--out", out, "file to write")->required();
  app.add_option("--name", spec.name, "template name");
  app.add_option("--slot", spec.slotTemplate, "slot template path");
  app.add_option("--x", spec.xCount, "bricks along x");
  app.add_option("--y", spec.yCount, "layers");
  app.add_option("--z", spec.zCount, "bricks along z");
  app.add_option("--dx", spec.xDistance, "spacing along x, metres");
  app.add_option("--dy", spec.yDistance, "layer height, metres");
  app.add_option("--dz", spec.zDistance, "spacing along z, metres");
  CLI11_PARSE(app, argc, argv);
  std::string error;
  if (!varnhold::tools::WriteBuilding(spec, out, error)) {
    std::cerr << "building-gen: " << error << "\n";
    return 1;
  }
  return 0;
}
