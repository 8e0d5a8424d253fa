# Writes OUT, a C++ file holding every file of FILES (paths under DIR) as bytes, for web_assets.h.
# Run as: cmake -DDIR=... -DOUT=... -DFILES=a,b -P embed_web_assets.cmake
string(REPLACE "," ";" FILES "${FILES}")
set(arrays "")
set(entries "")
set(i 0)
foreach(name IN LISTS FILES)
  file(READ "${DIR}/${name}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
  string(APPEND arrays "const unsigned char k${i}[] = {${hex}};\n")
  if(name MATCHES "\\.js$")
    set(type "text/javascript; charset=utf-8")
  elseif(name MATCHES "\\.css$")
    set(type "text/css; charset=utf-8")
  elseif(name MATCHES "\\.svg$")
    set(type "image/svg+xml")
  elseif(name MATCHES "\\.html$")
    set(type "text/html; charset=utf-8")
  else()
    set(type "text/plain; charset=utf-8")
  endif()
  string(APPEND entries "      {\"${name}\", \"${type}\", {reinterpret_cast<const char*>(k${i}), sizeof k${i}}},\n")
  math(EXPR i "${i} + 1")
endforeach()
file(WRITE "${OUT}.tmp" "// Made by embed_web_assets.cmake from tools/gm-server/web at build time.
#include \"tools/gm-server/web_assets.h\"

namespace gmserver {
namespace {
${arrays}}  // namespace

const std::vector<WebAsset>& WebAssets() {
  static const std::vector<WebAsset> kAssets = {
${entries}  };
  return kAssets;
}

const WebAsset* FindWebAsset(std::string_view name) {
  for (const WebAsset& a : WebAssets())
    if (a.name == name) return &a;
  return nullptr;
}

}  // namespace gmserver
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
