/*
 * Answers false without looking at the stream or the locale.
 */
#include "platform/terminal.h"

namespace tolmere {

bool is_utf8_terminal(std::FILE*) { return false; }

}  // namespace tolmere
