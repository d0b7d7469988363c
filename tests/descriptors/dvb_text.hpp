// Whether the raw bytes of a DVB text field (ETSI EN 300 468, Annex A) read as a given UTF-8 string,
// for the comparison with reference decodes, which hold DVB text decoded to UTF-8. The records keep
// the bytes as sent, so the test decodes them, as far as the test streams need: the default table
// (ISO/IEC 6937) and the ISO/IEC 8859 tables chosen by a leading byte, with their printable ASCII
// exact, ISO 8859-1, 8859-9 and 8859-15 exact too, and every other character (an ISO 6937 letter with
// or without its diacritic prefix, an upper-half character of another 8859 table) counted as one
// character of any value; UTF-8 text (leading byte 0x15) is compared as it stands. Control codes
// 0x80-0x9F are dropped, except the line break 0x8A. Other character tables (two-byte ones) are not
// handled: their text never matches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sectab_test {

// One character of the decoded text: a code point, or any code point (kAny).
constexpr uint32_t kAnyCharacter = 0xFFFFFFFF;

// The characters of the raw text, or nothing for a character table outside those handled.
inline std::optional<std::vector<uint32_t>> dvb_text_characters(const uint8_t* p, size_t n) {
  std::vector<uint32_t> out;
  if (n == 0) return out;
  enum Table { k6937, k8859, kUtf8 } table = k6937;
  unsigned part = 0;  // the ISO 8859 part
  size_t at = 0;
  if (p[0] >= 0x01 && p[0] <= 0x0B) {
    table = k8859;
    part = p[0] + 4U;
    at = 1;
  } else if (p[0] == 0x10) {
    if (n < 3) return std::nullopt;
    table = k8859;
    part = static_cast<unsigned>(p[1] << 8 | p[2]);
    at = 3;
  } else if (p[0] == 0x15) {
    table = kUtf8;
    at = 1;
  } else if (p[0] < 0x20) {
    return std::nullopt;
  }
  if (table == kUtf8) {
    // Decoded as it stands; a malformed sequence gives a character of any value.
    while (at < n) {
      const uint8_t b = p[at];
      const size_t len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
      if (len == 1 || at + len > n) {
        out.push_back(b < 0x80 ? b : kAnyCharacter);
        ++at;
        continue;
      }
      uint32_t cp = b & (0x7FU >> len);
      for (size_t i = 1; i < len; ++i) cp = cp << 6 | (p[at + i] & 0x3FU);
      out.push_back(cp);
      at += len;
    }
    return out;
  }
  for (; at < n; ++at) {
    const uint8_t b = p[at];
    if (b >= 0x80 && b <= 0x9F) {
      if (b == 0x8A) out.push_back('\n');
      continue;
    }
    if (b < 0x80) {
      out.push_back(b);
      continue;
    }
    if (table == k6937) {
      // 0xC1-0xCF: a non-spacing diacritic, one character with the letter that follows.
      if (b >= 0xC1 && b <= 0xCF && at + 1 < n) ++at;
      out.push_back(kAnyCharacter);
      continue;
    }
    uint32_t cp = b;
    if (part == 9) {
      switch (b) {
      case 0xD0: cp = 0x011E; break;
      case 0xDD: cp = 0x0130; break;
      case 0xDE: cp = 0x015E; break;
      case 0xF0: cp = 0x011F; break;
      case 0xFD: cp = 0x0131; break;
      case 0xFE: cp = 0x015F; break;
      default: break;
      }
    } else if (part == 15) {
      switch (b) {
      case 0xA4: cp = 0x20AC; break;
      case 0xA6: cp = 0x0160; break;
      case 0xA8: cp = 0x0161; break;
      case 0xB4: cp = 0x017D; break;
      case 0xB8: cp = 0x017E; break;
      case 0xBC: cp = 0x0152; break;
      case 0xBD: cp = 0x0153; break;
      case 0xBE: cp = 0x0178; break;
      default: break;
      }
    } else if (part != 1) {
      cp = kAnyCharacter;
    }
    out.push_back(cp);
  }
  return out;
}

inline std::vector<uint32_t> utf8_characters(const std::string& s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  std::vector<uint32_t> out;
  for (size_t at = 0; at < s.size();) {
    const uint8_t b = p[at];
    const size_t len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    uint32_t cp = len == 1 ? b : b & (0x7FU >> len);
    for (size_t i = 1; i < len && at + i < s.size(); ++i) cp = cp << 6 | (p[at + i] & 0x3FU);
    out.push_back(cp);
    at += len;
  }
  return out;
}

inline bool dvb_text_matches(const uint8_t* raw, size_t n, const std::string& utf8) {
  const auto ours = dvb_text_characters(raw, n);
  if (!ours) return false;
  const std::vector<uint32_t> theirs = utf8_characters(utf8);
  if (ours->size() != theirs.size()) return false;
  for (size_t i = 0; i < theirs.size(); ++i)
    if ((*ours)[i] != kAnyCharacter && (*ours)[i] != theirs[i]) return false;
  return true;
}

// The raw text as the test reads it, for failure messages: ASCII as it is, '?' for any other
// character.
inline std::string dvb_text_rendering(const uint8_t* raw, size_t n) {
  const auto chars = dvb_text_characters(raw, n);
  if (!chars) return "(character table not handled)";
  std::string out;
  for (uint32_t c : *chars) out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
  return out;
}

}  // namespace sectab_test
