#include "platform/terminal.h"

namespace tolmere {

bool is_terminal(std::FILE*) { return false; }

bool is_utf8_terminal(std::FILE*) { return false; }

}  // namespace tolmere
