#include "install/dirload/fact_file.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <initializer_list>
#include <vector>

#include "platform/text_lines.h"

namespace install::dirload {

namespace {

// The text goes out through a sink that either appends or only counts, so the whole
// form is measured first and written into one buffer of exactly its size.
struct Counter {
  // Must offer the same put overloads as Appender, since the templates below are instantiated with
  // both and the count has to match what is appended.
  std::size_t size = 0;
  void put(char) { ++size; }
  void put(std::string_view s) { size += s.size(); }
};
struct Appender {
  std::string& out;
  void put(char c) { out += c; }
  void put(std::string_view s) { out.append(s); }
};
// Or hands the text on in pieces as it fills a buffer.
struct Piecer {
  static constexpr std::size_t piece_bytes = 64 * 1024;
  const std::function<void(std::string_view)>& write;
  std::string buffer;
  void put(char c) {
    buffer += c;
    if (buffer.size() >= piece_bytes) flush();
  }
  void put(std::string_view s) {
    buffer.append(s);
    if (buffer.size() >= piece_bytes) flush();
  }
  void flush() {
    if (!buffer.empty()) write(buffer);
    buffer.clear();
  }
};

template <class Sink>
void put_int(Sink& out, int value) {
  // The widest 32-bit value, -2147483648, takes 11 characters, so to_chars always has room and its
  // error code needs no test.
  char digits[16];
  const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.put(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

template <class Sink>
void put_string(Sink& out, std::string_view s) {
  out.put('"');
  // One look at each character, in a table (find_first_of asks memchr at every one).
  static constexpr auto escaped = [] {
    std::array<bool, 256> t{};
    t['\n'] = t['"'] = t['\\'] = true;
    return t;
  }();
  const char* plain = s.data();  // where the run of characters put as they are began
  const char* const end = s.data() + s.size();
  for (const char* at = plain; at != end; ++at) {
    const char c = *at;
    if (!escaped[static_cast<unsigned char>(c)]) continue;
    out.put(std::string_view(plain, static_cast<std::size_t>(at - plain)));
    out.put(c == '\n' ? "\\n" : c == '"' ? "\\\"" : "\\\\");
    plain = at + 1;
  }
  out.put(std::string_view(plain, static_cast<std::size_t>(end - plain)));
  out.put('"');
}

// A list of trees of any depth, read in its order: nothing here recurses.
template <class Sink>
void put_trees(Sink& out, const Trees& trees) {
  out.put('[');
  bool first = true;  // the next tree is the first of its list
  Trees::Reader r(trees);
  for (;;) {
    switch (r.next()) {
      case Trees::Reader::Step::begin:
        if (!first) out.put(',');
        out.put("tree(");
        put_string(out, r.name());
        out.put(',');
        put_int(out, r.level());
        out.put(',');
        put_string(out, r.path());
        out.put(",[");
        first = true;
        break;
      case Trees::Reader::Step::end:
        out.put("])");
        first = false;
        break;
      case Trees::Reader::Step::done:
        out.put(']');
        return;
    }
  }
}

template <class Sink>
void put_fact_int(Sink& out, std::string_view kind, std::initializer_list<int> values) {
  out.put(kind);
  out.put('(');
  bool first = true;
  for (int v : values) {
    if (!first) out.put(',');
    put_int(out, v);
    first = false;
  }
  out.put(")\r\n");
}

template <class Sink>
void put_fact_string(Sink& out, std::string_view kind, std::string_view value) {
  out.put(kind);
  out.put('(');
  put_string(out, value);
  out.put(")\r\n");
}

template <class Sink>
void put_facts(Sink& out, const FactDb& db) {
  // Group A only; the walk's working facts in group B are not written. Each chain goes out front
  // to back and is read with store_last, so a round trip keeps its order.
  for (const auto& d : db.dbw) put_fact_int(out, "dbw", {d.kind, d.attr, d.frame_attr});
  for (const auto& c : db.critical) put_fact_int(out, "critical", {c.answer});
  for (const auto& l : db.language) put_fact_string(out, "language", l);
  for (auto v : db.expand_it) put_fact_int(out, "expand_it", {v});
  for (auto v : db.learn_mode) put_fact_int(out, "learn_mode", {v});
  for (const auto& t : db.trees) {
    out.put("trees(");
    put_trees(out, t);
    out.put(")\r\n");
  }
  for (const auto& t : db.temp_files) put_fact_string(out, "temp_files", t);
}

// The reader of one line; nothing in it recurses, so any depth of trees is read.
class LineReader {
 public:
  // Holds a view of the line and a reference to the file name, so both must outlive the reader.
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
  // A list of trees of any depth, read straight into its packed form: nothing here
  // recurses, only the count of trees still open is kept.
  Trees trees() {
    Trees out;
    std::size_t open = 0;
    expect('[');
    bool may_close = true;  // right after "[" the list may be empty
    for (;;) {
      if (!may_close || !peek(']')) {
        tree_head(out);
        ++open;
        may_close = true;
        continue;
      }
      ++at_;
      for (;;) {  // "]" ended the children of the last tree open, or the list
        if (open == 0) return out;
        expect(')');
        out.end_tree();
        --open;
        if (peek(',')) {
          ++at_;
          may_close = false;
          break;
        }
        expect(']');
      }
    }
  }
  // "tree(" name "," level "," path "," "[": a tree up to its children.
  void tree_head(Trees& out) {
    if (word() != "tree") fail("expected a tree");
    expect('(');
    const std::string name = string();
    expect(',');
    const int16_t level = integer();
    expect(',');
    const std::string path = string();
    expect(',');
    expect('[');
    out.begin_tree(name, level, path);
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
      Trees list = trees();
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
  // The counting pass gives the exact length, so the appending pass never has to grow the string.
  Counter counter;
  put_facts(counter, db);
  std::string out;
  out.reserve(counter.size);
  Appender appender{out};
  put_facts(appender, db);
  return out;
}

void write_facts_in_pieces(const FactDb& db, const std::function<void(std::string_view)>& write) {
  Piecer piecer{write, {}};
  piecer.buffer.reserve(Piecer::piece_bytes * 2);
  put_facts(piecer, db);
  piecer.flush();
}

void read_facts(std::string_view text, FactDb& db, const std::string& file_name) {
  // DOS editors end a text file with 1Ah marks; they are not part of the facts.
  while (!text.empty() && text.back() == '\x1a') text.remove_suffix(1);
  FactDb read;  // everything or nothing
  platform::TextLines lines(text);
  for (std::string_view line; lines.next(line);) {
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    LineReader(line, static_cast<std::size_t>(lines.number()), file_name).read_fact(read);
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
