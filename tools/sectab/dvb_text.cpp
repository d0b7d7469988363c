// DVB strings as UTF-8 (ETSI EN 300 468, Annex A), converted with the C library's iconv.
#include "dvb_text.hpp"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <iterator>
#include <map>
#include <string>

namespace sectab_tool {

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(static_cast<intptr_t>(-1));

enum class Form {
  kLatin,   // the default table, Figure A.1
  kSingle,  // a part of ISO/IEC 8859
  kTwoByte, // a table of two-byte characters, whose control codes are 0xE080 to 0xE09F
  kUtf8,    // taken as it stands: the final pass escapes what is not well-formed
  kNone,    // reserved or compressed: not read
};

// How the bytes of a string are read once its selection bytes are passed.
struct Selection {
  const char* charset; // iconv's name of the table; null where iconv plays no part
  size_t skip;         // selection bytes in front of the text
  Form form;
  size_t unit = 1; // bytes of one character in a fixed-width table
};

// iconv's names of the parts of ISO/IEC 8859, by part number; part 12 was never published.
const char* iso_8859(unsigned part) {
  static const char* const kParts[] = {nullptr,      "ISO-8859-1",  "ISO-8859-2",  "ISO-8859-3",
                                       "ISO-8859-4", "ISO-8859-5",  "ISO-8859-6",  "ISO-8859-7",
                                       "ISO-8859-8", "ISO-8859-9",  "ISO-8859-10", "ISO-8859-11",
                                       nullptr,      "ISO-8859-13", "ISO-8859-14", "ISO-8859-15"};
  return part < std::size(kParts) ? kParts[part] : nullptr;
}

// Table A.3: the selection by the first byte (and, for 0x10, the two that follow it).
Selection select_table(const uint8_t* p, size_t len) {
  const uint8_t first = p[0];
  if (first >= 0x20) return {"ISO_6937", 0, Form::kLatin};
  if (first >= 0x01 && first <= 0x0B) return {iso_8859(first + 4u), 1, Form::kSingle};
  switch (first) {
  case 0x10:
    if (len >= 3 && p[1] == 0x00) return {iso_8859(p[2]), 3, Form::kSingle};
    break;
  case 0x11:
    return {"UCS-2BE", 1, Form::kTwoByte, 2};
  case 0x12:
    return {"EUC-KR", 1, Form::kTwoByte};
  case 0x13:
    return {"GB2312", 1, Form::kTwoByte};
  case 0x14:
    return {"BIG5", 1, Form::kTwoByte};
  case 0x15: // not through iconv: the C library's UTF-8 decoder takes five- and six-byte forms
    return {nullptr, 1, Form::kUtf8};
  default:
    break; // 0x00, 0x0C to 0x0F, 0x16 to 0x1E reserved; 0x1F compressed
  }
  return {nullptr, 0, Form::kNone};
}

// One converter per table, opened when first needed and kept for the other strings.
class Converters {
public:
  Converters() = default;
  Converters(const Converters&) = delete;
  Converters& operator=(const Converters&) = delete;
  ~Converters() {
    for (auto& [name, cd] : open_)
      if (cd != kNoConverter) iconv_close(cd);
  }
  iconv_t get(const char* charset) {
    auto [it, fresh] = open_.try_emplace(charset, kNoConverter);
    if (fresh) it->second = iconv_open("UTF-8", charset);
    return it->second;
  }

private:
  std::map<std::string, iconv_t> open_;
};

Converters& converters() {
  static Converters c;
  return c;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void escape(std::string& out, uint8_t b) {
  static const char kDigits[] = "0123456789abcdef";
  out += "\\x";
  out.push_back(kDigits[b >> 4]);
  out.push_back(kDigits[b & 0x0F]);
}

// Control code 0x80 to 0x9F (Table A.1): only CR/LF has a meaning as text.
void control(std::string& out, uint8_t code) {
  if (code == 0x8A) out.push_back('\n');
}

// The combining marks of the non-spacing diacritical marks 0xC1 to 0xCF of Figure A.1 (0xC9 and
// 0xCC are unassigned there).
constexpr char32_t kMarks[] = {0x0300, 0x0301, 0x0302, 0x0303, 0x0304, 0x0306, 0x0307, 0x0308,
                               0,      0x030A, 0x0327, 0,      0x030B, 0x0328, 0x030C};

// Where the Latin alphabet of Figure A.1 goes beyond the ISO 6937 of the C library: the euro sign at
// 0xA4, and a diacritical mark (sent in front of its letter) on a letter that has no precomposed
// character, which becomes the letter followed by the combining mark. Returns the bytes used, 0
// when neither applies.
size_t latin_extra(const uint8_t* p, size_t left, std::string& out) {
  if (p[0] == 0xA4) {
    append_utf8(out, 0x20AC);
    return 1;
  }
  if (p[0] >= 0xC1 && p[0] <= 0xCF && left >= 2 && p[1] >= 0x20 && p[1] <= 0x7E) {
    const char32_t mark = kMarks[p[0] - 0xC1];
    if (mark == 0) return 0;
    out.push_back(static_cast<char>(p[1]));
    append_utf8(out, mark);
    return 2;
  }
  return 0;
}

// What the converter refused at p: an extra of the default table, a control code of a two-byte
// table that the converter does not know, or else one character's bytes escaped. Returns the bytes
// used, at least 1.
size_t refused(const Selection& sel, const uint8_t* p, size_t left, std::string& out) {
  if (sel.form == Form::kLatin) {
    if (const size_t used = latin_extra(p, left, out)) return used;
  } else if (sel.form == Form::kTwoByte && left >= 2 && p[0] == 0xE0 && p[1] >= 0x80 && p[1] <= 0x9F) {
    control(out, p[1]);
    return 2;
  }
  const size_t n = sel.unit < left ? sel.unit : left;
  for (size_t i = 0; i < n; ++i) escape(out, p[i]);
  return n;
}

void convert(iconv_t cd, const Selection& sel, const uint8_t* p, size_t len, std::string& out) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  // iconv's input parameter is not const, but the input is only read.
  char* in = reinterpret_cast<char*>(const_cast<uint8_t*>(p));
  size_t in_left = len;
  while (in_left > 0) {
    char buf[512];
    char* o = buf;
    size_t o_left = sizeof buf;
    const size_t r = iconv(cd, &in, &in_left, &o, &o_left);
    const int err = errno;
    out.append(buf, static_cast<size_t>(o - buf));
    if (r != static_cast<size_t>(-1) || err == E2BIG) continue;
    // An invalid sequence, or an incomplete one at the end of the string.
    const size_t used = refused(sel, reinterpret_cast<const uint8_t*>(in), in_left, out);
    in += used;
    in_left -= used;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
}

// The final pass over the converted text. The converters pass the control codes on as U+0080 to
// U+009F (single-byte tables, UTF-8) or U+E080 to U+E09F (the two-byte tables, where Table A.2 puts
// them); those of the C0 set, which the DVB tables leave unassigned behind the selection bytes, are
// left out as well, but for a line feed. Whatever is not well-formed UTF-8 is escaped.
std::string finished(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<uint8_t>(s[i]);
    if (c < 0x80) {
      if (c >= 0x20 || c == '\n') out.push_back(s[i]);
      ++i;
      continue;
    }
    const size_t n = utf8_sequence_length(s.data() + i, s.size() - i);
    if (n == 0) {
      escape(out, c);
      ++i;
      continue;
    }
    const auto at = [&](size_t k) { return static_cast<uint8_t>(s[i + k]); };
    if (n == 2 && c == 0xC2 && at(1) <= 0x9F)
      control(out, at(1));
    else if (n == 3 && c == 0xEE && at(1) == 0x82 && at(2) <= 0x9F)
      control(out, at(2));
    else
      out.append(s, i, n);
    i += n;
  }
  return out;
}

} // namespace

