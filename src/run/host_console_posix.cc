/*
 * Builds the same StreamConsole for files, pipes and terminals, told apart by arguments.
 */
#include "run/host_console.h"

#include "platform/terminal.h"

namespace tolmere {

std::unique_ptr<Console> host_console(std::FILE* stream) {
  return std::make_unique<StreamConsole>(stream, encoding_for(stream), is_terminal(stream));
}

}  // namespace tolmere
