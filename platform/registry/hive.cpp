/*
 * Reads and writes the text form of a registry hive, and keeps the hive as a map from case-folded
 * key path to a Key holding the path as created and its values in the order first set. Parse
 * strips a byte order mark (converting UTF-16 first) and joins continued hex lines through
 * HiveLines. It then hands each logical line to ParseKeyLine or ParseValueLine, which lean on
 * ParseQuoted and ParseData; a failing line becomes a HiveError and is skipped. Serialize walks
 * the map in folded order and picks quoted text, dword: or hex for each value through FormatData,
 * choosing forms that Parse turns back into the same bytes.
 */
#include "platform/registry/hive.h"

#include <cstdio>
#include <utility>

#include "platform/text/codepage.h"

namespace platform {
namespace {

// Parse accepts either header on the first content line; Serialize writes only kHeader.
constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kOldHeader = "REGEDIT4";

// Strips blanks at both ends and a trailing '\r', so CRLF files read like LF ones.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Value of one hexadecimal digit in either case, or -1 so callers can reject the character.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// At most eight digits, so the value always fits in 32 bits: dword:123456789 is refused rather
// than wrapped. An empty string is refused too, so "dword:" alone is an error.
bool ParseHexNumber(std::string_view s, uint32_t* out) {
  if (s.empty() || s.size() > 8) return false;
  uint32_t v = 0;
  for (char c : s) {
    int d = HexDigit(c);
    if (d < 0) return false;
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  *out = v;
  return true;
}

// Reads a quoted text starting at s[0] == '"'. On success *rest is what
// follows the closing quote.
bool ParseQuoted(std::string_view s, std::string* text, std::string_view* rest, std::string* why) {
  // Unescaped bytes are collected first and converted from UTF-8 to Windows-1252 only once the
  // closing quote is found, so one invalid sequence fails the whole text.
  std::string raw;
  for (size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      bool valid = true;
      *text = Utf8ToAnsi(raw, &valid);
      if (!valid) {
        *why = "text is not valid UTF-8";
        return false;
      }
      *rest = s.substr(i + 1);
      return true;
    }
    if (c == '\\') {
      // Only the two escapes QuoteText writes are accepted; a backslash as the last character
      // counts as a bad escape.
      if (i + 1 >= s.size() || (s[i + 1] != '\\' && s[i + 1] != '"')) {
        *why = "bad escape in quoted text (only \\\\ and \\\" are allowed)";
        return false;
      }
      c = s[++i];
    }
    raw.push_back(c);
  }
  *why = "quoted text has no closing quote";
  return false;
}

bool ParseHexBytes(std::string_view s, std::vector<uint8_t>* out) {
  out->clear();
  s = Trim(s);
  // An empty list is valid and gives no data, as for hex: with nothing after it.
  if (s.empty()) return true;
  size_t i = 0;
  while (true) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    // Each byte takes exactly two digits, so a lone digit or a trailing comma fails here or just
    // below. Example: "1,2g" fails at once because "1," is not two hex digits.
    if (i + 2 > s.size()) return false;
    int hi = HexDigit(s[i]), lo = HexDigit(s[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<uint8_t>(hi << 4 | lo));
    i += 2;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    // Blanks are allowed around each comma, but the list may end only right after a byte.
    if (i == s.size()) return true;
    if (s[i] != ',') return false;
    ++i;
  }
}

bool ParseData(std::string_view s, RegValue* value, std::string* why) {
  s = Trim(s);
  if (s.starts_with('"')) {
    std::string text;
    std::string_view rest;
    if (!ParseQuoted(s, &text, &rest, why)) return false;
    if (!Trim(rest).empty()) {
      *why = "unexpected characters after the quoted text";
      return false;
    }
    *value = RegValue::String(text);
    return true;
  }
  if (s.starts_with("dword:")) {
    uint32_t v = 0;
    if (!ParseHexNumber(s.substr(6), &v)) {
      *why = "dword needs one to eight hexadecimal digits";
      return false;
    }
    *value = RegValue::Dword(v);
    return true;
  }
  // Plain hex: means REG_BINARY; hex(n): keeps any type number n with raw bytes, which is how
  // FormatData writes types it has no other form for.
  uint32_t type = kRegBinary;
  if (s.starts_with("hex(")) {
    // Because s starts with "hex(", close is at least 4; hex() with nothing inside fails in
    // ParseHexNumber.
    size_t close = s.find(')');
    if (close == std::string_view::npos || !ParseHexNumber(s.substr(4, close - 4), &type)) {
      *why = "bad value type in hex(...)";
      return false;
    }
    s.remove_prefix(close + 1);
  } else if (s.starts_with("hex")) {
    s.remove_prefix(3);
  } else if (s == "-") {
    *why = "value deletions do not belong in a hive";
    return false;
  } else {
    *why = "unknown value data (expected \"text\", dword: or hex:)";
    return false;
  }
  // A colon must follow whichever prefix was seen. The bytes go straight into value->data and type
  // is set only on success; a partly filled value is dropped by Parse.
  if (!s.starts_with(':') || !ParseHexBytes(s.substr(1), &value->data)) {
    *why = "bad hexadecimal byte list";
    return false;
  }
  value->type = type;
  return true;
}

// Refuses empty components: a leading, trailing or doubled backslash, as in HKEY_LOCAL_MACHINE\\B.
// The root name itself is not checked.
bool ValidKeyPath(std::string_view path) {
  if (path.empty() || path.front() == '\\' || path.back() == '\\') return false;
  return path.find("\\\\") == std::string_view::npos;
}

// Converts Windows-1252 to UTF-8 before escaping, and escapes only backslash and quote, the two
// escapes ParseQuoted accepts.
std::string QuoteText(std::string_view ansi) {
  std::string out = "\"";
  for (char c : AnsiToUtf8(ansi)) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// A REG_SZ is written as quoted text when that reads back to the same bytes.
bool IsPlainText(const RegValue& v) {
  // Needs one zero at the end and no byte below 0x20 before it. A newline would split the line,
  // and data without the terminator would read back with one added by RegValue::String. Other
  // REG_SZ data is written as hex(1).
  if (v.type != kRegSz || v.data.empty() || v.data.back() != 0) return false;
  for (size_t i = 0; i + 1 < v.data.size(); ++i)
    if (v.data[i] < 0x20) return false;
  return true;
}

std::string FormatData(const RegValue& v, size_t column) {
  if (IsPlainText(v))
    return QuoteText(std::string_view(reinterpret_cast<const char*>(v.data.data()), v.data.size() - 1));
  char buf[32];
  // Only exactly four bytes make a dword; other REG_DWORD data, such as two bytes, falls through
  // to hex(4):.
  if (v.type == kRegDword && v.data.size() == 4) {
    uint32_t n = v.data[0] | v.data[1] << 8 | v.data[2] << 16 | static_cast<uint32_t>(v.data[3]) << 24;
    std::snprintf(buf, sizeof buf, "dword:%08x", n);
    return buf;
  }
  std::string out;
  if (v.type == kRegBinary) {
    out = "hex:";
  } else {
    std::snprintf(buf, sizeof buf, "hex(%x):", v.type);
    out = buf;
  }
  // column counts the output width from the start of the line; the caller starts it at the name's
  // width plus the '='. Example: for "Record"=hex: the prefix ends at column 13 and each byte with
  // its comma adds 3. The first break comes after 22 bytes (13 + 66 = 79 > 76); later lines,
  // starting at 2, hold 25.
  column += out.size();
  for (size_t i = 0; i < v.data.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%02x", v.data[i]);
    out += buf;
    column += 2;
    if (i + 1 < v.data.size()) {
      out.push_back(',');
      ++column;
      // Breaks come only after a comma, never after the last byte, so HiveLines can rejoin the
      // pieces by their trailing backslash.
      if (column > 76) {
        out += "\\\n  ";
        column = 2;
      }
    }
  }
  return out;
}

// The text without its byte order mark; UTF-16 text is converted to UTF-8
// in *converted, which the result then points into.
std::string_view WithoutByteOrderMark(std::string_view text, std::string* converted) {
  // A UTF-16 little-endian mark means the whole text is converted; a UTF-8 mark is just dropped.
  // Text with neither is read as UTF-8.
  if (text.starts_with("\xFF\xFE")) {
    *converted = Utf16LeToUtf8(text.substr(2));
    return *converted;
  }
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return text;
}

// The file's lines, where a value's hex data continued over several lines,
// each ending in '\', reads as one.
class HiveLines {
 public:
  // text_ must outlive the reader; Parse keeps both the source and the converted copy alive for
  // the whole loop.
  explicit HiveLines(std::string_view text) : text_(text) {}

  // The next line and the number of its first line; false at the end.
  bool Next(std::string* line, int* number) {
    // After a last line with no newline, pos_ ends one past the text's end, hence >= rather than
    // ==.
    if (pos_ >= text_.size()) return false;
    *number = line_no_ + 1;
    line->assign(NextPhysicalLine());
    while (true) {
      std::string_view t = Trim(*line);
      // Joining stops at a line not ending in '\', at a line without "=hex" (so quoted text ending
      // in a backslash is never joined), or at the end of the text. In that last case the
      // backslash stays and ParseHexBytes reports the cut value.
      if (!t.ends_with('\\') || t.find("=hex") == std::string_view::npos || pos_ >= text_.size()) return true;
      // The backslash is dropped and the next line is appended trimmed, so "31,32,\" followed by "
      // 33" becomes "31,32,33".
      line->assign(t.substr(0, t.size() - 1));
      *line += Trim(NextPhysicalLine());
    }
  }

 private:
  std::string_view NextPhysicalLine() {
    size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) end = text_.size();
    std::string_view line = text_.substr(pos_, end - pos_);
    // With a final newline pos_ lands exactly on the end, so that newline adds no empty line.
    pos_ = end + 1;
    ++line_no_;
    return line;
  }

  std::string_view text_;
  size_t pos_ = 0;
  int line_no_ = 0;
};

// A key line, "[path]", trimmed: the key's path in Windows-1252.
bool ParseKeyLine(std::string_view line, std::string* path, std::string* why) {
  if (!line.ends_with(']')) {
    *why = "key line has no closing ']'";
    return false;
  }
  // The opening '[' was checked by the caller; inner is the text between the brackets.
  std::string_view inner = line.substr(1, line.size() - 2);
  // A leading '-' is the .reg form of a key deletion, which a hive cannot hold.
  if (inner.starts_with('-')) {
    *why = "key deletions do not belong in a hive";
    return false;
  }
  bool valid = true;
  *path = Utf8ToAnsi(inner, &valid);
  if (!valid || !ValidKeyPath(*path)) {
    *why = "bad key path";
    return false;
  }
  return true;
}

// A value line, trimmed: "name"=data, or @=data for the default value
// (empty name).
bool ParseValueLine(std::string_view line, std::string* name, RegValue* value, std::string* why) {
  std::string_view rest;
  // name is left as it came, and Parse passes a fresh empty string, which names the default value.
  if (line.starts_with('@')) {
    rest = line.substr(1);
  } else if (line.starts_with('"')) {
    if (!ParseQuoted(line, name, &rest, why)) return false;
  } else {
    *why = "not a key, a value or a comment";
    return false;
  }
  rest = Trim(rest);
  if (!rest.starts_with('=')) {
    *why = "value name is not followed by '='";
    return false;
  }
  return ParseData(rest.substr(1), value, why);
}

}  // namespace

// Appends the terminating zero that IsPlainText and FormatData expect.
RegValue RegValue::String(std::string_view text) {
  RegValue v;
  v.type = kRegSz;
  v.data.assign(text.begin(), text.end());
  v.data.push_back(0);
  return v;
}

RegValue RegValue::Dword(uint32_t value) {
  RegValue v;
  v.type = kRegDword;
  // Least significant byte first, matching how FormatData reassembles it.
  for (int i = 0; i < 4; ++i) v.data.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return v;
}

RegValue RegValue::Binary(std::vector<uint8_t> bytes) {
  RegValue v;
  v.type = kRegBinary;
  v.data = std::move(bytes);
  return v;
}

Hive Hive::Parse(std::string_view text, std::vector<HiveError>* errors) {
  // converted owns the UTF-16 conversion that lines points into, so it must live as long as lines.
  std::string converted;
  HiveLines lines(WithoutByteOrderMark(text, &converted));
  Hive hive;
  std::string section;  // path of the current [key], empty before the first
  bool saw_content = false;
  std::string logical;
  int number = 0;
  while (lines.Next(&logical, &number)) {
    std::string_view line = Trim(logical);
    // Blank lines and ';' comments neither count as the header line nor produce errors.
    if (line.empty() || line.starts_with(';')) continue;
    std::string why;
    // A NUL byte, such as from binary junk, makes the line an error of its own instead of being
    // parsed.
    if (line.find('\0') != std::string_view::npos) {
      errors->push_back({number, "binary data in a text line"});
      continue;
    }
    // The first line with content is the header; without it, that line is
    // read as content all the same.
    if (!std::exchange(saw_content, true)) {
      // Only the first content line is checked; a header appearing later fails as "not a key, a
      // value or a comment".
      if (line == kHeader || line == kOldHeader) continue;
      errors->push_back({number, "missing header \"Windows Registry Editor Version 5.00\""});
    }
    if (line.starts_with('[')) {
      // Cleared before parsing, so that after a bad key line the values below it are reported as
      // outside any key instead of landing in the previous key.
      section.clear();
      std::string path;
      if (!ParseKeyLine(line, &path, &why)) {
        errors->push_back({number, why});
        continue;
      }
      // Creates every missing parent too, and Serialize then writes each of them as a key of its
      // own.
      hive.CreateKey(path);
      section = path;
      continue;
    }
    std::string name;
    RegValue value;
    if (!ParseValueLine(line, &name, &value, &why))
      errors->push_back({number, why});
    else if (section.empty())
      errors->push_back({number, "value outside of any [key]"});
    else
      hive.SetValue(section, name, value);
  }
  return hive;
}

std::string Hive::Serialize() const {
  std::string out(kHeader);
  out += "\n";
  // Keys come out in folded-path order, not file order. Keys without values are still written, so
  // they survive a round trip.
  for (const auto& [folded, key] : keys_) {
    out += "\n[" + AnsiToUtf8(key.path) + "]\n";
    for (const NamedValue& nv : key.values) {
      std::string lhs = nv.name.empty() ? "@" : QuoteText(nv.name);
      // The column passed on is the width of the name plus the '='.
      out += lhs + "=" + FormatData(nv.value, lhs.size() + 1) + "\n";
    }
  }
  return out;
}

Hive::Key* Hive::Find(std::string_view path) {
  // Folding the lookup path is what makes every path lookup ignore case.
  auto it = keys_.find(AnsiFoldCase(path));
  return it == keys_.end() ? nullptr : &it->second;
}

const Hive::Key* Hive::Find(std::string_view path) const {
  auto it = keys_.find(AnsiFoldCase(path));
  return it == keys_.end() ? nullptr : &it->second;
}

bool Hive::HasKey(std::string_view path) const { return Find(path) != nullptr; }

bool Hive::CreateKey(std::string_view path) {
  bool created = false;
  // Visits each prefix ending before a backslash, then the whole path: for A\B\C it tries A, A\B
  // and A\B\C. The search starts at pos + 1 so the first prefix is never empty; once find returns
  // npos, substr takes the whole path and the loop ends.
  for (size_t pos = 0; pos != std::string_view::npos;) {
    pos = path.find('\\', pos + 1);
    std::string_view prefix = path.substr(0, pos);
    auto [it, inserted] = keys_.try_emplace(AnsiFoldCase(prefix));
    // An existing key keeps the case it was first created with; only new entries take this
    // prefix's case.
    if (inserted) {
      it->second.path = std::string(prefix);
      created = true;
    }
  }
  return created;
}

bool Hive::DeleteTree(std::string_view path) {
  std::string folded = AnsiFoldCase(path);
  auto it = keys_.find(folded);
  if (it == keys_.end()) return false;
  // Every descendant's folded path starts with this prefix, and in the map those paths form one
  // contiguous run from its lower bound.
  std::string below = folded + "\\";
  it = keys_.erase(it);
  // Keys below sort among those sharing the prefix; skip siblings like "a b".
  for (it = keys_.lower_bound(below); it != keys_.end() && it->first.starts_with(below);)
    it = keys_.erase(it);
  return true;
}

std::vector<std::string> Hive::SubKeys(std::string_view path) const {
  std::vector<std::string> names;
  std::string below = AnsiFoldCase(path) + "\\";
  for (auto it = keys_.lower_bound(below); it != keys_.end() && it->first.starts_with(below); ++it) {
    // The name is cut from the stored path so it keeps its created case; the cut uses the folded
    // prefix's length.
    std::string_view tail = std::string_view(it->second.path).substr(below.size());
    // Only direct children are kept. A tail with another backslash belongs to a deeper key, whose
    // parent is listed as a child of its own because CreateKey made it.
    if (tail.find('\\') == std::string_view::npos) names.emplace_back(tail);
  }
  return names;
}

const RegValue* Hive::FindValue(std::string_view path, std::string_view name) const {
  const Key* key = Find(path);
  if (!key) return nullptr;
  for (const NamedValue& nv : key->values)
    if (AnsiEqualNoCase(nv.name, name)) return &nv.value;
  return nullptr;
}

void Hive::SetValue(std::string_view path, std::string_view name, const RegValue& value) {
  Key* key = Find(path);
  // The key must exist. An existing value is replaced in place so its position in Values is kept,
  // and a new one goes to the end.
  for (NamedValue& nv : key->values) {
    if (AnsiEqualNoCase(nv.name, name)) {
      nv.value = value;
      return;
    }
  }
  key->values.push_back({std::string(name), value});
}

bool Hive::DeleteValue(std::string_view path, std::string_view name) {
  Key* key = Find(path);
  if (!key) return false;
  for (auto it = key->values.begin(); it != key->values.end(); ++it) {
    if (AnsiEqualNoCase(it->name, name)) {
      // erase keeps the remaining values in their order.
      key->values.erase(it);
      return true;
    }
  }
  return false;
}

const std::vector<NamedValue>& Hive::Values(std::string_view path) const { return Find(path)->values; }

}  // namespace platform
