// A small tree of named values that the dump builds for each table and renders as text or JSON.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sectab_tool {

struct Node {
  enum class Kind { Object, Array, Number, String, Hex };
  // How a number is shown in the text form; JSON always carries plain decimal numbers.
  enum class Style { Decimal, Hex32, Hex16, Hex8 };

  Kind kind = Kind::Object;
  Style style = Style::Decimal;
  std::string name;
  uint64_t number = 0;
  std::string text;  // String: raw bytes as text; Hex: already hex-encoded
  std::vector<Node> children;

  static Node object(std::string n = {}) { return Node{Kind::Object, Style::Decimal, std::move(n), 0, {}, {}}; }
  static Node array(std::string n) { return Node{Kind::Array, Style::Decimal, std::move(n), 0, {}, {}}; }

  Node& num(std::string n, uint64_t v, Style s = Style::Decimal) {
    children.push_back(Node{Kind::Number, s, std::move(n), v, {}, {}});
    return *this;
  }
  Node& str(std::string n, std::string v) {
    children.push_back(Node{Kind::String, Style::Decimal, std::move(n), 0, std::move(v), {}});
    return *this;
  }
  Node& hex(std::string n, const uint8_t* p, size_t len);
  Node& add(Node child) {
    children.push_back(std::move(child));
    return children.back();
  }
};

// One JSON object on one line (JSON Lines).
std::string render_json(const Node& n);
// Indented readable text: scalars of an object on one line, nested lists indented below.
std::string render_text(const Node& n);

}  // namespace sectab_tool
