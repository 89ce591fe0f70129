/*
 * Parses JSON text by recursive descent into a tree of Json values that own their children. One
 * position is passed by reference through the private functions, each of which leaves it just
 * after what it consumed, so the caller can carry on from there.
 */
#pragma once

#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Just enough JSON to read the corpus facts: objects, arrays, strings without
// escapes beyond \" and \\, numbers, true, false, null.
struct Json {
  enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
  double number = 0.0;
  bool boolean = false;
  std::string text;
  std::vector<Json> items;
  std::map<std::string, Json> fields;

  // A missing key, or a value that is not an object, yields a shared null, so lookups can be
  // chained without checks: v["a"]["b"] is null when "a" is absent.
  const Json& operator[](const std::string& key) const {
    static const Json none;
    auto it = fields.find(key);
    return it == fields.end() ? none : it->second;
  }
  bool isNull() const { return kind == Null; }
  // The cast drops the fraction, so 2.9 gives 2; a value that is not a number gives 0.
  int asInt() const { return static_cast<int>(number); }

  static Json parse(const std::string& s) {
    std::size_t pos = 0;
    return parseValue(s, pos);
  }

 private:
  static void skipSpace(const std::string& s, std::size_t& pos) {
    while (pos < s.size() && std::isspace(static_cast<unsigned char>(s[pos]))) ++pos;
  }
  // Expects pos on the opening quote and leaves it past the closing one.
  static std::string parseString(const std::string& s, std::size_t& pos) {
    std::string out;
    ++pos;  // opening quote
    while (pos < s.size() && s[pos] != '"') {
      // Skips the backslash so that the next character is taken literally and an escaped quote
      // does not end the string.
      if (s[pos] == '\\' && pos + 1 < s.size()) ++pos;
      out += s[pos++];
    }
    ++pos;  // closing quote
    return out;
  }
  static Json parseValue(const std::string& s, std::size_t& pos) {
    skipSpace(s, pos);
    Json v;
    if (pos >= s.size()) return v;
    const char c = s[pos];
    if (c == '{') {
      v.kind = Object;
      ++pos;
      for (;;) {
        skipSpace(s, pos);
        if (pos >= s.size() || s[pos] == '}') break;
        // Commas are skipped like spaces between members.
        if (s[pos] == ',') {
          ++pos;
          continue;
        }
        std::string key = parseString(s, pos);
        skipSpace(s, pos);
        ++pos;  // colon
        // A repeated key overwrites the earlier value.
        v.fields[key] = parseValue(s, pos);
      }
      ++pos;
    } else if (c == '[') {
      v.kind = Array;
      ++pos;
      for (;;) {
        skipSpace(s, pos);
        if (pos >= s.size() || s[pos] == ']') break;
        if (s[pos] == ',') {
          ++pos;
          continue;
        }
        v.items.push_back(parseValue(s, pos));
      }
      ++pos;
    } else if (c == '"') {
      v.kind = String;
      v.text = parseString(s, pos);
    } else if (s.compare(pos, 4, "true") == 0) {
      v.kind = Bool;
      v.boolean = true;
      pos += 4;
    } else if (s.compare(pos, 5, "false") == 0) {
      v.kind = Bool;
      pos += 5;
    } else if (s.compare(pos, 4, "null") == 0) {
      pos += 4;
    } else {
      v.kind = Number;
      char* end = nullptr;
      v.number = std::strtod(s.c_str() + pos, &end);
      // Turns strtod's end pointer back into an index: for "12.5" starting at 4, pos becomes 8.
      pos = static_cast<std::size_t>(end - s.c_str());
    }
    return v;
  }
};
