// A small tree of named values that the dump builds for each table and renders as text or JSON.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "names.hpp"

namespace sectab_tool {

struct Node {
  enum class Kind { Object, Array, Number, String, Hex };
  // How a number is shown in the text form; JSON always carries plain decimal numbers.
  enum class Style { Decimal, Hex32, Hex16, Hex8 };

  Kind kind = Kind::Object;
  Style style = Style::Decimal;
  std::string name;
  uint64_t number = 0;
  // String: UTF-8 text; Hex: already hex-encoded; Number: the name of its value, empty without one.
  std::string text;
  std::vector<Node> children;
  bool json_only = false; // left out of the text form, which shows the same thing otherwise

  static Node object(std::string n = {}) { return Node{Kind::Object, Style::Decimal, std::move(n), 0, {}, {}, false}; }
  static Node array(std::string n) { return Node{Kind::Array, Style::Decimal, std::move(n), 0, {}, {}, false}; }

  Node& num(std::string n, uint64_t v, Style s = Style::Decimal) {
    children.push_back(Node{Kind::Number, s, std::move(n), v, {}, {}, false});
    return *this;
  }
  // A number with the name that `names` gives its value, if any. JSON carries the name under the
  // number's key with "_name" appended, right after the number; the text form shows it beside the
  // number: bare when it is one of the standards' syntax names ("tag=0x48 service_descriptor"),
  // in parentheses otherwise ("type=0x1b (H.264 video)").
  Node& num(std::string n, uint64_t v, Style s, NameTable names) {
    num(std::move(n), v, s);
    const char* name = v <= UINT32_MAX ? name_of(names, static_cast<uint32_t>(v)) : nullptr;
    if (name != nullptr) children.back().text = name;
    return *this;
  }
  Node& num(std::string n, uint64_t v, NameTable names) { return num(std::move(n), v, Style::Decimal, names); }
  Node& str(std::string n, std::string v) {
    children.push_back(Node{Kind::String, Style::Decimal, std::move(n), 0, std::move(v), {}, false});
    return *this;
  }
  Node& hex(std::string n, const uint8_t* p, size_t len);
  // A text field: its text under its name and, in JSON only, its bytes in hex under the name with
  // "_bytes" appended.
  Node& text_field(const std::string& n, std::string utf8, const uint8_t* p, size_t len) {
    str(n, std::move(utf8)).hex(n + "_bytes", p, len);
    children.back().json_only = true;
    return *this;
  }
  Node& add(Node child) {
    children.push_back(std::move(child));
    return children.back();
  }
};

// One JSON object on one line (JSON Lines).
std::string render_json(const Node& n);
// Indented readable text: scalars of an object on one line, nested lists indented below. The
// entries of a list line up: a field starts in the same column in every entry whose fields up to
// it have the same names.
std::string render_text(const Node& n);

} // namespace sectab_tool
