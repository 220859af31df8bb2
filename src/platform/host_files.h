// What the POSIX and the Windows host file systems share: the input and the
// buffered output file over a descriptor, and the calls made through
// std::filesystem alike on both. Internal to src/platform.
//
// The few host calls these are built on are declared here and defined by the
// host's own file, host_file_system_posix.cc or host_file_system_windows.cc.
#ifndef TOLMERE_PLATFORM_HOST_FILES_H_
#define TOLMERE_PLATFORM_HOST_FILES_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "platform/file_system.h"

namespace tolmere::host {

// The failure that the C library's errno tells now, in the host's own
// codes (Windows: the GetLastError code it stands for).
HostStatus errno_failure();

// The failure of a write that the host took none of, with no code of its
// own: an input/output error.
HostStatus io_failure();

// Reads up to `size` bytes from `fd` (an interrupted call is made again).
// Returns how many it got, 0 at the end, or less than 0 on failure.
std::int64_t read_some(int fd, char* data, std::size_t size);

// Writes up to `size` bytes to `fd` in one call (an interrupted call is made
// again). Returns how many it took, or 0 or less on failure.
std::int64_t write_some(int fd, const char* data, std::size_t size);

// Pushes what was written to `fd` through to the disk.
HostStatus sync_fd(int fd);
// Sets the host writing the `length` bytes at `offset` of `fd` to the disk,
// without waiting: a later sync_fd has less left to wait for. Only advice
// (Linux: sync_file_range; elsewhere nothing).
void start_writing_back(int fd, std::uint64_t offset, std::uint64_t length);

// Closes `fd`.
HostStatus close_fd(int fd);

// True on a host with no call that pushes a whole file system to the disk
// (Windows): there every output file is pushed to the disk (sync_fd) as it
// is closed, unless nothing was written to it since its last sync.
extern const bool kSyncOnClose;

// The identity of the open file behind `fd`.
HostResult<FileIdentity> fd_identity(int fd);

// Gives the open file behind `fd` the permission bits, owner and group of
// `like` (see OutputFile::take_attributes).
HostStatus fd_take_attributes(int fd, const FileIdentity& like);

// An InputFile over `fd`, which it closes; null for a negative `fd`.
std::unique_ptr<InputFile> wrap_input(int fd);

// An OutputFile that has no file yet and is handed one by created_file.
// Allocated before the file exists, so that once it does nothing can fail
// before it is handed back.
std::unique_ptr<OutputFile> unopened_output();

// What an exclusive create that gave `fd` came to, with `file` (from
// unopened_output) taking it over: for a negative `fd`, `status` tells a name
// already taken (EEXIST) from other refusals.
CreatedFile created_file(std::unique_ptr<OutputFile> file, int fd, HostStatus status);

// The working directory, and the resolving of links through std::filesystem
// (the Windows host's where Wine gives no final path): it weighs no owner.
HostResult<std::filesystem::path> current_directory();
HostResult<std::filesystem::path> resolve_links(const std::filesystem::path& path);

}  // namespace tolmere::host

#endif  // TOLMERE_PLATFORM_HOST_FILES_H_
