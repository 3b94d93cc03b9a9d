#include "install/dirload/fact_file.h"

#include <charconv>

namespace install::dirload {

namespace {

void put_string(std::string& out, std::string_view s) {
  out += '"';
  for (char c : s) {
    if (c == '\n') out += "\\n";
    else if (c == '"') out += "\\\"";
    else if (c == '\\') out += "\\\\";
    else out += c;
  }
  out += '"';
}

void put_tree(std::string& out, const Tree& t);

void put_trees(std::string& out, const TreeList& list) {
  out += '[';
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) out += ',';
    put_tree(out, list[i]);
  }
  out += ']';
}

void put_tree(std::string& out, const Tree& t) {
  out += "tree(";
  put_string(out, t.name);
  out += ',' + std::to_string(t.level) + ',';
  put_string(out, t.path);
  out += ',';
  put_trees(out, t.children);
  out += ')';
}

// A recursive-descent reader of one line; depth is bounded so a hostile file cannot
// exhaust the stack.
class LineReader {
 public:
  LineReader(std::string_view line, std::size_t line_no, const std::string& file)
      : s_(line), line_no_(line_no), file_(file) {}

  [[noreturn]] void fail(const std::string& what) const {
    throw FactFileError(file_ + " line " + std::to_string(line_no_) + ": " + what);
  }
  void blanks() {
    while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t')) ++at_;
  }
  void expect(char c) {
    blanks();
    if (at_ >= s_.size() || s_[at_] != c) fail(std::string("expected '") + c + "'");
    ++at_;
  }
  bool peek(char c) {
    blanks();
    return at_ < s_.size() && s_[at_] == c;
  }
  std::string word() {
    blanks();
    std::size_t start = at_;
    while (at_ < s_.size() && ((s_[at_] >= 'a' && s_[at_] <= 'z') || s_[at_] == '_')) ++at_;
    return std::string(s_.substr(start, at_ - start));
  }
  int16_t integer() {
    blanks();
    std::size_t start = at_;
    if (at_ < s_.size() && s_[at_] == '-') ++at_;
    while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') ++at_;
    int value = 0;
    auto [ptr, ec] = std::from_chars(s_.data() + start, s_.data() + at_, value);
    if (ec != std::errc() || ptr != s_.data() + at_ || value < -32768 || value > 32767)
      fail("expected a 16-bit integer");
    return static_cast<int16_t>(value);
  }
  std::string string() {
    expect('"');
    std::string out;
    while (at_ < s_.size() && s_[at_] != '"') {
      char c = s_[at_++];
      if (c == '\\') {
        if (at_ >= s_.size()) fail("unfinished escape in a string");
        const char e = s_[at_++];
        if (e == 'n') out += '\n';
        else if (e == '"' || e == '\\') out += e;
        else fail("unknown escape in a string");
      } else {
        out += c;
      }
    }
    if (at_ >= s_.size()) fail("unterminated string");
    ++at_;
    return out;
  }
  TreeList trees(int depth = 0) {
    if (depth > 10000) fail("trees nested too deeply");
    expect('[');
    TreeList list;
    if (peek(']')) {
      ++at_;
      return list;
    }
    for (;;) {
      list.push_back(tree(depth));
      if (peek(',')) {
        ++at_;
        continue;
      }
      expect(']');
      return list;
    }
  }
  Tree tree(int depth) {
    if (word() != "tree") fail("expected a tree");
    expect('(');
    Tree t;
    t.name = string();
    expect(',');
    t.level = integer();
    expect(',');
    t.path = string();
    expect(',');
    t.children = trees(depth + 1);
    expect(')');
    return t;
  }
  void end() {
    blanks();
    if (at_ != s_.size()) fail("unexpected text after the fact");
  }

  void read_fact(FactDb& db) {
    const std::string kind = word();
    expect('(');
    if (kind == "dbw") {
      Dbw d;
      d.kind = integer();
      expect(',');
      d.attr = integer();
      expect(',');
      d.frame_attr = integer();
      expect(')');
      end();
      store_last(db.dbw, d);
    } else if (kind == "critical") {
      Critical c{integer()};
      expect(')');
      end();
      store_last(db.critical, c);
    } else if (kind == "language" || kind == "temp_files") {
      std::string v = string();
      expect(')');
      end();
      store_last(kind == "language" ? db.language : db.temp_files, std::move(v));
    } else if (kind == "expand_it" || kind == "learn_mode") {
      int16_t v = integer();
      expect(')');
      end();
      store_last(kind == "expand_it" ? db.expand_it : db.learn_mode, v);
    } else if (kind == "trees") {
      TreeList list = trees();
      expect(')');
      end();
      store_last(db.trees, std::move(list));
    } else {
      fail("unknown kind '" + kind + "'");
    }
  }

 private:
  std::string_view s_;
  std::size_t at_ = 0;
  std::size_t line_no_;
  const std::string& file_;
};

}  // namespace

std::string write_facts(const FactDb& db) {
  std::string out;
  const char* const crlf = "\r\n";
  for (const auto& d : db.dbw)
    out += "dbw(" + std::to_string(d.kind) + "," + std::to_string(d.attr) + "," + std::to_string(d.frame_attr) + ")" + crlf;
  for (const auto& c : db.critical) out += "critical(" + std::to_string(c.answer) + ")" + crlf;
  for (const auto& l : db.language) {
    out += "language(";
    put_string(out, l);
    out += std::string(")") + crlf;
  }
  for (auto v : db.expand_it) out += "expand_it(" + std::to_string(v) + ")" + crlf;
  for (auto v : db.learn_mode) out += "learn_mode(" + std::to_string(v) + ")" + crlf;
  for (const auto& t : db.trees) {
    out += "trees(";
    put_trees(out, t);
    out += std::string(")") + crlf;
  }
  for (const auto& t : db.temp_files) {
    out += "temp_files(";
    put_string(out, t);
    out += std::string(")") + crlf;
  }
  return out;
}

void read_facts(std::string_view text, FactDb& db, const std::string& file_name) {
  FactDb read;  // everything or nothing
  std::size_t line_no = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++line_no;
    at = end + 1;
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    LineReader(line, line_no, file_name).read_fact(read);
  }
  auto append = [](auto& to, auto& from) {
    for (auto& f : from) store_last(to, std::move(f));
  };
  append(db.dbw, read.dbw);
  append(db.critical, read.critical);
  append(db.language, read.language);
  append(db.expand_it, read.expand_it);
  append(db.learn_mode, read.learn_mode);
  append(db.trees, read.trees);
  append(db.temp_files, read.temp_files);
}

}  // namespace install::dirload
