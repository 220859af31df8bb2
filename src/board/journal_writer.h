// Keeps a run's journal, `journal` in the board's hidden directory: made
// before the run's first change of any file, entered record by record, put
// on the disk at the moments a later run relies on, and removed once the run
// is over.
#ifndef TOLMERE_BOARD_JOURNAL_WRITER_H_
#define TOLMERE_BOARD_JOURNAL_WRITER_H_

#include <memory>
#include <string_view>

#include "board/run_journal.h"
#include "platform/file_system.h"

namespace tolmere {

inline constexpr std::string_view kJournalName = "journal";

class JournalWriter {
 public:
  // Opens the hidden directory of `board` (made with mode 0700 when there is
  // none) and creates the journal in it exclusively, with its header for
  // `run` and the kStarted stage, on the disk. Nothing on failure, a journal
  // already there included: that one is a killed run's, for the recovery.
  static std::unique_ptr<JournalWriter> start(FileSystem& files, Directory& board, std::string_view run);
  ~JournalWriter();
  JournalWriter(const JournalWriter&) = delete;
  JournalWriter& operator=(const JournalWriter&) = delete;

  // Appends `record`. False once any write failed.
  bool enter(const JournalRecord& record);

  // Puts every record entered so far on the disk.
  bool flush();

  // Enters kFinished, closes the journal and removes it: the run left
  // nothing to put right.
  bool finish();

 private:
  JournalWriter(FileSystem& files, std::unique_ptr<Directory> hidden, std::unique_ptr<OutputFile> file);

  FileSystem& files_;
  std::unique_ptr<Directory> hidden_;
  std::unique_ptr<OutputFile> file_;
  bool failed_ = false;
};

}  // namespace tolmere

#endif  // TOLMERE_BOARD_JOURNAL_WRITER_H_
