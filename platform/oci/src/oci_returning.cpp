// "RETURNING expr, ... INTO :a, ..." of INSERT, UPDATE and DELETE. Its values
// reach the application through out binds (OCIBindDynamic callbacks, one call
// per returned row), which is OCI's business rather than the SQL dialect's:
// the clause is cut off before translation and the statement runs on SQLite
// with "RETURNING rowid, <columns>" in its place.
#include <cctype>
#include <cstring>

#include "oci_returning.h"

namespace ocl {

namespace {

// One token of the statement text. begin is the offset of its first character after any skipped
// whitespace and comments, and split_returning cuts the statement there.
struct Tok {
  enum Kind { WORD, QUOTED, PLACEHOLDER, PUNCT, END } kind = END;
  std::string text;  // WORD upper-cased, QUOTED without quotes, PLACEHOLDER without colon
  size_t begin = 0;
};

// Keeps a reference to the scanned string rather than a copy, so the string must outlive the
// Lexer.
class Lexer {
 public:
  explicit Lexer(const std::string& s) : s_(s) {}

  // Oracle's alternative quoting at i_ (q'[...]', nq'<...>', a delimiter
  // closing itself): its length, 0 when none starts there.
  size_t alt_quoted() const {
    // j steps over an optional n or N prefix. The three characters q, quote and opening delimiter
    // must all fit before the string ends.
    size_t j = i_;
    if (j < s_.size() && (s_[j] == 'n' || s_[j] == 'N')) ++j;
    if (j + 2 >= s_.size() || (s_[j] != 'q' && s_[j] != 'Q') || s_[j + 1] != '\'') return 0;
    const char open = s_[j + 2];
    // A quote or whitespace cannot open an alternative quote, so q'' and q' x' are not taken as
    // one.
    if (open == '\'' || std::isspace(static_cast<unsigned char>(open))) return 0;
    // The four bracket kinds close with their partner, and any other delimiter closes itself. For
    // example, q'!x!' is closed by !'.
    const char close = open == '[' ? ']' : open == '{' ? '}' : open == '<' ? '>' : open == '(' ? ')' : open;
    // For "q'[a]'" with i_ at 0, the scan finds ] at 4 followed by a quote and returns 6. With no
    // closing pair, the rest of the text counts as quoted.
    for (size_t k = j + 3; k + 1 < s_.size(); ++k)
      if (s_[k] == close && s_[k + 1] == '\'') return k + 2 - i_;
    return s_.size() - i_;
  }

  Tok next() {
    skip();
    Tok t;
    t.begin = i_;
    if (i_ >= s_.size()) return t;
    char c = s_[i_];
    // This is tried before plain literals and words, otherwise q'...' would lex as the word Q
    // followed by a literal. Any quoted body becomes a single quote token, so its contents never
    // look like RETURNING, parentheses or commas.
    if (size_t n = alt_quoted()) {  // q'[...]': skipped whole
      i_ += n;
      t.kind = Tok::PUNCT;
      t.text.assign(1, '\'');
      return t;
    }
    // A doubled quote stays inside the literal. An unterminated literal runs to the end of the
    // text.
    if (c == '\'') {  // string literal: skipped whole
      ++i_;
      while (i_ < s_.size()) {
        if (s_[i_] == '\'' && i_ + 1 < s_.size() && s_[i_ + 1] == '\'') {
          i_ += 2;
          continue;
        }
        if (s_[i_++] == '\'') break;
      }
      t.kind = Tok::PUNCT;
      t.text.assign(1, '\'');  // not from a literal: GCC 12 warns falsely (-Wrestrict)
      return t;
    }
    // A quoted identifier keeps the case it was written in. A missing closing quote takes the rest
    // of the text.
    if (c == '"') {
      size_t e = s_.find('"', i_ + 1);
      if (e == std::string::npos) e = s_.size();
      t.kind = Tok::QUOTED;
      t.text = s_.substr(i_ + 1, e - i_ - 1);
      i_ = e + 1;
      return t;
    }
    // The colon must be followed by a letter, a digit, an underscore or a double quote. Otherwise,
    // as in := or ::, it stays a punctuation token.
    if (c == ':' && i_ + 1 < s_.size() &&
        (std::isalnum(static_cast<unsigned char>(s_[i_ + 1])) || s_[i_ + 1] == '_' || s_[i_ + 1] == '"')) {
      ++i_;
      t.kind = Tok::PLACEHOLDER;
      if (s_[i_] == '"') {
        size_t e = s_.find('"', i_ + 1);
        if (e == std::string::npos) e = s_.size();
        t.text = s_.substr(i_ + 1, e - i_ - 1);
        i_ = e + 1;
      } else {
        while (i_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[i_])) || s_[i_] == '_' ||
                                  s_[i_] == '$' || s_[i_] == '#'))
          t.text.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(s_[i_++]))));
      }
      return t;
    }
    // A word starts with a letter or underscore. It may go on with $ and #, and it is upper-cased
    // so keyword checks can compare against upper-case text.
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      t.kind = Tok::WORD;
      while (i_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[i_])) || s_[i_] == '_' ||
                                s_[i_] == '$' || s_[i_] == '#'))
        t.text.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(s_[i_++]))));
      return t;
    }
    // Every other character, such as . , ( ) or ;, is a one-character punctuation token.
    t.kind = Tok::PUNCT;
    t.text.assign(1, c);
    ++i_;
    return t;
  }

 private:
  void skip() {
    for (;;) {
      while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
      if (s_.compare(i_, 2, "--") == 0) {
        size_t e = s_.find('\n', i_);
        i_ = e == std::string::npos ? s_.size() : e + 1;
      } else if (s_.compare(i_, 2, "/*") == 0) {
        size_t e = s_.find("*/", i_ + 2);
        i_ = e == std::string::npos ? s_.size() : e + 2;
      } else {
        return;
      }
    }
  }
  const std::string& s_;
  size_t i_ = 0;
};

