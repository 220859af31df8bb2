/*
 * Gives the recovery's and the board writer's reports one shared wording for each failure.
 */
#include "run/failure_text.h"

namespace tolmere {

Text text_for(FileFailure failure) {
  switch (failure) {
    case FileFailure::kNotCreated:
      return Text::kNotCreated;
    case FileFailure::kNotWritten:
      return Text::kNotWritten;
    case FileFailure::kNotReplaced:
      return Text::kNotReplaced;
    case FileFailure::kNotRemoved:
      return Text::kNotRemoved;
    case FileFailure::kNotSynced:
      return Text::kNotSynced;
  }
  // Reached only by a value that has no case above.
  return Text::kNotWritten;
}

}  // namespace tolmere