std::string dvb_text(const uint8_t* p, size_t len) {
  std::string out;
  if (len == 0) return out;
  const Selection sel = select_table(p, len);
  if (sel.form == Form::kUtf8)
    return finished(std::string(reinterpret_cast<const char*>(p + sel.skip), len - sel.skip));
  const iconv_t cd = sel.charset != nullptr ? converters().get(sel.charset) : kNoConverter;
  if (cd == kNoConverter) {
    for (size_t i = 0; i < len; ++i) escape(out, p[i]);
    return out;
  }
  convert(cd, sel, p + sel.skip, len - sel.skip, out);
  return finished(out);
}

size_t utf8_sequence_length(const char* s, size_t left) {
  const auto at = [s](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t c = at(0);
  size_t n = 0;
  uint8_t lo = 0x80, hi = 0xBF; // bounds of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0; // no overlong form
    if (c == 0xED) hi = 0x9F; // no surrogate
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90; // no overlong form
    if (c == 0xF4) hi = 0x8F; // nothing beyond U+10FFFF
  } else {
    return 0;
  }
  if (left < n || at(1) < lo || at(1) > hi) return 0;
  for (size_t k = 2; k < n; ++k)
    if (at(k) < 0x80 || at(k) > 0xBF) return 0;
  return n;
}

std::string latin1_text(const uint8_t* p, size_t len) {
  std::string out;
  for (size_t i = 0; i < len; ++i) append_utf8(out, p[i]);
  return out;
}

} // namespace sectab_tool
