/*
 * Small writes collect in the caller's string, and each path that writes, syncs or closes empties
 * it first, so bytes reach the wrapped file in order.
 */
#include "platform/gathered_output.h"

namespace tolmere {

GatheredOutput::GatheredOutput(OutputFile& out, std::string& buffer, std::size_t size)
    : out_(out), buffer_(buffer), size_(size) {
  buffer_.clear();
  buffer_.reserve(size_);
}

HostStatus GatheredOutput::flush() {
  if (buffer_.empty()) return HostStatus();
  const HostStatus wrote = out_.write(buffer_);
  buffer_.clear();
  return wrote;
}

HostStatus GatheredOutput::write(std::string_view bytes) {
  // With size_ 100 and 60 bytes held, 40 more fill the buffer and stay; 41 more flush the 60
  // first.
  if (buffer_.size() + bytes.size() > size_) {
    if (const HostStatus flushed = flush(); !flushed) return flushed;
  }
  // Nothing is held here: a piece this large forced the flush above or, at exactly size_, found
  // the buffer empty.
  if (bytes.size() >= size_) return out_.write(bytes);
  buffer_.append(bytes);
  return HostStatus();
}

HostStatus GatheredOutput::write_through() {
  if (const HostStatus flushed = flush(); !flushed) return flushed;
  return out_.write_through();
}

HostStatus GatheredOutput::take_attributes(const FileIdentity& like) {
  if (const HostStatus flushed = flush(); !flushed) return flushed;
  return out_.take_attributes(like);
}

HostResult<FileIdentity> GatheredOutput::identity() { return out_.identity(); }

HostStatus GatheredOutput::sync() {
  if (const HostStatus flushed = flush(); !flushed) return flushed;
  return out_.sync();
}

HostStatus GatheredOutput::close() {
  // A refused flush still closes the file, but its status outranks close()'s.
  const HostStatus flushed = flush();
  const HostStatus closed = out_.close();
  return flushed ? closed : flushed;
}

}  // namespace tolmere
