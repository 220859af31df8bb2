#include <unistd.h>

#include "run/host_console.h"

namespace tolmere {

std::unique_ptr<Console> host_console(std::FILE* stream) {
  return std::make_unique<StreamConsole>(stream, encoding_for(stream), isatty(fileno(stream)) == 1);
}

}  // namespace tolmere
