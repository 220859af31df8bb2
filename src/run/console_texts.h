// Every text the converter shows on the console, in one place: the table in
// console_texts.cc, one row per Text value.
//
// Each Korean text is kept in UTF-8 for a terminal whose locale reads UTF-8
// and as code page 949 bytes, the form the converter prints everywhere else.
// A text's arguments stand in it as %s (bytes) or %d (a number); they are
// put in, in order, unchanged: a path's bytes are never converted.
#ifndef TOLMERE_RUN_CONSOLE_TEXTS_H_
#define TOLMERE_RUN_CONSOLE_TEXTS_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tolmere {

enum class ConsoleEncoding { kCp949, kUtf8 };

// One value per text, in the order of the table's rows. A new text is added at
// the end of both, and kTextCount follows the last value.
enum class Text {
  kBanner,               // every run, first of all
  kInvalidParameter,     // wrong command line, first line
  kUsage,                // wrong command line, second line; --help
  kCannotOpen,           // the export cannot be opened (its path)
  kLineCount,            // loader summary: lines read
  kLastNumber,           // loader summary: last article number
  kDeleted,              // an article that cannot be converted (its number)
  kNoWorkDir,            // the working directory cannot be queried
  kNotRewritten,         // the export could not be rewritten; converted as if it had been (path, reason)
  kNotFlushed,           // the export was rewritten but not confirmed on disk (its path, the reason)
  kNotCreated,           // an output file could not be created (its path, the reason)
  kNotWritten,           // an output file could not be written or closed (its path, the reason)
  kAboveLimit,           // last_number above 9,999 (the number)
  kNotReadToEnd,         // the export could not be read to its end (its path)
  kStdoutFailed,         // standard output refused a write (on standard error)
  kNotAnExport,          // refused: no conf.LastNum line (the export's path)
  kExportIsBoardFile,    // refused: the export is index.cgi or count.cgi (its path)
  kBoardFileNotRegular,  // refused: index.cgi or count.cgi is a link, a directory... (its path)
  kBoardLocked,          // refused: another run holds the board (the board directory)
  kCannotLock,           // refused: the board cannot be locked (the board directory)
  kNotReplaced,          // a new board file could not be renamed over the old one (path, reason)
  kNotRemoved,           // an article file of this run could not be removed (its path, the reason)
  kNotSynced,            // the board's files could not be flushed to the disk (the directory, the reason)
  kConverted,            // closing line: articles written, numbers not converted
  kBoardKept,            // closing line of a failed writing pass
  kHelp,                 // --help, after the usage line
  kVersion,              // --version: the program's name and version
  kCheckHeader,          // --check: first line of the report
  kCheckWritten,         // --check: articles to be written, threads, replies
  kCheckOrphans,         // --check: replies whose parent is absent or not converted
  kCheckNotConverted,    // --check: numbers not converted, by reason
  kCheckFieldCut,        // --check: a field cut to its room (key word, articles, first numbers)
  kCheckNoFieldCut,      // --check: no field is cut
  kCheckUnknownKey,      // --check: lines with an unknown key (count, first line numbers)
  kCheckOtherConf,       // --check: conf lines other than the last number
  kCheckNoNumber,        // --check: lines with no article number
  kCheckOutOfRange,      // --check: lines whose number is outside 0 to 9,999
  kCheckNoLineIgnored,   // --check: no line is ignored
  kCheckIndexListed,     // --check: index.cgi exists and lists so many articles
  kCheckNoIndex,         // --check: there is no index.cgi
  kCheckDataFiles,       // --check: article files already in data
  kCheckGoAhead,         // --check: a real run would go ahead
  kCheckRefused,         // --check: a real run would not convert (its exit status)
  kProgress,             // status line on a terminal: articles visited of how many (no line end)
  kBoardDirectory,       // a window of the run's own: the board directory, before anything changes
  kWorkedIn,             // a window of the run's own: the board directory, at the end
  kPressEnter,           // a window of the run's own: the last words, before the wait for Enter
  kUtf8ByteOrderMark,    // refused: the export begins with a UTF-8 byte-order mark (its path)
  kUtf8Export,           // refused: the export's bytes were saved as UTF-8 (its path)
  kUtf8Values,           // refused: the export's decoded values are UTF-8 (its path)
  kPathTooLong,          // refused: a path is longer than the host takes (the path)
  kUnknownOption,        // wrong command line: the unknown option, after the usage line
  kStdoutFailedLast,     // standard output refused a write: the run's last line (on standard error)
  kCheckArticleZero,     // --check: field lines of article 0
  kCheckAboveLast,       // --check: field lines of articles above the last number
  kCheckIrregularDates,  // --check: dates that are not 14 digits (articles, first numbers)
  kCheckNoData,          // --check: there is no data directory
  kExportChanged,        // refused: the export changed while it was read (its path)
  kDataRefused,          // refused: data is not a directory, or a link another user made (its path)
  kDataCannotOpen,       // refused: data cannot be opened (its path)
  kBoardNotRestored,     // closing line: count.cgi could not be put back after a failed rename
  kTakesNoNewFile,       // refused: the board directory or data takes no new file (path, reason)
  kDateUsedUp,           // an article whose date has no free file name left (number, date)
  kInterrupted,          // closing line of a run stopped by an interrupt: the board as it was
  kInterruptTooLate,     // an interrupt that came once the board was being put in place
  kOutOfMemory,          // closing line of a run that ran out of memory: the board as it was
  kOutOfMemoryInPlace,   // memory ran out once the new board was in place
  kNoRoom,               // refused: too little room for the board (KB needed, KB free, data)
  kNoFileRoom,           // refused: too few new files left for the board (needed, left, data)
  kReasonNoSpace,        // a failure's reason: no space left on the device
  kReasonNoPermission,   // a failure's reason: no permission
  kReasonReadOnly,       // a failure's reason: a read-only file system
  kReasonQuota,          // a failure's reason: the disk quota is used up
  kReasonTooManyOpen,    // a failure's reason: too many open files
  kReasonNameTooLong,    // a failure's reason: a name too long
  kReasonIo,             // a failure's reason: an input/output error
  kReasonNotDirectory,   // a failure's reason: not a directory
  kReasonExists,         // a failure's reason: the name exists already
  kReasonInUse,          // a failure's reason: another program holds the file
  kReasonCode,           // a failure's reason: any other host code (the number)
  kReasonChanged,        // a failure's reason: no call failed, the name names another file
  kUndone,               // closing line of an undo: the article files of the run removed
  kCheckUndo,            // --check --undo: what an undo would do (article files to remove)
  kNothingToUndo,        // --undo: no undo record (the board directory)
  kUndoChanged,          // --undo refused: a file changed since the last run (its path)
  kUndoMissing,          // --undo refused: a file gone since the last run (its path)
  kUndoRefused,          // closing line of a refused undo
  kUndoUnreadable,       // refused: the undo record cannot be read whole (its path)
  kUndoResumed,          // --undo: an undo that did not finish is completed
  kUndoFailed,           // closing line of an undo that failed part-way
  kUndoNotRecorded,      // a converted board whose undo record could not be written (the hidden directory)
  kAlreadyConverted,     // refused: the last completed run converted the same export (its path)
  kUndoUnfinished,       // refused: an undo began and did not finish (the board directory)
  kRecoveredRolledBack,  // the last run left unfinished, taken back (article files, temporary files removed)
  kWouldRollBack,        // --check: the last run left unfinished would be taken back (likewise)
  kRecoveredCompleted,   // the last run left unfinished after its renames were decided, completed
  kWouldComplete,        // --check: the last run left unfinished would be completed
  kRecoveryKept,  // a file the unfinished run's journal names, changed or made by someone else since: kept
                  // (its path)
  kJournalUnreadable,   // refused: the journal of an unfinished run cannot be read whole (its path)
  kRecoveryIncomplete,  // the unfinished run could not be recovered whole: the next run goes on (the
                        // journal's path)
  kExportLinkRefused,   // refused: the export's name is a link another user made (its path)
  kHiddenNotOurs,       // refused: .tolmere or a record in it is not the run's to use (its path, its
                        // owner twice)
  kHiddenEarlierVersion,  // refused: .tolmere holds records of an earlier version (the version, the path,
                          // the owner)
  kRecordOfAnotherBoard,  // refused: a record in .tolmere is another board directory's (its path)
  kDataRefusedWindows,        // kDataRefused as the Windows build says it: its advice in Windows' words
  kExportLinkRefusedWindows,  // kExportLinkRefused as the Windows build says it
  kConfirmConvert,   // a window of the run's own: what the conversion will do (board directory, articles
                     // to write, numbers not converted), before its first change
  kConfirmUndo,      // a window of the run's own: what the undo will do (board directory, files to remove)
  kConfirmPrompt,    // a window of the run's own: the question after kConfirmConvert or kConfirmUndo
  kDeclinedConvert,  // closing line of a conversion not confirmed: nothing changed (the board directory)
  kDeclinedUndo,     // closing line of an undo not confirmed: nothing changed (the board directory)
  kHiddenEarlierVersionWindows,  // kHiddenEarlierVersion as the Windows build says it
  kCannotOpenReason,     // the export cannot be opened: the reason, after kCannotOpen
  kReasonNoSuchFile,     // a failure's reason: no entry of that name
  kReasonIsDirectory,    // a failure's reason: the name is a directory
  kReasonNotRegular,     // a failure's reason: a device, fifo, socket...
  kNoFileName,           // wrong command line: no file name
  kFileNames,            // wrong command line: more than one file name (how many)
  kTakesNoFileName,      // wrong command line: an option that takes no file name (it, the first name)
  kOptionTwice,          // wrong command line: an option given twice (it)
  kOptionsApart,         // wrong command line: two options that do not go together
  kSeeHelp,              // wrong command line, last line: where the usage is told
  kCheckUndated,         // --check: articles present without a usable date (count, every number)
  kCheckFoundHeader,     // --check of a run that would not convert: first line of the report
  kCheckIndexFound,      // --check of a run that would not convert: index.cgi lists so many
  kCheckNoIndexFound,    // --check of a run that would not convert: there is no index.cgi
  kCheckDataFilesFound,  // --check of a run that would not convert: article files in data
  kCheckNoDataFound,     // --check of a run that would not convert: there is no data directory
  kConvertedUnlisted,  // closing line: as kConverted, and the articles the old index.cgi listed that the new one does not
  kCheckIndexUnlisted,  // --check: index.cgi lists so many, of which the new one would list so many no longer
  kCheckIndexMerged,  // --check --merge: index.cgi lists so many, kept ahead of the converted ones
  kMergeNoCount,  // --merge refused: index.cgi lists articles and there is no count.cgi (articles, count.cgi's path)
  kMergeNoMarker,  // --merge refused: index.cgi or count.cgi does not begin with the marker line (its path)
  kMergeLineCounts,  // --merge refused: index.cgi's and count.cgi's lines are not as many (each, the board directory)
  kMergeBadLine,  // --merge refused: a line of index.cgi does not begin with 12 digits and a bar (path, line)
  kMergeStemTwice,  // --merge refused: index.cgi lists a stem twice (its path, the stem)
  kMergeUnreadable,  // --merge refused: index.cgi or count.cgi cannot be read to its end (its path)
  kBoardChanged,  // a merged run failed: index.cgi or count.cgi changed during the run (the board directory)
  kMapLine,  // --map: one article of the map (its number, its file stem)
  kNothingToMap,  // --map refused: no completed run to map (the board directory)
  kMapJournalLeft,  // --map refused: a run that did not finish left its journal (its path)
};

