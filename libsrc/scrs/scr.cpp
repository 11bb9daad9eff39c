// SQL analysis and rewrites of the cursor layer. "Found from n" is the
// first node of a type in the pre-order walk from n (its subtree, then its
// later siblings), as PT_FindType gives it.
#include "scrs/scr.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "odbc/sqlstate.h"
#include "scrs/sqlscan.h"

namespace {

constexpr int kSyntax = E_37000;   // 68

// The walks' own stacks throw std::bad_alloc when memory runs out.
template <class F> int Guarded(F &&f) {
  // Converts std::bad_alloc from the walks' stacks into E_S1001 (16, no memory), so every public
  // entry returns a result code; other exceptions pass through unchanged.
  try {
    return f();
  } catch (const std::bad_alloc &) {
    return E_S1001;
  }
}

// Returns a new malloc'd, NUL-terminated copy for the caller to free(). An empty view still gives
// a one-byte empty string, so a null result always means no memory; MakeTableRef relies on this
// when it checks its four fields.
char *Dup(std::string_view s) {
  char *p = static_cast<char *>(malloc(s.size() + 1));
  if (!p) return nullptr;
  if (!s.empty()) memcpy(p, s.data(), s.size());
  p[s.size()] = '\0';
  return p;
}

// Copies into a fixed field; false when it does not fit (nothing is cut).
bool Put(char *field, size_t size, std::string_view s) {
  // The terminator needs one byte: a field of size 4 takes at most 3 characters. A longer text
  // leaves the field untouched and returns false.
  if (s.size() >= size) return false;
  if (!s.empty()) memcpy(field, s.data(), s.size());
  field[s.size()] = '\0';
  return true;
}

// Separators inside quoted names ("A.B", `x:y`) are part of the name.
size_t FindOutside(std::string_view s, char c, bool last = false) {
  // Returns the index of the first match of c outside a double-quote or backquote pair (or, with
  // last, the final one); npos when there is none. For example, in "A.B".C with '.', both modes
  // give 5. An unclosed quote hides the rest of the text.
  size_t hit = std::string_view::npos;
  char quote = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (quote) {
      if (s[i] == quote) quote = 0;
    } else if (s[i] == '"' || s[i] == '`') {
      quote = s[i];
    } else if (s[i] == c) {
      hit = i;
      if (!last) break;
    }
  }
  return hit;
}

PTNode *Find(PTNode *from, int32_t type) { return PT_FindType(from, type); }

// Types found in turn, each from the one before.
PTNode *FindChain(PTNode *from, std::initializer_list<int32_t> types) {
  // Each search starts from the node the previous type found, so the types must be listed in tree
  // order. A miss at any step gives null.
  PTNode *n = from;
  for (int32_t t : types) {
    n = n ? Find(n, t) : nullptr;
    if (!n) return nullptr;
  }
  return n;
}

// The flags below count a clause as present in the statement only when its part node carries a
// template.
bool IsInner(const PTNode *n) { return n && n->tmpl != nullptr; }

// A failure to rebuild the text from the tree is reported as no memory.
int Regenerate(AnalysedSQL *a) { return PT_Regenerate(a->root) ? E_NONE : E_S1001; }

void SetFlag(AnalysedSQL *a, uint16_t f, bool on) {
  if (on)
    a->flags |= f;
  else
    a->flags &= static_cast<uint16_t>(~f);
}

// Looks up the ORDER BY part under the SELECT, sets SCR_ORDERBY by whether it has a template, and
// hands the part to the caller. Gives 15 when the tree has no such node.
int OrderByFlag(AnalysedSQL *a, PTNode **part) {
  PTNode *p = FindChain(a->root, {PT_SELECT, PT_ORDERPART});
  if (!p) return E_S1000;
  SetFlag(a, SCR_ORDERBY, IsInner(p));
  *part = p;
  return E_NONE;
}

