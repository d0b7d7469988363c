// A small JSON reader for the reference decodes beside the test streams: objects keep their members
// in file order, numbers keep their text. Enough for well-formed files written by a JSON library;
// anything else makes parse() return false.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sectab_test {

struct Json {
  enum Type { kNull, kBool, kNumber, kString, kArray, kObject } type = kNull;
  bool boolean = false;
  std::string text;  // the string, or the number as written
  std::vector<Json> items;
  // A member of an object: its key and its value. Defined after the class, with the functions that
  // read the members, where Json is complete: clang with libstdc++ refuses a container of Json
  // values destroyed inside the class (a std::pair<std::string, Json> member, a static local).
  struct Member;
  std::vector<Member> members;

  const Json* get(std::string_view key) const;
  std::string name() const {
    const Json* n = get("#name");
    return n != nullptr && n->type == kString ? n->text : std::string();
  }
  // The "#nodes" children, empty when there are none.
  const std::vector<Json>& nodes() const;
  uint64_t number() const { return type == kNumber ? std::strtoull(text.c_str(), nullptr, 10) : 0; }
};

struct Json::Member {
  std::string key;
  Json value;
};

inline const Json* Json::get(std::string_view key) const {
  for (const Member& m : members)
    if (m.key == key) return &m.value;
  return nullptr;
}

inline const std::vector<Json>& Json::nodes() const {
  static const std::vector<Json> none;
  const Json* n = get("#nodes");
  return n != nullptr && n->type == kArray ? n->items : none;
}

class JsonParser {
public:
  explicit JsonParser(std::string_view in) : in_(in) {}

  bool parse(Json& out) {
    if (!value(out)) return false;
    space();
    return pos_ == in_.size();
  }

private:
  void space() {
    while (pos_ < in_.size() && (in_[pos_] == ' ' || in_[pos_] == '\n' || in_[pos_] == '\r' || in_[pos_] == '\t'))
      ++pos_;
  }
  bool literal(std::string_view word) {
    if (in_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }
  bool value(Json& out) {
    space();
    if (pos_ >= in_.size()) return false;
    const char c = in_[pos_];
    if (c == '{') return object(out);
    if (c == '[') return array(out);
    if (c == '"') {
      out.type = Json::kString;
      return string(out.text);
    }
    if (literal("true")) return out.type = Json::kBool, out.boolean = true, true;
    if (literal("false")) return out.type = Json::kBool, out.boolean = false, true;
    if (literal("null")) return out.type = Json::kNull, true;
    const size_t start = pos_;
    while (pos_ < in_.size() && std::string_view("+-0123456789.eE").find(in_[pos_]) != std::string_view::npos) ++pos_;
    if (pos_ == start) return false;
    out.type = Json::kNumber;
    out.text = std::string(in_.substr(start, pos_ - start));
    return true;
  }
  bool object(Json& out) {
    out.type = Json::kObject;
    ++pos_;
    space();
    if (pos_ < in_.size() && in_[pos_] == '}') return ++pos_, true;
    for (;;) {
      space();
      std::string key;
      if (pos_ >= in_.size() || in_[pos_] != '"' || !string(key)) return false;
      space();
      if (pos_ >= in_.size() || in_[pos_++] != ':') return false;
      Json v;
      if (!value(v)) return false;
      out.members.push_back({std::move(key), std::move(v)});
      space();
      if (pos_ >= in_.size()) return false;
      const char c = in_[pos_++];
      if (c == '}') return true;
      if (c != ',') return false;
    }
  }
  bool array(Json& out) {
    out.type = Json::kArray;
    ++pos_;
    space();
    if (pos_ < in_.size() && in_[pos_] == ']') return ++pos_, true;
    for (;;) {
      Json v;
      if (!value(v)) return false;
      out.items.push_back(std::move(v));
      space();
      if (pos_ >= in_.size()) return false;
      const char c = in_[pos_++];
      if (c == ']') return true;
      if (c != ',') return false;
    }
  }
  bool string(std::string& out) {
    ++pos_;  // the opening quote
    while (pos_ < in_.size()) {
      const char c = in_[pos_++];
      if (c == '"') return true;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= in_.size()) return false;
      const char e = in_[pos_++];
      switch (e) {
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'u': {
        if (pos_ + 4 > in_.size()) return false;
        const unsigned long cp = std::strtoul(std::string(in_.substr(pos_, 4)).c_str(), nullptr, 16);
        pos_ += 4;
        utf8(cp, out);  // a surrogate half is kept as it is: no text compared here needs one
        break;
      }
      default:
        out += e;
        break;  // \" \\ \/
      }
    }
    return false;
  }
  static void utf8(unsigned long cp, std::string& out) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  std::string_view in_;
  size_t pos_ = 0;
};

}  // namespace sectab_test
