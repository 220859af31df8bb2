/*
 * Turns a failed file call's status into words that can stand as an argument in a failure line, as
 * ConsoleReport::file_failed uses them. host_reason first sorts the status into a HostReason, and
 * each named reason returns its text at once. What is left is told apart by the raw error code.
 */
#include "run/failure_reason.h"

#include "platform/host_reason.h"

namespace tolmere {

std::string failure_reason(const HostStatus& status, ConsoleEncoding encoding) {
  switch (host_reason(status)) {
    case HostReason::kNoSpace:
      return console_text(Text::kReasonNoSpace, encoding);
    case HostReason::kNoPermission:
      return console_text(Text::kReasonNoPermission, encoding);
    case HostReason::kReadOnly:
      return console_text(Text::kReasonReadOnly, encoding);
    case HostReason::kQuota:
      return console_text(Text::kReasonQuota, encoding);
    case HostReason::kTooManyOpen:
      return console_text(Text::kReasonTooManyOpen, encoding);
    case HostReason::kNameTooLong:
      return console_text(Text::kReasonNameTooLong, encoding);
    case HostReason::kIo:
      return console_text(Text::kReasonIo, encoding);
    case HostReason::kNotDirectory:
      return console_text(Text::kReasonNotDirectory, encoding);
    case HostReason::kExists:
      return console_text(Text::kReasonExists, encoding);
    case HostReason::kInUse:
      return console_text(Text::kReasonInUse, encoding);
    case HostReason::kNoSuchFile:
      return console_text(Text::kReasonNoSuchFile, encoding);
    case HostReason::kIsDirectory:
      return console_text(Text::kReasonIsDirectory, encoding);
    case HostReason::kNotRegular:
      return console_text(Text::kReasonNotRegular, encoding);
    // Only kOther gets past the switch by a case of its own; the lines below then decide between a
    // changed file and a bare number.
    case HostReason::kOther:
      break;
  }
  // Must come before the numbered text, or a status without a host error would be reported as code
  // 0.
  if (status.ok() || status.error() == 0) return console_text(Text::kReasonChanged, encoding);
  // A code of 1234 that host_reason leaves as kOther shows up in the text as the decimal 1234.
  return console_text(Text::kReasonCode, encoding, TextArg(static_cast<std::int32_t>(status.error())));
}

}  // namespace tolmere