// Holds node pointers collected by one walk. The destructor frees the array with no element
// callback, so the nodes stay in the tree. v is null when allocation fails, which is why every
// user tests v before collecting.
struct NodeList {
  VArray *v = VArray_New(sizeof(PTNode *));
  ~NodeList() { VArray_Free(&v, nullptr); }
  uint32_t size() const { return v->count; }
  PTNode *operator[](uint32_t i) const { return VArray_Get<PTNode *>(v, i); }
};

}  // namespace

void SCR_AnalysedInit(AnalysedSQL *a) {
  if (!a) return;
  *a = AnalysedSQL{};
  // A kind of -1 is what the cursor record reads as never analysed.
  a->kind = -1;
}

void SCR_AnalysedFree(AnalysedSQL *a) {
  if (!a) return;
  free(a->text);
  free(a->text2);
  free(a->errMsg);
  PT_SubtreeFree(&a->root, PT_NodeFree);
  // Reinitialising after the frees means a freed record can safely be freed again or parsed into.
  SCR_AnalysedInit(a);
}

int SCR_ParseInto(AnalysedSQL *a, const char *text) {
  if (!a || !text) return E_S1000;
  while (*text && isspace(static_cast<unsigned char>(*text))) ++text;
  // Any previous analysis is released before the new text is stored, even when the new parse later
  // fails.
  SCR_AnalysedFree(a);
  a->text = Dup(text);
  if (!a->text) return E_S1001;
  // Kind 0 marks a record that holds text but no successful parse yet. Kind takes the root's type
  // only when the parse succeeds.
  a->kind = 0;
  int rc = scsql_Parse(a->text, strlen(a->text), &a->root, &a->text2, &a->errMsg);
  if (rc == E_S1001) return E_S1001;
  // Every parser failure other than lack of memory is reported as the single syntax code 68.
  if (rc != 0) return kSyntax;
  a->kind = a->root->type;
  if (!PT_Regenerate(a->root)) return E_S1001;
  return E_NONE;
}

// Parses the text; only for a SELECT analysed in mode 0 does it go on to set the flags the cursor
// layer checks: ORDER BY, GROUP BY, UNION, two or more tables, aggregate and outer join. Each part
// is reached along the SELECT chain, and a missing node gives 15. The tables are read into a
// scratch array only to be counted, then freed.
int SCR_AnalyseSQL(AnalysedSQL *a, const char *text, int mode, int keepQualifier) {
  return Guarded([&]() -> int {
    int rc = SCR_ParseInto(a, text);
    if (rc != E_NONE) return rc;
    if (mode != 0 || a->kind != PT_SELECT) return E_NONE;
    PTNode *part = nullptr;
    if ((rc = OrderByFlag(a, &part)) != E_NONE) return rc;
    PTNode *p = FindChain(a->root, {PT_SELECT, PT_QUERYSPEC, PT_TABLEEXPR, PT_GROUPBY});
    if (!p) return E_S1000;
    SetFlag(a, SCR_GROUPBY, IsInner(p));
    p = FindChain(a->root, {PT_SELECT, PT_QUERYSPEC, PT_TABLEEXPR, PT_UNIONPART});
    if (!p) return E_S1000;
    SetFlag(a, SCR_UNION, IsInner(p));
    VArray *tables = VArray_New(sizeof(TableRef));
    if (!tables) return E_S1001;
    rc = SCR_TablesGet(a, tables, keepQualifier);
    // Two or more table references set SCR_MULTITABLE; for example, FROM a, b sets it and FROM a
    // clears it.
    SetFlag(a, SCR_MULTITABLE, tables->count >= 2);
    VArray_Free(&tables, SCR_TableRefFree);
    if (rc != E_NONE) return rc;
    PTNode *q = FindChain(a->root, {PT_SELECT, PT_QUERYSPEC});
    if (!q) return E_S1000;
    // An aggregate is searched for from the query spec, while an outer-join side is searched for
    // from the root of the whole statement.
    SetFlag(a, SCR_AGGREGATE, Find(q, PT_AGGREGATE) != nullptr);
    SetFlag(a, SCR_OUTERJOIN, Find(a->root, PT_OJSIDE) != nullptr);
    return E_NONE;
  });
}

