// Keeps a run's journal, `journal` in the board's hidden directory: made
// before the run's first change of any file, entered record by record, put
// on the disk at the moments a later run relies on, and once the run is over
// removed, or, for a complete run, made the board's undo record.
#ifndef TOLMERE_BOARD_JOURNAL_WRITER_H_
#define TOLMERE_BOARD_JOURNAL_WRITER_H_

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "board/run_journal.h"
#include "platform/file_system.h"
#include "platform/replace_file.h"

namespace tolmere {

// The journal's name in the board's hidden directory.
inline constexpr std::string_view kJournalName = "journal";

// The bytes a journal keeps of a path, and the path back.
std::string journal_path_bytes(const std::filesystem::path& path);
std::filesystem::path path_of_journal_bytes(std::string_view bytes);

// The entry name of the temporary file at `path`, as the journal keeps it.
std::string journal_name_of(const std::filesystem::path& path);

class JournalWriter {
 public:
  // Opens the hidden directory of `board` (open_hidden_directory: the run's
  // own, made when there is none) and creates the journal in it
  // exclusively, mode 0600, with its header for `run` and the board's key
  // and the kStarted stage, on the disk. Nothing on failure, a journal
  // already there included: that one is a killed run's, for the recovery;
  // `failure` then holds the host's refusal.
  static std::unique_ptr<JournalWriter> start(FileSystem& files, Directory& board, std::string_view run,
                                              HostStatus& failure);
  ~JournalWriter();
  JournalWriter(const JournalWriter&) = delete;
  JournalWriter& operator=(const JournalWriter&) = delete;

  // Appends `record` and hands it to the host at once, so that a process
  // killed afterwards has left it in the file. False once any write failed.
  bool enter(const JournalRecord& record);

  // Appends `record` to be handed to the host with the next record entered
  // (or at the next flush): for a record that a run killed before then may
  // lose without harm. False once any write failed.
  bool enter_with_next(const JournalRecord& record);
  // Hands what enter_with_next appended to the host now.
  bool hand_over();
  // The same for the usual records: a temporary file at `path` in `place`,
  // and the board file of `role` at `path` (both kept by their names), the
  // article file `name` of `data` about to be created (`creating`), the
  // export's directory, a stage.
  bool enter_temporary(TemporaryPlace place, const std::filesystem::path& path);
  bool enter_board_file(BoardFileRole role, const std::filesystem::path& path, const FileIdentity& identity);
  bool enter_creating(std::string_view name);
  bool enter_export_directory(const std::filesystem::path& path, const DirectoryKey& key);
  bool enter_stage(RunStage stage);

  // Puts every record entered so far on the disk.
  bool flush();

  // Closes the journal and removes it, once the run entered kFinished
  // (RunProgress): the run left nothing to recover. True, and nothing done,
  // once it became a record.
  bool finish();

  // Closes the journal, every record entered on the disk, and renames it
  // over `name` of the hidden directory, which is flushed: the complete
  // run's log becomes its record there, even after a record was refused
  // (the log then ends before it). The host's refusal on failure, the
  // journal then closed and left under its name.
  HostStatus become(std::string_view name);

  // True once a record could not be entered: the journal no longer tells
  // all the run does.
  bool failed() const { return failed_ || !file_; }
  // The host's refusal that failed the journal (a code of 0 when it was
  // closed already).
  HostStatus refusal() const { return failed_ ? refusal_ : HostStatus::failure(0); }

  // Closes the journal and leaves it where it is, for the next run.
  void leave();

  // The path of the journal, for messages.
  std::filesystem::path path() const { return hidden_->entry(kJournalName); }

 private:
  JournalWriter(FileSystem& files, std::unique_ptr<Directory> hidden, std::unique_ptr<OutputFile> file);

  FileSystem& files_;
  std::unique_ptr<Directory> hidden_;
  std::unique_ptr<OutputFile> file_;
  // Records the outcome of a call on the journal file; false once any failed.
  bool note(const HostStatus& done);

  bool failed_ = false;
  bool became_ = false;  // renamed by become(): no longer the journal
  HostStatus refusal_;
};

// Records a run's temporary files in its journal: each name, in `place`,
// before its file is made (enter_temporary) and, given a `role`, the file's
// identity right after (enter_board_file). False once the journal takes no
// more records. The journal must outlive it.
class JournalTemporaries final : public TemporaryRecord {
 public:
  JournalTemporaries(JournalWriter& journal, TemporaryPlace place,
                     std::optional<BoardFileRole> role = std::nullopt)
      : journal_(journal), place_(place), role_(role) {}

  bool before_making(const std::filesystem::path& temporary) override;
  bool made(const std::filesystem::path& temporary, const FileIdentity& identity) override;

 private:
  JournalWriter& journal_;
  TemporaryPlace place_;
  std::optional<BoardFileRole> role_;
};

}  // namespace tolmere

#endif  // TOLMERE_BOARD_JOURNAL_WRITER_H_
