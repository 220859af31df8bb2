// What the POSIX and the Windows host file systems share: the stdio input
// file, the buffered descriptor output file and the calls made through
// std::filesystem alike on both. Internal to src/platform.
//
// The few host calls these are built on are declared here and defined by the
// host's own file, host_file_system_posix.cc or host_file_system_windows.cc.
#ifndef TOLMERE_PLATFORM_HOST_FILES_H_
#define TOLMERE_PLATFORM_HOST_FILES_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/file_system.h"

namespace tolmere::host {

// Opens `path` for reading bytes with the C runtime; null on failure.
std::FILE* open_stream(const std::filesystem::path& path);

// The length of the open file behind `stream`, or nothing when the host
// cannot tell.
std::optional<std::uint64_t> stream_size(std::FILE* stream);

// Writes up to `size` bytes to `fd` in one call (an interrupted call is made
// again). Returns how many it took, or 0 or less on failure.
std::int64_t write_some(int fd, const char* data, std::size_t size);

// Pushes what was written to `fd` through to the disk; false on failure.
bool sync_fd(int fd);

// Closes `fd`; false on failure.
bool close_fd(int fd);

// An InputFile over `stream`, which it closes; null for a null stream.
std::unique_ptr<InputFile> wrap_input(std::FILE* stream);

// An exclusive create of `path` by `open_new`, a host call that returns the
// new file's descriptor, or a negative value with errno distinguishing a name
// already taken (EEXIST) from other refusals. The OutputFile is allocated
// before the file exists, so once it does nothing can fail before it is
// handed back.
CreatedFile created_file(const std::filesystem::path& path, int (*open_new)(const std::filesystem::path&));

// The calls both hosts make through std::filesystem; each host adds the rest.
class PortableFileSystem : public FileSystem {
 public:
  std::unique_ptr<InputFile> open_read(const std::filesystem::path& path) override;
  bool remove(const std::filesystem::path& path) override;
  bool entry_exists(const std::filesystem::path& path) override;
  void create_directory(const std::filesystem::path& path) override;
  std::optional<std::filesystem::path> current_directory() override;
  std::optional<std::filesystem::path> resolve_links(const std::filesystem::path& path) override;
};

}  // namespace tolmere::host

#endif  // TOLMERE_PLATFORM_HOST_FILES_H_
