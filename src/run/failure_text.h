// The console text of each way a file can fail.
#ifndef TOLMERE_RUN_FAILURE_TEXT_H_
#define TOLMERE_RUN_FAILURE_TEXT_H_

#include "board/board_files.h"
#include "run/console_texts.h"

namespace tolmere {

// The line that names a file that failed so (its path is the argument).
Text text_for(FileFailure failure);

}  // namespace tolmere

#endif  // TOLMERE_RUN_FAILURE_TEXT_H_
