// Every text the converter shows on the console, in one place.
//
// The Korean texts are kept as code page 949 bytes, the form the converter
// prints everywhere, and as UTF-8 for a terminal whose locale reads UTF-8.
// Bytes that come from outside (a path, say) are put in unchanged.
#ifndef TOLMERE_RUN_CONSOLE_TEXTS_H_
#define TOLMERE_RUN_CONSOLE_TEXTS_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace tolmere {

enum class ConsoleEncoding { kCp949, kUtf8 };

enum class Text {
  kBanner,            // every run, first of all
  kInvalidParameter,  // wrong number of arguments, first line
  kUsage,             // wrong number of arguments, second line
  kCannotOpen,        // the export cannot be opened (its path)
  kLineCount,         // loader summary: lines read (a number)
  kLastNumber,        // loader summary: last article number (a number)
  kDeleted,           // an article that cannot be converted (its number)
  kNoWorkDir,         // the working directory cannot be queried
  kNotRewritten,      // the export could not be rewritten (its path)
  kNotFlushed,        // the export was rewritten but not confirmed on disk (its path)
  kNotCreated,        // an output file could not be created (its path)
  kNotWritten,        // an output file could not be written or closed (its path)
  kAboveLimit,        // last_number above 9,999 (the number)
  kNotReadToEnd,      // the export could not be read to its end (its path)
  kStdoutFailed,      // standard output refused a write (for standard error)
  kCount,             // not a text: the number of texts above, for walking them all
};

// The bytes of `text` in `encoding`, with `argument` put in where the text
// takes one (texts without an argument ignore it).
std::string console_text(Text text, ConsoleEncoding encoding, std::string_view argument = {});

// The same with a signed decimal number as the argument.
std::string console_text(Text text, ConsoleEncoding encoding, std::int32_t number);

}  // namespace tolmere

#endif  // TOLMERE_RUN_CONSOLE_TEXTS_H_
