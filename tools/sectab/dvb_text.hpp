// DVB strings shown as UTF-8 text: the character tables of ETSI EN 300 468, Annex A.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sectab_tool {

// The text of a DVB string. Its first bytes select the character table (Table A.3): none, when the
// first byte is 0x20 or above, for the Latin alphabet of Figure A.1; 0x01 to 0x0B for parts 5 to 15
// of ISO/IEC 8859; 0x10 0x00 NN for part NN; 0x11 for the Basic Multilingual Plane of ISO/IEC 10646
// in two bytes; 0x12 KS X 1001, 0x13 GB 2312, 0x14 Big5, 0x15 UTF-8.
// The control codes 0x80 to 0x9F (0xE080 to 0xE09F in the two-byte tables) are no characters:
// CR/LF (0x8A) becomes a newline, emphasis on and off (0x86, 0x87) and the reserved and
// user-defined codes are left out, and so are the C0 control codes but for a line feed. A byte that is not valid in the
// selected table shows as \xNN, and a string whose table is reserved or compressed (0x1F) shows every byte so; the
// result is always valid UTF-8.
std::string dvb_text(const uint8_t* p, size_t len);

// Length of the well-formed UTF-8 sequence of two to four bytes at s (RFC 3629: no overlong form,
// no surrogate, nothing beyond U+10FFFF) within the `left` bytes there, or 0.
size_t utf8_sequence_length(const char* s, size_t left);

// Bytes of ISO/IEC 8859-1, the coding of the language and country codes of EN 300 468.
std::string latin1_text(const uint8_t* p, size_t len);

} // namespace sectab_tool
