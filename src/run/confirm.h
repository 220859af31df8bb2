// The question a window of the run's own asks before the first change of a
// conversion or an undo: started from the desktop, the run may be working in
// a directory the user did not mean.
#ifndef TOLMERE_RUN_CONFIRM_H_
#define TOLMERE_RUN_CONFIRM_H_

#include <initializer_list>

#include "run/console.h"

namespace tolmere {

// True when the run goes on: at once where `out` is not a window of the
// run's own (a shared console, a file, a pipe). In one, `what` is said with
// its arguments (the board directory and what will change there), then the
// question, and only an answer of "y" or "Y" goes on; any other line, the
// end of input or an interrupt do not.
bool confirmed(Console& out, Text what, std::initializer_list<TextArg> arguments);

}  // namespace tolmere

#endif  // TOLMERE_RUN_CONFIRM_H_
