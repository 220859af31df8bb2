// Reading a small file whole, or a file of any size within a limit.
#ifndef TOLMERE_PLATFORM_WHOLE_FILE_H_
#define TOLMERE_PLATFORM_WHOLE_FILE_H_

#include <optional>
#include <string>
#include <string_view>

#include "platform/content_hasher.h"
#include "platform/file_system.h"

namespace tolmere {

// Every byte left in `file`, or nothing when a read fails.
std::optional<std::string> read_rest(InputFile& file);

// Every byte of the regular file `name` in `dir` (a link there is not
// followed), or nothing when it cannot be opened or read to its end.
std::optional<std::string> read_whole_file(FileSystem& files, Directory& dir, std::string_view name);

enum class LimitedRead {
  kRead,      // every byte, no more than the limit
  kTooLarge,  // the file holds more than the limit: nothing more is read
  kFailed,    // a read or the file's identity failed
};

struct LimitedBytes {
  LimitedRead outcome = LimitedRead::kFailed;
  std::string bytes;  // kRead only
};

// Every byte left in `file` when they are at most `limit`: a file that says
// it is larger, or turns out so, is read no further than one byte past it.
LimitedBytes read_within(InputFile& file, std::uint64_t limit);

// The size and hash of every byte left in `file`, read piece by piece and
// never held whole, stopping once more than `limit` bytes came (the digest
// of those then tells a file larger than that); nothing when a read fails.
std::optional<ContentDigest> digest_rest(InputFile& file, std::uint64_t limit);

}  // namespace tolmere

#endif  // TOLMERE_PLATFORM_WHOLE_FILE_H_