// ---- Tables ---------------------------------------------------------------------------------

void SCR_TableRefFree(void *p) {
  // Frees the four strings and zeroes the record, so a second call frees nothing. The void*
  // signature suits VArray_Free's element callback.
  auto *t = static_cast<TableRef *>(p);
  if (!t) return;
  free(t->qualifier);
  free(t->owner);
  free(t->table);
  free(t->alias);
  *t = TableRef{};
}

namespace {

// Splits a table name outside quotes into qualifier, owner and table, and takes the alias when the
// reference has one.
int MakeTableRef(PTNode *ref, int keepQualifier, TableRef *out) {
  PTNode *aliasLeaf = PT_FindType(ref->child, PT_TABLEALIAS);
  PTNode *name = PT_FindType(ref->child, PT_TABLENAME);
  if (!name) return E_S1000;
  std::string_view text = PT_Text(name);
  std::string_view qualifier, owner, table;
  constexpr size_t npos = std::string_view::npos;
  // With an '@', the part after it is dropped and a dot before it separates owner from table; for
  // example, o.t@l gives owner o and table t.
  if (size_t at = FindOutside(text, '@'); at != npos) {
    std::string_view rest = text.substr(0, at);
    if (size_t dot = FindOutside(rest, '.'); dot != npos) {
      owner = rest.substr(0, dot);
      table = rest.substr(dot + 1);
    } else {
      table = rest;
    }
  } else if (size_t dot = FindOutside(text, '.', true); dot != npos) {
    table = text.substr(dot + 1);
    std::string_view before = text.substr(0, dot);
    size_t sep = FindOutside(before, '.');
    if (sep == npos) sep = FindOutside(before, ':');
    if (sep != npos) {
      qualifier = before.substr(0, sep);
      owner = before.substr(sep + 1);
    } else {
      owner = before;
    }
  } else if (size_t colon = FindOutside(text, ':'); colon != npos) {
    qualifier = text.substr(0, colon);
    table = text.substr(colon + 1);
  } else {
    table = text;
  }
  if (!keepQualifier) qualifier = {};
  // Parts that are absent are stored as empty strings rather than nulls, so a null in any of the
  // four fields means no memory.
  TableRef t{Dup(qualifier), Dup(owner), Dup(table), Dup(aliasLeaf ? PT_Text(aliasLeaf) : std::string_view())};
  if (!t.qualifier || !t.owner || !t.table || !t.alias) {
    SCR_TableRefFree(&t);
    return E_S1001;
  }
  *out = t;
  return E_NONE;
}

}  // namespace

// Appends one TableRef for each table reference under the table list of the first query spec. A
// statement without a table list adds nothing and returns 0; a list without references gives 15.
// Records appended before a failure stay in tables, and the caller frees them with
// SCR_TableRefFree.
int SCR_TablesGet(AnalysedSQL *a, VArray *tables, int keepQualifier) {
  return Guarded([&]() -> int {
    if (!a || !tables) return E_S1000;
    PTNode *te = FindChain(a->root, {PT_SELECT, PT_QUERYSPEC, PT_TABLEEXPR});
    if (!te) return E_S1000;
    PTNode *list = Find(te, PT_TABLELIST);
    if (!list) return E_NONE;
    NodeList refs;
    if (!refs.v || !PT_CollectBelow(PT_TABLEREF, list, refs.v)) return E_S1001;
    if (refs.size() == 0) return E_S1000;
    for (uint32_t i = 0; i < refs.size(); ++i) {
      TableRef t{};
      int rc = MakeTableRef(refs[i], keepQualifier, &t);
      if (rc != E_NONE) return rc;
      // A record that failed to append is not in the array, so its strings are freed here.
      if (!VArray_Append(tables, &t)) {
        SCR_TableRefFree(&t);
        return E_S1001;
      }
    }
    return E_NONE;
  });
}

