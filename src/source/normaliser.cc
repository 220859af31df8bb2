#include "source/normaliser.h"

namespace tolmere {

NormaliseOutcome normalise_source(FileSystem& files, const std::filesystem::path& path) {
  (void)files;
  (void)path;
  return NormaliseOutcome::kCannotOpen;
}

}  // namespace tolmere
