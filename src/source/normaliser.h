// Rewriting a source export so that every field stands on one line.
#ifndef TOLMERE_SOURCE_NORMALISER_H_
#define TOLMERE_SOURCE_NORMALISER_H_

#include <filesystem>

#include "platform/file_system.h"

namespace tolmere {

enum class NormaliseOutcome {
  kRewritten,      // the file now holds one field per line
  kCannotOpen,     // the file cannot be opened for reading: left alone
  kRewriteFailed,  // the file could be read but not replaced: left byte for byte as it was
};

// Joins the wrapped physical lines of the export at `path` into logical
// lines and replaces the file with them, CR LF between lines. Prints nothing.
NormaliseOutcome normalise_source(FileSystem& files, const std::filesystem::path& path);

}  // namespace tolmere

#endif  // TOLMERE_SOURCE_NORMALISER_H_