// ---- Rewrites -----------------------------------------------------------------------------

int SCR_SelectListMark(AnalysedSQL *a) {
  // Replaces the whole select list with the marker, then rebuilds the statement text.
  return Guarded([&]() -> int {
    if (!a || !a->root) return E_S1000;
    PTNode *list = FindChain(a->root, {PT_SELECT, PT_QUERYSPEC, PT_SELLIST});
    if (!list) return E_S1000;
    if (!PT_SetText(list, PT_MARKER)) return E_S1001;
    return Regenerate(a);
  });
}

// Trims white space from the select items and appends ", " and the marker. A bare * first becomes
// starOwner.*, so * with owner T gives T.*, followed by the marker.
int SCR_SelectListAppendMark(AnalysedSQL *a, const char *starOwner) {
  return Guarded([&]() -> int {
    if (!a || !a->root) return E_S1000;
    PTNode *list = FindChain(a->root, {PT_SELECT, PT_QUERYSPEC, PT_SELLIST});
    if (!list) return E_S1000;
    std::string items(PT_Text(list));
    const size_t b = items.find_first_not_of(" \t\r\n");
    const size_t e = items.find_last_not_of(" \t\r\n");
    // A select list of nothing but white space gives 15.
    if (b == std::string::npos) return E_S1000;
    items = items.substr(b, e - b + 1);
    // Oracle takes no further item beside a bare "*".
    if (items == "*" && starOwner && *starOwner) items = std::string(starOwner) + ".*";
    if (!PT_SetText(list, items + ", " + PT_MARKER)) return E_S1001;
    return Regenerate(a);
  });
}

int SCR_WhereMark(AnalysedSQL *a) {
  return Guarded([&]() -> int {
    if (!a || !a->root) return E_S1000;
    PTNode *part = FindChain(a->root, {PT_SELECT, PT_QUERYSPEC, PT_TABLEEXPR, PT_WHEREPART});
    if (!part) return E_S1000;
    // With a WHERE clause present, the clause's template is rewritten to begin with WHERE and the
    // marker, joined by AND to a parenthesised remainder. Without one, the empty part becomes the
    // marker alone and SCR_WHERE is cleared.
    if (IsInner(part)) {
      a->flags |= SCR_WHERE;
      PTNode *clause = Find(part, PT_WHERE);
      if (!clause) return E_S1000;
      if (!PT_SetTemplate(clause, std::string("WHERE ") + PT_MARKER + " AND (\xFF\x01\x01)")) return E_S1001;
    } else {
      a->flags &= static_cast<uint16_t>(~SCR_WHERE);
      if (!PT_SetText(part, PT_MARKER)) return E_S1001;
    }
    return Regenerate(a);
  });
}

// Recomputes SCR_ORDERBY first. An existing ORDER BY gets the marker appended to its template;
// otherwise the empty part's text becomes the marker.
int SCR_OrderByMark(AnalysedSQL *a) {
  return Guarded([&]() -> int {
    if (!a || !a->root) return E_S1000;
    PTNode *part = nullptr;
    int rc = OrderByFlag(a, &part);
    if (rc != E_NONE) return rc;
    if (a->flags & SCR_ORDERBY) {
      PTNode *clause = Find(part, PT_ORDERBY);
      if (!clause) return E_S1000;
      if (!PT_SetTemplate(clause, std::string(clause->tmpl) + PT_MARKER)) return E_S1001;
    } else if (!PT_SetText(part, PT_MARKER)) {
      return E_S1001;
    }
    return Regenerate(a);
  });
}

namespace {
// The ORDER BY part's items; 15 when the part is missing, 16 no memory.
int OrderItems(AnalysedSQL *a, NodeList &items) {
  if (!a || !a->root) return E_S1000;
  PTNode *part = Find(a->root, PT_ORDERPART);
  if (!part) return E_S1000;
  if (!items.v || !PT_CollectBelow(PT_ORDERITEM, part, items.v)) return E_S1001;
  // An ORDER BY part with no items counts as missing.
  return items.size() ? E_NONE : E_S1000;
}

// A direction text containing DESC counts as descending; an empty direction counts as ascending.
bool HasDesc(std::string_view s) { return s.find("DESC") != std::string_view::npos; }
}  // namespace