// How many texts there are: Text values run from 0 to kTextCount - 1.
inline constexpr std::size_t kTextCount = static_cast<std::size_t>(Text::kMapJournalLeft) + 1;

// One argument of a text: bytes as they are, or a signed decimal number.
class TextArg {
 public:
  TextArg(std::string_view bytes) : bytes_(bytes) {}    // NOLINT: implicit by design
  TextArg(const std::string& bytes) : bytes_(bytes) {}  // NOLINT
  TextArg(const char* bytes) : bytes_(bytes) {}         // NOLINT
  TextArg(std::int32_t number);                         // NOLINT

  std::string_view bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// The bytes of `text` in `encoding`, with `arguments` put in place of its
// placeholders in order. A placeholder with no argument left stays empty;
// arguments beyond the text's placeholders are ignored.
std::string console_text(Text text, ConsoleEncoding encoding, std::initializer_list<TextArg> arguments = {});

// The same for a text of one argument, and for arguments held in a sequence.
std::string console_text(Text text, ConsoleEncoding encoding, const TextArg& argument);
std::string console_text(Text text, ConsoleEncoding encoding, std::span<const TextArg> arguments);

// One piece of a text as console_text puts it together: a run of the
// template's own bytes, or the bytes of one argument.
struct TextPiece {
  std::string_view bytes;
  bool argument = false;
};

// The pieces of `text` in `encoding` with `arguments` put in, in order:
// joined, they are console_text's bytes. They point into the table and into
// `arguments`, which must outlive them.
std::vector<TextPiece> text_pieces(Text text, ConsoleEncoding encoding,
                                   std::initializer_list<TextArg> arguments);
std::vector<TextPiece> text_pieces(Text text, ConsoleEncoding encoding, std::span<const TextArg> arguments);

// The text this build says for `text`: on Windows the Windows variant of a
// text whose advice names a POSIX host's tools (sudo), elsewhere `text`
// itself. Console::say says every text through it.
Text host_variant(Text text);

// The bytes of `text` in `encoding` with its placeholders, as the table holds them.
std::string_view text_template(Text text, ConsoleEncoding encoding);

}  // namespace tolmere

#endif  // TOLMERE_RUN_CONSOLE_TEXTS_H_
