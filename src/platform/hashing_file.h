// An output file that counts and hashes what passes through it, so that the
// size and the hash of a file's bytes are known the moment it is closed,
// without reading it back.
#ifndef TOLMERE_PLATFORM_HASHING_FILE_H_
#define TOLMERE_PLATFORM_HASHING_FILE_H_

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/content_hasher.h"
#include "platform/file_system.h"

namespace tolmere {

// The 64-bit XXH3 hash of `bytes` (seed 0), the hash the journal keeps.
std::uint64_t content_hash(std::string_view bytes);

// Forwards every call to the file it owns and hashes (XXH3, 64 bits) and
// counts the bytes of every write the file accepted. A write it refuses
// makes the figures stand for no file, which failed() then says.
class HashingOutputFile final : public OutputFile {
 public:
  explicit HashingOutputFile(std::unique_ptr<OutputFile> file);
  ~HashingOutputFile() override;
  HashingOutputFile(const HashingOutputFile&) = delete;
  HashingOutputFile& operator=(const HashingOutputFile&) = delete;

  HostStatus write(std::string_view bytes) override;
  HostStatus write_through() override;
  HostStatus take_attributes(const FileIdentity& like) override;
  HostResult<FileIdentity> identity() override;
  HostStatus sync() override;
  HostStatus close() override;

  std::uint64_t size() const { return hasher_.size(); }
  // The hash of the bytes written so far; content_hash of them all.
  std::uint64_t hash() const;
  // True when some write was refused: the file's content is not known.
  bool failed() const { return !refusal_.ok(); }
  // The host's answer to the first write it refused; success when none was.
  const HostStatus& refusal() const { return refusal_; }

 private:
  std::unique_ptr<OutputFile> file_;
  ContentHasher hasher_;
  HostStatus refusal_;
};

}  // namespace tolmere

#endif  // TOLMERE_PLATFORM_HASHING_FILE_H_