// Flips the direction of every ORDER BY item: DESC becomes empty and anything else becomes DESC,
// so ORDER BY a, b DESC becomes a DESC, b. An item without a direction node gives 15.
int SCR_OrderByReverse(AnalysedSQL *a) {
  return Guarded([&]() -> int {
    NodeList items;
    int rc = OrderItems(a, items);
    if (rc != E_NONE) return rc;
    for (uint32_t i = 0; i < items.size(); ++i) {
      PTNode *dir = Find(items[i], PT_DIRECTION);
      if (!dir) return E_S1000;
      if (!PT_SetText(dir, HasDesc(PT_Text(dir)) ? "" : "DESC")) return E_S1001;
    }
    return Regenerate(a);
  });
}

namespace {
// An ORDER BY column number: the integer's value when it has one in
// 1..255 (the width of the record's field), else 0.
int ColumnNumber(std::string_view digits) {
  // More than three digits can never fall in 1..255, so they are rejected before the loop. For
  // example, 256 gives 0, 07 gives 7, and 1e2 gives 0.
  if (digits.empty() || digits.size() > 3) return 0;
  int v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
  }
  return v >= 1 && v <= 255 ? v : 0;
}
}  // namespace

// Appends one ScsOrderCol per ORDER BY item. Its desc comes from the item's direction. It holds
// either a column number, which also sets SCR_ORDERBYNUM, or the column reference's text split
// into its name parts. hold frees the scratch record on every way out of the iteration.
int SCR_OrderColsGet(AnalysedSQL *a, VArray *orderCols) {
  return Guarded([&]() -> int {
    if (!orderCols) return E_S1000;
    NodeList items;
    int rc = OrderItems(a, items);
    if (rc != E_NONE) return rc;
    for (uint32_t i = 0; i < items.size(); ++i) {
      auto *rec = static_cast<ScsOrderCol *>(calloc(1, sizeof(ScsOrderCol)));
      if (!rec) return E_S1001;
      std::unique_ptr<ScsOrderCol, void (*)(void *)> hold(rec, free);
      PTNode *dir = Find(items[i], PT_DIRECTION);
      if (!dir) return E_S1000;
      rec->desc = HasDesc(PT_Text(dir)) ? 1 : 0;
      if (PTNode *num = Find(items[i], PT_INTEGER)) {
        // A number the field cannot hold would name another column.
        int v = ColumnNumber(PT_Text(num));
        if (v == 0) return E_S1000;
        rec->colNumber = static_cast<uint8_t>(v);
        a->flags |= SCR_ORDERBYNUM;
      } else {
        PTNode *ref = Find(items[i], PT_COLREF);
        if (!ref) return E_S1000;
        std::string_view t = PT_Text(ref);
        // A reference too long for the text field fails with 15 rather than being cut.
        if (!Put(rec->text, sizeof rec->text, t)) return E_S1000;
        if (SCR_NameSplit(rec->text, rec->name, rec->table, rec->alias, rec->owner, rec->qualifier) != E_NONE)
          return E_S1000;
      }
      if (!VArray_Append(orderCols, rec)) return E_S1001;
    }
    return E_NONE;
  });
}

