// Text and JSON renderings of the dump tree.
#include "node.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dvb_text.hpp"

namespace sectab_tool {

Node& Node::hex(std::string n, const uint8_t* p, size_t len) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (size_t i = 0; i < len; ++i) {
    out.push_back(digits[p[i] >> 4]);
    out.push_back(digits[p[i] & 0x0F]);
  }
  children.push_back(Node{Kind::Hex, Style::Decimal, std::move(n), 0, std::move(out), {}, false});
  return *this;
}

namespace {

void json_escape(std::string& out, unsigned code) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\u%04x", code);
  out += buf;
}

void json_string(std::string& out, const std::string& s) {
  out.push_back('"');
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default:
      if (c >= 0x80) {
        // Text is UTF-8. A byte that begins no well-formed sequence (in a string that is not text)
        // is shown as the character of the same number, and C1 controls are escaped as the other
        // control characters are, so every line stays valid JSON and valid UTF-8.
        const size_t n = utf8_sequence_length(s.data() + i, s.size() - i);
        const bool c1 = n == 2 && c == 0xC2 && static_cast<unsigned char>(s[i + 1]) < 0xA0;
        if (n > 0 && !c1) {
          out.append(s, i, n);
        } else {
          json_escape(out, c1 ? static_cast<unsigned char>(s[i + 1]) : c);
        }
        i += n > 0 ? n : 1;
        continue;
      }
      if (c < 0x20 || c == 0x7F)
        json_escape(out, c);
      else
        out.push_back(static_cast<char>(c));
    }
    ++i;
  }
  out.push_back('"');
}

void json_value(std::string& out, const Node& n) {
  switch (n.kind) {
  case Node::Kind::Number:
    out += std::to_string(n.number);
    break;
  case Node::Kind::String:
  case Node::Kind::Hex:
    json_string(out, n.text);
    break;
  case Node::Kind::Object:
  case Node::Kind::Array: {
    const bool obj = n.kind == Node::Kind::Object;
    out.push_back(obj ? '{' : '[');
    bool first = true;
    for (const Node& c : n.children) {
      if (!first) out.push_back(',');
      first = false;
      if (obj) {
        json_string(out, c.name);
        out.push_back(':');
      }
      json_value(out, c);
      if (obj && c.kind == Node::Kind::Number && !c.text.empty()) {
        out.push_back(',');
        json_string(out, c.name + "_name");
        out.push_back(':');
        json_string(out, c.text);
      }
    }
    out.push_back(obj ? '}' : ']');
  }
  }
}

std::string scalar_text(const Node& n) {
  char buf[40];
  switch (n.kind) {
  case Node::Kind::Number:
    if (n.style == Node::Style::Hex32)
      std::snprintf(buf, sizeof buf, "0x%08llx", static_cast<unsigned long long>(n.number));
    else if (n.style == Node::Style::Hex16)
      std::snprintf(buf, sizeof buf, "0x%04llx", static_cast<unsigned long long>(n.number));
    else if (n.style == Node::Style::Hex8)
      std::snprintf(buf, sizeof buf, "0x%02llx", static_cast<unsigned long long>(n.number));
    else
      std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(n.number));
    if (n.text.empty()) return buf;
    // The standards' syntax names (service_descriptor, time_signal) stand bare; phrases and
    // values (digital television, 3/4) are set off in parentheses.
    if (n.text.find(' ') == std::string::npos && n.text.find('_') != std::string::npos)
      return std::string(buf) + " " + n.text;
    return std::string(buf) + " (" + n.text + ")";
  case Node::Kind::String: {
    std::string out;
    json_string(out, n.text);
    return out;
  }
  case Node::Kind::Hex:
    return n.text.empty() ? "-" : n.text;
  default:
    return {};
  }
}

// The characters of a UTF-8 string, for lining up text that holds names in other scripts.
size_t utf8_length(const std::string& s) {
  return static_cast<size_t>(
      std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool is_scalar(const Node& n) {
  return n.kind != Node::Kind::Object && n.kind != Node::Kind::Array;
}

// The scalars of an object as its text line shows them: "name=value", or for the table at the
// head of a line its kind in capitals.
std::vector<std::pair<const std::string*, std::string>> text_fields(const Node& n, bool head) {
  std::vector<std::pair<const std::string*, std::string>> fields;
  for (const Node& c : n.children) {
    if (!is_scalar(c) || c.json_only) continue;
    // A table's kind heads its line: "PAT pid=0x0000 ...".
    if (head && c.name == "table" && c.kind == Node::Kind::String) {
      std::string kind;
      for (char ch : c.text) kind.push_back(static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch));
      fields.emplace_back(&c.name, std::move(kind));
      continue;
    }
    fields.emplace_back(&c.name, c.name + "=" + scalar_text(c));
  }
  return fields;
}

// The column widths of the entries of a list, by the names of the fields up to and including the
// one that the width is for: entries line up where they show the same fields in the same order.
using Columns = std::map<std::string, size_t>;

void text_object(std::string& out, const Node& n, int indent, const Columns* columns = nullptr);

void text_array(std::string& out, const Node& n, int indent) {
  out.append(static_cast<size_t>(indent), ' ');
  out += n.name + ":";
  if (n.children.empty()) out += " none";
  out += "\n";
  Columns columns;
  for (const Node& c : n.children) {
    if (c.kind != Node::Kind::Object) continue;
    std::string key;
    for (const auto& [name, field] : text_fields(c, false)) {
      key += *name + '\0';
      size_t& width = columns[key];
      width = std::max(width, utf8_length(field));
    }
  }
  for (const Node& c : n.children) {
    if (c.kind == Node::Kind::Object) {
      text_object(out, c, indent + 2, &columns);
    } else {
      out.append(static_cast<size_t>(indent + 2), ' ');
      out += scalar_text(c) + "\n";
    }
  }
}

void text_object(std::string& out, const Node& n, int indent, const Columns* columns) {
  out.append(static_cast<size_t>(indent), ' ');
  if (!n.name.empty()) out += n.name + ":";
  const auto fields = text_fields(n, indent == 0);
  std::string key;
  for (size_t k = 0; k < fields.size(); ++k) {
    if (k > 0 || !n.name.empty()) out.push_back(' ');
    out += fields[k].second;
    if (columns == nullptr || k + 1 == fields.size()) continue;
    key += *fields[k].first + '\0';
    const auto it = columns->find(key);
    const size_t shown = utf8_length(fields[k].second);
    if (it != columns->end() && it->second > shown) out.append(it->second - shown, ' ');
  }
  out += "\n";
  for (const Node& c : n.children) {
    if (c.kind == Node::Kind::Array)
      text_array(out, c, indent + 2);
    else if (c.kind == Node::Kind::Object)
      text_object(out, c, indent + 2);
  }
}

} // namespace

std::string render_json(const Node& n) {
  std::string out;
  json_value(out, n);
  return out;
}

std::string render_text(const Node& n) {
  std::string out;
  text_object(out, n, 0);
  return out;
}

} // namespace sectab_tool
