// What the host says of the terminal behind a stream.
#ifndef TOLMERE_PLATFORM_TERMINAL_H_
#define TOLMERE_PLATFORM_TERMINAL_H_

#include <cstdio>

namespace tolmere {

// True when `stream` is a terminal whose locale reads UTF-8: on POSIX hosts,
// a terminal whose LC_CTYPE from the environment has the character set
// UTF-8. Never on Windows, whose console takes the ANSI code page's bytes.
// Sets the process's LC_CTYPE from the environment to find out.
bool is_utf8_terminal(std::FILE* stream);

}  // namespace tolmere

#endif  // TOLMERE_PLATFORM_TERMINAL_H_