// Replaces each integer under the ORDER BY clause with the text of the order record carrying that
// number, then rebuilds the statement. An empty orderCols leaves the statement as it is.
int SCR_OrderNumbersResolve(AnalysedSQL *a, VArray *orderCols) {
  return Guarded([&]() -> int {
    if (!orderCols) return E_S1000;
    if (orderCols->count == 0) return E_NONE;
    if (!a || !a->root) return E_S1000;
    PTNode *clause = Find(a->root, PT_ORDERBY);
    if (!clause) return E_S1000;
    NodeList nums;
    if (!nums.v || !PT_CollectBelow(PT_INTEGER, clause, nums.v)) return E_S1001;
    for (uint32_t i = 0; i < nums.size(); ++i) {
      // The whole number must match: comparing only its low byte would
      // resolve ORDER BY 257 to column 1.
      int v = ColumnNumber(PT_Text(nums[i]));
      const ScsOrderCol *match = nullptr;
      // A number outside 1..255 skips the search, so it ends without a match and gives 15.
      for (uint32_t k = 0; v && k < orderCols->count && !match; ++k) {
        auto *c = static_cast<const ScsOrderCol *>(VArray_At(orderCols, k));
        if (c->colNumber == v) match = c;
      }
      if (!match) return E_S1000;
      if (!PT_SetText(nums[i], match->text)) return E_S1001;
    }
    return Regenerate(a);
  });
}

// ---- Select list ----------------------------------------------------------------------------

namespace {

// The column a select item stands for, when it is nothing but a column
// (possibly in parentheses); none for any other expression.
PTNode *PlainColumn(PTNode *item, bool *failed) {
  // Descends expression, term, factor and primary while each step has exactly one child. A nested
  // expression starts the descent again. The item is not a plain column when the factor text holds
  // a sign, the primary begins with '(', or the inner node is an aggregate, a function call or an
  // escape. For example, a gives its column and -a gives none. failed is set only when the item
  // has no expression at all.
  PTNode *expr = Find(item, PT_EXPR);
  if (!expr) {
    *failed = true;
    return nullptr;
  }
  // An expression with several children, such as a + b, falls out of the loop as no plain column.
  while (expr->count == 1) {
    // A CASE is the expression's only child: an expression, never the
    // first column inside it.
    PTNode *term = expr->child;
    if (!term || term->type != PT_TERM || term->count != 1) return nullptr;
    PTNode *factor = term->child;
    if (!factor || factor->type != PT_FACTOR) return nullptr;
    std::string_view ft = PT_Text(factor);
    if (ft.find_first_of("+-") != std::string_view::npos) return nullptr;
    PTNode *primary = factor->child;
    if (!primary || primary->type != PT_PRIMARY) return nullptr;
    if (PT_Text(primary).starts_with("(")) return nullptr;
    PTNode *inner = primary->child;
    if (!inner) return nullptr;
    switch (inner->type) {
      case PT_AGGREGATE:
      case PT_FUNCCALL:
      case PT_FNESC:
        return nullptr;
      case PT_EXPR:
        expr = inner;
        continue;
      case PT_COLREF:
        return inner;
      default:
        return nullptr;
    }
  }
  return nullptr;
}

}  // namespace

// A select list that is exactly * gives one record of kind 1. Otherwise there is one record per
// item: kind 2 for t.*, with the prefix in table; kind 3 for an expression, with its text as name;
// kind 4 for a plain column split into its parts.
int SCR_SelectColsGet(AnalysedSQL *a, VArray *cols) {
  return Guarded([&]() -> int {
    if (!a || !a->root || !cols) return E_S1000;
    PTNode *list = Find(a->root, PT_SELLIST);
    if (!list) return E_S1000;
    auto *rec = static_cast<ScsColDesc *>(calloc(1, sizeof(ScsColDesc)));
    if (!rec) return E_S1001;
    std::unique_ptr<ScsColDesc, void (*)(void *)> hold(rec, free);
    if (PT_Text(list) == "*") {
      rec->kind = 1;
      return VArray_Append(cols, rec) ? E_NONE : E_S1001;
    }
    NodeList items;
    if (!items.v || !PT_CollectBelow(PT_SELITEM, list, items.v)) return E_S1001;
    if (items.size() == 0) return E_S1000;
    for (uint32_t i = 0; i < items.size(); ++i) {
      // The same scratch record serves every item, so it is cleared at the start of each one.
      memset(rec, 0, sizeof *rec);
      std::string_view text = PT_Text(items[i]);
      if (size_t star = text.find(".*"); star != std::string_view::npos) {
        if (!Put(rec->table, sizeof rec->table, text.substr(0, star))) return E_S1000;
        rec->kind = 2;
      } else {
        rec->kind = 3;
        // The whole item text must fit the name field even when the item turns out to be a plain
        // column; otherwise the step fails with 15.
        if (!Put(rec->name, sizeof rec->name, text)) return E_S1000;
        bool failed = false;
        PTNode *col = PlainColumn(items[i], &failed);
        if (failed) return E_S1000;
        if (col) {
          std::string ref(PT_Text(col));
          rec->kind = 4;
          if (SCR_NameSplit(ref.c_str(), rec->name, rec->table, rec->alias, rec->owner, rec->qualifier) != E_NONE)
            return E_S1000;
        }
      }
      if (!VArray_Append(cols, rec)) return E_S1001;
    }
    return E_NONE;
  });
}

