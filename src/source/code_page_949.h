// Which byte pairs code page 949 assigns a character, as Windows converts it
// (MultiByteToWideChar with MB_ERR_INVALID_CHARS): the one table the
// converter has of the code page, the same in every build. It holds the
// extension's Hangul, KS X 1001 with the euro and registered signs, and the
// user-defined rows 0xC9 and 0xFE, which Windows maps to the private use area;
// no pair of the rows 0xAD to 0xAF from 0xA1 on, nor any other gap.
#ifndef TOLMERE_SOURCE_CODE_PAGE_949_H_
#define TOLMERE_SOURCE_CODE_PAGE_949_H_

namespace tolmere {

// True when `lead` followed by `trail` is one character of code page 949.
// A lead byte outside 0x81 to 0xFE makes no pair.
bool cp949_assigns(unsigned char lead, unsigned char trail);

}  // namespace tolmere

#endif  // TOLMERE_SOURCE_CODE_PAGE_949_H_