// Takes a word or a quoted identifier as a name part. *out is left untouched when the token is
// neither.
bool name_part(const Tok& t, std::string* out) {
  if (t.kind == Tok::WORD || t.kind == Tok::QUOTED) {
    *out = t.text;
    return true;
  }
  return false;
}

}  // namespace

// Returns false for any statement whose shape it does not recognise, and *stripped is then left
// unchanged. For "UPDATE s.t SET a=1 RETURNING t.a, b INTO :x, :y;" it gives schema S, table T,
// items (A, X) and (B, Y), and stripped "UPDATE s.t SET a=1 " with its trailing space.
bool split_returning(const std::string& text, std::string* stripped, Returning* out) {
  *out = Returning{};
  Lexer lx(text);
  Tok t = lx.next();
  if (t.kind != Tok::WORD) return false;
  std::string verb = t.text;
  if (verb != "INSERT" && verb != "UPDATE" && verb != "DELETE") return false;
  t = lx.next();
  // INTO after INSERT and FROM after DELETE are optional.
  if ((verb == "INSERT" && t.kind == Tok::WORD && t.text == "INTO") ||
      (verb == "DELETE" && t.kind == Tok::WORD && t.text == "FROM"))
    t = lx.next();
  std::string first, second;
  if (!name_part(t, &first)) return false;
  Tok dot = lx.next();
  // Only a single schema qualifier is understood. Without a dot, the token just read starts the
  // search below.
  if (dot.kind == Tok::PUNCT && dot.text == ".") {
    if (!name_part(lx.next(), &second)) return false;
    out->schema = first;
    out->table = second;
    dot = lx.next();
  } else {
    out->table = first;
  }
  // Find RETURNING / RETURN at parenthesis depth 0.
  int depth = 0;
  size_t cut = std::string::npos;
  // Depth keeps a RETURNING inside a parenthesised subquery from being taken. Parentheses inside
  // literals were already folded into quote tokens.
  for (t = dot; t.kind != Tok::END; t = lx.next()) {
    if (t.kind == Tok::PUNCT && t.text == "(") ++depth;
    if (t.kind == Tok::PUNCT && t.text == ")") --depth;
    if (depth == 0 && t.kind == Tok::WORD && (t.text == "RETURNING" || t.text == "RETURN")) {
      cut = t.begin;
      break;
    }
  }
  if (cut == std::string::npos) return false;
  // Columns, then INTO and the placeholders, then the end.
  std::vector<std::string> cols;
  // Each item must be a plain column, optionally qualified as in t.col; only the column part is
  // kept. An expression such as a+1 makes the whole split fail.
  for (;;) {
    std::string c;
    Tok n = lx.next();
    if (!name_part(n, &c)) return false;
    Tok after = lx.next();
    if (after.kind == Tok::PUNCT && after.text == ".") {  // t.col
      if (!name_part(lx.next(), &c)) return false;
      after = lx.next();
    }
    cols.push_back(c);
    if (after.kind == Tok::PUNCT && after.text == ",") continue;
    if (after.kind == Tok::WORD && after.text == "INTO") break;
    return false;
  }
  std::vector<std::string> names;
  // After the last placeholder, only semicolons and then the end of text may follow. Any trailing
  // word rejects the statement.
  for (;;) {
    Tok p = lx.next();
    if (p.kind != Tok::PLACEHOLDER) return false;
    names.push_back(p.text);
    Tok after = lx.next();
    if (after.kind == Tok::PUNCT && after.text == ",") continue;
    while (after.kind == Tok::PUNCT && after.text == ";") after = lx.next();
    if (after.kind != Tok::END) return false;
    break;
  }
  // Columns pair with placeholders by position. Two columns into one placeholder is rejected
  // rather than guessed.
  if (names.size() != cols.size()) return false;
  for (size_t i = 0; i < cols.size(); ++i) out->items.push_back({cols[i], names[i], 0});
  *stripped = text.substr(0, cut);
  return true;
}

}  // namespace ocl