// Answers true when any select item's alias is name. One pair of double quotes is taken off each
// side. A quoted alias must then match exactly, while an unquoted alias matches ignoring case. For
// example, "Abc" matches alias ABC but not alias "ABC". A walk that runs out of memory answers
// false.
bool SCR_IsSelectAlias(AnalysedSQL *a, const char *name) {
  if (!a || !a->root || !name || !name[0]) return false;
  const auto bare = [](std::string_view t) {
    if (t.size() >= 2 && t.front() == '"' && t.back() == '"') t = t.substr(1, t.size() - 2);
    return t;
  };
  const std::string_view wanted = bare(name);
  const int r = Guarded([&]() -> int {
    PTNode *list = Find(a->root, PT_SELLIST);
    if (!list) return E_S1000;
    NodeList aliases;
    if (!aliases.v || !PT_CollectBelow(PT_ITEMALIAS, list, aliases.v)) return E_S1001;
    for (uint32_t i = 0; i < aliases.size(); ++i) {
      const std::string_view written = PT_Text(aliases[i]);
      const std::string_view alias = bare(written);
      if (alias.size() != wanted.size()) continue;
      const bool quoted = alias.size() != written.size();
      bool same = true;
      for (size_t k = 0; k < alias.size() && same; ++k)
        same = quoted ? alias[k] == wanted[k]
                      : toupper(static_cast<unsigned char>(alias[k])) == toupper(static_cast<unsigned char>(wanted[k]));
      if (same) return E_NONE;
    }
    return E_S1000;
  });
  return r == E_NONE;
}

// Splits at the first two dots outside quotes: a gives the name; t.a gives table t and name a;
// o.t.a adds owner o. Anything past a third dot stays in the name, so o.t.a.b gives name a.b. A
// null text counts as empty.
int SCR_NameSplit(const char *dotted, char *name, char *table, char *alias, char *owner, char *qualifier) {
  std::string_view t = dotted ? dotted : "";
  std::string_view n = t, tb, ow;
  if (size_t d1 = FindOutside(t, '.'); d1 != std::string_view::npos) {
    size_t d2 = FindOutside(t.substr(d1 + 1), '.');
    // d2 was found in the text after the first dot, so it is shifted back to an index into the
    // whole text.
    if (d2 != std::string_view::npos) d2 += d1 + 1;
    if (d2 == std::string_view::npos) {
      tb = t.substr(0, d1);
      n = t.substr(d1 + 1);
    } else {
      ow = t.substr(0, d1);
      tb = t.substr(d1 + 1, d2 - d1 - 1);
      n = t.substr(d2 + 1);
    }
  }
  alias[0] = '\0';
  qualifier[0] = '\0';
  // Alias and qualifier are emptied on every call. Name, table and owner must each fit
  // SCS_NAME_SIZE, otherwise the call gives 15.
  if (!Put(name, SCS_NAME_SIZE, n) || !Put(table, SCS_NAME_SIZE, tb) || !Put(owner, SCS_NAME_SIZE, ow)) return E_S1000;
  return E_NONE;
}
