// A small JSON reader for the test-vector files (test use only): objects,
// arrays, strings without \u escapes beyond ASCII, numbers, true/false/null.
#pragma once
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace kvjson {

// Turns a JSON text into a tree of values by recursive descent. A single position moves forward
// through the text: value() looks at the next character to choose the kind, and calls itself for
// array elements and object members. Faults the parser finds itself are thrown as
// std::runtime_error with that position. Readers then walk the tree by key, and a missing key
// yields a Null value instead of an error.
struct Value {
  enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
  bool b = false;
  double num = 0;
  std::string str;
  std::vector<Value> arr;
  std::map<std::string, Value> obj;

  // Lookups can be chained without checks: on a missing key, or on a value that is no object, the
  // result is one shared Null whose str is empty, num is 0 and arr has no elements.
  const Value &operator[](const std::string &k) const {
    static const Value none;
    auto it = obj.find(k);
    return it == obj.end() ? none : it->second;
  }
  bool has(const std::string &k) const { return obj.count(k) != 0; }
};

class Parser {
 public:
  explicit Parser(const std::string &t) : s(t) {}
  Value parse() {
    Value v = value();
    ws();
    if (i != s.size()) fail("trailing text");
    return v;
  }

 private:
  // Only a reference, so the text must outlive the parser.
  const std::string &s;
  size_t i = 0;

  [[noreturn]] void fail(const char *why) {
    throw std::runtime_error(std::string(why) + " at " + std::to_string(i));
  }
  void ws() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == '\r' || s[i] == '\t')) i++;
  }
  bool eat(char c) {
    ws();
    if (i < s.size() && s[i] == c) {
      i++;
      return true;
    }
    return false;
  }
  void expect(char c) {
    if (!eat(c)) fail("unexpected character");
  }
  Value value() {
    ws();
    if (i >= s.size()) fail("unexpected end");
    Value v;
    char c = s[i];
    if (c == '{') {
      v.kind = Value::Object;
      i++;
      if (eat('}')) return v;
      do {
        ws();
        std::string k = string();
        expect(':');
        // A repeated key keeps its last value.
        v.obj[k] = value();
      } while (eat(','));
      expect('}');
    } else if (c == '[') {
      v.kind = Value::Array;
      i++;
      if (eat(']')) return v;
      do v.arr.push_back(value());
      while (eat(','));
      expect(']');
    } else if (c == '"') {
      v.kind = Value::String;
      v.str = string();
    } else if (s.compare(i, 4, "true") == 0 || s.compare(i, 5, "false") == 0) {
      v.kind = Value::Bool;
      v.b = s[i] == 't';
      i += v.b ? 4 : 5;
    } else if (s.compare(i, 4, "null") == 0) {
      i += 4;
    } else {
      size_t used = 0;
      v.kind = Value::Number;
      // `used` is the number of characters stod took, so i lands just after the number. Text that
      // starts no number makes stod itself throw, without passing through fail().
      v.num = std::stod(s.substr(i, 32), &used);
      i += used;
    }
    return v;
  }
  std::string string() {
    if (i >= s.size() || s[i] != '"') fail("string expected");
    i++;
    std::string out;
    while (i < s.size() && s[i] != '"') {
      char c = s[i++];
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i >= s.size()) fail("bad escape");
      char e = s[i++];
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
          unsigned cp = static_cast<unsigned>(std::stoul(s.substr(i, 4), nullptr, 16));
          i += 4;
          out += cp < 0x80 ? static_cast<char>(cp) : '?';
          break;
        }
        default:
          // Covers the escapes that stand for themselves: quote, backslash and slash.
          out += e;
      }
    }
    if (i >= s.size()) fail("unterminated string");
    i++;
    return out;
  }
};

inline Value parse(const std::string &text) { return Parser(text).parse(); }

}  // namespace kvjson
