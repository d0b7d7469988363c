// Text and JSON renderings of the dump tree.
#include "node.hpp"

#include <cstdio>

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
    return buf;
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

bool is_scalar(const Node& n) {
  return n.kind != Node::Kind::Object && n.kind != Node::Kind::Array;
}

void text_object(std::string& out, const Node& n, int indent);

void text_array(std::string& out, const Node& n, int indent) {
  out.append(static_cast<size_t>(indent), ' ');
  out += n.name + ":";
  if (n.children.empty()) out += " none";
  out += "\n";
  for (const Node& c : n.children) {
    if (c.kind == Node::Kind::Object) {
      text_object(out, c, indent + 2);
    } else {
      out.append(static_cast<size_t>(indent + 2), ' ');
      out += scalar_text(c) + "\n";
    }
  }
}

void text_object(std::string& out, const Node& n, int indent) {
  out.append(static_cast<size_t>(indent), ' ');
  if (!n.name.empty()) out += n.name + ":";
  bool first = n.name.empty();
  for (const Node& c : n.children) {
    if (!is_scalar(c) || c.json_only) continue;
    if (!first) out.push_back(' ');
    first = false;
    // A table's kind heads its line: "PAT pid=0x0000 ...".
    if (indent == 0 && c.name == "table" && c.kind == Node::Kind::String) {
      for (char ch : c.text) out.push_back(static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch));
      continue;
    }
    out += c.name + "=" + scalar_text(c);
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
