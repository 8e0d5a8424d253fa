// level-gen: writes the generated level templates and their roads into a content folder.
//   level-gen --content content [--only 6]
#include <CLI/CLI.hpp>
#include <iostream>

#include "tools/level-gen/level_gen.h"

int main(int argc, char** argv) {
  std::string content = "content", only;
  CLI::App app{"Writes the generated level templates and their roads"};
  app.add_option("--content", content, "the content folder");
  app.add_option("--only", only, "write only the level of this name");
  CLI11_PARSE(app, argc, argv);
  int failures = 0, written = 0;
  for (const varnhold::tools::LevelSpec& spec : varnhold::tools::LevelTable()) {
    if (!only.empty() && spec.name != only) continue;
    std::string error;
    if (!varnhold::tools::WriteGenerated(varnhold::tools::GenerateRoad(spec), content + "/Roads/" + spec.road + ".json", error) ||
        !varnhold::tools::WriteGenerated(varnhold::tools::GenerateLevel(spec, content), content + "/Levels/Level_" + spec.name + ".json",
                                         error)) {
      std::cerr << "level-gen: " << error << "\n";
      ++failures;
      continue;
    }
    ++written;
  }
  std::cout << "level-gen: wrote " << written << " levels\n";
  return failures == 0 ? 0 : 1;
}
