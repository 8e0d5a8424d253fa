/*
 * Builds readable type names for the error logged when a singleton has no instance.
 */
#include "sdk/support/utils/singleton_behaviour.h"

#include <cxxabi.h>

#include <cstdlib>

namespace KelvoUtils::detail {

std::string FullTypeName(const std::type_info& type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : type.name();
  // The demangler allocates with malloc, so the caller frees; null is fine.
  std::free(demangled);
  std::string dotted;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == ':' && i + 1 < name.size() && name[i + 1] == ':') {
      // Skips the second colon too, so "A::B" becomes "A.B".
      dotted += '.';
      ++i;
    } else {
      dotted += name[i];
    }
  }
  return dotted;
}

void LogMissingInstance(const std::type_info& type) {
  engine::log::Error("An instance of " + FullTypeName(type) + " is needed in the scene, but there is none.");
}

}  // namespace KelvoUtils::detail
