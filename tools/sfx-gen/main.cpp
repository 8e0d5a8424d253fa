// sfx-gen: writes the game's sound clips from its table.
//   sfx-gen --content content
#include <CLI/CLI.hpp>
#include <iostream>

#include "tools/sfx-gen/sfx_gen.h"

int main(int argc, char** argv) {
  std::string content = "content";
  CLI::App app{"Writes the game's sound clips (content/Sounds) from the synthesis table"};
  app.add_option("--content", content, "the content folder");
  CLI11_PARSE(app, argc, argv);
  std::string error;
  if (!varnhold::tools::WriteSounds(content, error)) {
    std::cerr << "sfx-gen: " << error << "\n";
    return 1;
  }
  return 0;
}
