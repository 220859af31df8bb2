// Many small writes gathered into a few large ones.
#ifndef TOLMERE_PLATFORM_GATHERED_OUTPUT_H_
#define TOLMERE_PLATFORM_GATHERED_OUTPUT_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace tolmere {

// Writes to `out` in pieces of about `size` bytes: the bytes of small writes
// are gathered in `buffer` (the caller's, so that one buffer serves many
// files) and handed on together, a piece of `size` bytes or more at once.
// Every other call hands on what was gathered first. A write's refusal comes
// back from the write that hands the bytes on (or flush()), not from the one
// that gave them; the buffer is empty again after each hand-over, refused
// or not.
class GatheredOutput final : public OutputFile {
 public:
  GatheredOutput(OutputFile& out, std::string& buffer, std::size_t size);

  // Hands on what was gathered.
  HostStatus flush();

  HostStatus write(std::string_view bytes) override;
  HostStatus write_through() override;
  HostStatus take_attributes(const FileIdentity& like) override;
  HostResult<FileIdentity> identity() override;
  HostStatus sync() override;
  HostStatus close() override;

 private:
  OutputFile& out_;
  std::string& buffer_;
  std::size_t size_;
};

}  // namespace tolmere

#endif  // TOLMERE_PLATFORM_GATHERED_OUTPUT_H_
