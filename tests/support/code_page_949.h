// Code page 949 read by the host's own converter, so that a test can check
// the converter's code page 949 texts against their UTF-8 form: iconv on
// POSIX hosts, MultiByteToWideChar on Windows.
#ifndef TOLMERE_TESTS_SUPPORT_CODE_PAGE_949_H_
#define TOLMERE_TESTS_SUPPORT_CODE_PAGE_949_H_

#include <optional>
#include <string>
#include <string_view>

namespace tolmere::testing {

// `cp949` as UTF-8, or nothing when the host has no converter for code
// page 949 or `cp949` holds a byte sequence that is not code page 949.
std::optional<std::string> cp949_to_utf8(std::string_view cp949);

// True when the host's converter reads the bytes `lead`, `trail` as exactly
// one character. Windows' code page 949 reads so every pair it assigns;
// glibc's leaves out the user-defined rows 0xC9 and 0xFE.
bool host_reads_one_character(unsigned char lead, unsigned char trail);

}  // namespace tolmere::testing

#endif  // TOLMERE_TESTS_SUPPORT_CODE_PAGE_949_H_
