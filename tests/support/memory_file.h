// Files held in memory, for feeding the readers and writers without a disk.
#ifndef TOLMERE_TESTS_SUPPORT_MEMORY_FILE_H_
#define TOLMERE_TESTS_SUPPORT_MEMORY_FILE_H_

#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace tolmere::testing {

// Reads the bytes it was given, at most `chunk` at a time. With a
// `fail_at` offset, a read that reaches that offset reports an error instead.
class MemoryInputFile final : public InputFile {
 public:
  explicit MemoryInputFile(std::string bytes, std::size_t chunk = 1 << 16,
                           std::optional<std::size_t> fail_at = std::nullopt);

  HostResult<std::size_t> read(char* out, std::size_t capacity) override;
  // The size of the bytes given; nothing else is known of the file.
  HostResult<FileIdentity> identity() override;

 private:
  std::string bytes_;
  std::size_t chunk_;
  std::optional<std::size_t> fail_at_;
  std::size_t position_ = 0;
};

// Collects what is written into `sink`, which must outlive the file.
class MemoryOutputFile final : public OutputFile {
 public:
  explicit MemoryOutputFile(std::string& sink) : sink_(sink) {}

  HostStatus write(std::string_view bytes) override;
  HostStatus write_through() override { return closed_ ? HostStatus::failure(EBADF) : HostStatus(); }
  HostStatus take_attributes(const FileIdentity&) override { return HostStatus(); }
  HostResult<FileIdentity> identity() override { return FileIdentity(); }
  HostStatus sync() override { return closed_ ? HostStatus::failure(EBADF) : HostStatus(); }
  HostStatus close() override;

 private:
  std::string& sink_;
  bool closed_ = false;
};

}  // namespace tolmere::testing

#endif  // TOLMERE_TESTS_SUPPORT_MEMORY_FILE_H_
