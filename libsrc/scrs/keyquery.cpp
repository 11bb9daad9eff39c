// Key queries and boundary predicates of the cursor layer (see keyquery.h).
#include "scrs/keyquery.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "odbc/dataset.h"
#include "odbc/sqlstate.h"

namespace {

// Callers keep i below KeyCount(keys).
const ScsColDesc &KeyAt(KsKeyCols keys, uint32_t i) { return *static_cast<const ScsColDesc *>(VArray_At(keys.cols, i)); }
// Zero when the key array is none, so loops over the keys then run no times.
uint32_t KeyCount(KsKeyCols keys) { return keys.cols ? keys.cols->count : 0; }

// Runs a builder that may throw std::bad_alloc from its strings.
template <class F> int Guarded(F &&f) {
  try {
    return f();
  } catch (const std::bad_alloc &) {
    // Only std::bad_alloc becomes 16 (S1001); any other exception passes on to the caller.
    return E_S1001;
  }
}

}  // namespace

// With tableCount 2, alias "e" and name "id" give "e.id"; with no alias, owner "hr" and table
// "emp" give "hr.emp.id"; an owner without a table gives the bare name, as does a single table.
std::string KS_ColumnRef(const ScsColDesc &col, uint8_t tableCount) {
  std::string out;
  if (tableCount > 1) {
    if (col.alias[0]) {
      out.append(col.alias).append(".");
    } else if (col.owner[0] && col.table[0]) {
      out.append(col.owner).append(".").append(col.table).append(".");
    } else if (col.table[0]) {
      out.append(col.table).append(".");
    }
  }
  return out.append(col.name);
}

int KS_Splice(AnalysedSQL *a, const std::string &piece) {
  return Guarded([&]() -> int {
    if (!a || !a->root) return E_S1000;
    // The text comes from the analysis tree, not from text2, so a splice replaces any earlier
    // rewritten text rather than building on it.
    std::string_view text = PT_Text(a->root);
    // Only the first occurrence of the three-character marker is replaced.
    size_t at = text.find(std::string_view(PT_MARKER, 3));
    if (at == std::string_view::npos) return E_S1000;
    std::string out;
    out.reserve(text.size() + piece.size());
    out.append(text.substr(0, at)).append(piece).append(text.substr(at + 3));
    // The result goes into a malloc'd buffer because text2 is released with free().
    char *copy = static_cast<char *>(malloc(out.size() + 1));
    if (!copy) return E_S1001;
    memcpy(copy, out.c_str(), out.size() + 1);
    // The old text is freed only once the new copy exists, so a failure leaves text2 as it was.
    free(a->text2);
    a->text2 = copy;
    return E_NONE;
  });
}

int KS_KeyOrderByBuild(AnalysedSQL *a, KsKeyCols keys, uint32_t orderItems, uint16_t maxOrderBy) {
  if (!a || !keys.cols) return E_S1000;
  int rc = SCR_OrderByMark(a);
  if (rc != E_NONE) return rc;
  return Guarded([&]() -> int {
    const bool hadOrder = (a->flags & SCR_ORDERBY) != 0;
    std::string piece;
    uint32_t added = 0;
    for (uint32_t i = 0; i < KeyCount(keys); ++i) {
      const ScsColDesc &k = KeyAt(keys, i);
      // Keys that already are ORDER BY items (orderByPos nonzero) are not repeated.
      if (k.orderByPos != 0) continue;
      // With maxOrderBy 3 and orderItems 2, one key is added and the loop stops; maxOrderBy 0 sets
      // no limit.
      if (maxOrderBy && orderItems + added >= maxOrderBy) break;
      // The first key opens the clause only when the statement has none; otherwise each key
      // follows the existing items after a comma. With no key to add, the piece is empty and the
      // splice only removes the marker.
      piece += (added == 0 && !hadOrder) ? " ORDER BY " : ", ";
      piece += KS_ColumnRef(k, keys.tableCount);
      ++added;
    }
    return KS_Splice(a, piece);
  });
}

int ks_SelListKeys(AnalysedSQL *a, KsKeyCols keys) {
  if (!a || !keys.cols) return E_S1000;
  int rc = SCR_SelectListMark(a);
  if (rc != E_NONE) return rc;
  return Guarded([&]() -> int {
    std::string piece;
    for (uint32_t i = 0; i < KeyCount(keys); ++i) {
      if (i) piece += ", ";
      piece += KS_ColumnRef(KeyAt(keys, i), keys.tableCount);
    }
    return KS_Splice(a, piece);
  });
}

int KS_KeyWhereBuild(AnalysedSQL *a, KsKeyCols keys, uint32_t groups) {
  // Zero keys or zero groups are refused with 15.
  if (!a || !keys.cols || KeyCount(keys) == 0 || groups == 0) return E_S1000;
  int rc = SCR_WhereMark(a);
  if (rc != E_NONE) return rc;
  return Guarded([&]() -> int {
    std::string group;
    for (uint32_t i = 0; i < KeyCount(keys); ++i) {
      // Each group matches one row's key: an AND chain with one marker per key column.
      if (i) group += " AND ";
      group += KS_ColumnRef(KeyAt(keys, i), keys.tableCount) + " = ?";
    }
    // With SCR_WHERE set, the statement's own WHERE keyword stays and only the parenthesised
    // groups go in.
    std::string piece = (a->flags & SCR_WHERE) ? "( " : " WHERE ( ";
    for (uint32_t g = 0; g < groups; ++g) {
      // AND binds tighter than OR, so groups need no parentheses of their own: keys a and b,
      // groups 2 and no WHERE give " WHERE ( a = ? AND b = ? OR a = ? AND b = ? )", groups times
      // keys markers.
      if (g) piece += " OR ";
      piece += group;
    }
    piece += " )";
    return KS_Splice(a, piece);
  });
}

namespace {

// Units up to the first zero unit of a fixed or NUL-terminated value.
uint32_t TextUnits(const unsigned char *p, uint32_t bytes, bool wide) {
  // Narrow text stops at the first zero byte or at the buffer's end.
  if (!wide) return static_cast<uint32_t>(strnlen(reinterpret_cast<const char *>(p), bytes));
  // Wide text counts whole two-byte units until one is all zero: 6 bytes holding A,0,B,0,0,0 give
  // 2; an odd last byte is never read.
  uint32_t n = 0;
  while (2 * n + 1 < bytes && (p[2 * n] | p[2 * n + 1])) ++n;
  return n;
}

}  // namespace

int KS_KeyParamsBuild(const Dataset *src, uint32_t first, uint32_t groups, uint32_t rows, DatasetPtr *out,
                      int terminator, int trim, int excludeNulls, uint16_t *excludedCount, int16_t **excluded) {
  // out is emptied before any check, so it holds nothing whenever 15 or 16 comes back.
  if (out) out->reset();
  if (!src || src->columns == 0 || !out || groups == 0 || rows == 0 || rows > groups) return E_S1000;
  if (src->rows <= 0 || first >= static_cast<uint32_t>(src->rows)) return E_S1000;
  if (excludeNulls && (!excludedCount || !excluded)) return E_S1000;
  const uint16_t cols = src->columns;
  std::unique_ptr<int16_t, void (*)(void *)> flags(nullptr, free);
  uint16_t nExcluded = 0;
  if (excludeNulls) {
    // One int16 per source column, set to 1 where the column has a NULL in any row taken.
    flags.reset(static_cast<int16_t *>(calloc(cols, sizeof(int16_t))));
    if (!flags) return E_S1001;
    for (uint16_t c = 0; c < cols; ++c) {
      // The scan also stops at src's end.
      for (uint32_t r = first; r < first + rows && r < static_cast<uint32_t>(src->rows); ++r)
        if (src->cols[c].indicators[r] == kIndNull) flags.get()[c] = 1;
      nExcluded = static_cast<uint16_t>(nExcluded + flags.get()[c]);
    }
  }
  // Each group gets every kept column: groups 10 with 3 columns, 1 excluded, make 20 parameter
  // columns, which must fit the 16-bit column count.
  const uint64_t total = uint64_t(groups) * (cols - nExcluded);
  if (total > UINT16_MAX) return E_S1000;
  DatasetPtr ds = DatasetPtr::New();
  if (!ds) return E_S1001;
  if (int rc = DatasetInit(ds.get(), static_cast<uint16_t>(total))) return rc;
  // The result is a single row, so each column is allocated for one value.
  ds->capacity = 1;
  const uint32_t last = static_cast<uint32_t>(src->rows) - 1;
  uint32_t i = 0;
  uint16_t at = 0;
  for (uint32_t g = 0; g < groups; ++g) {
    const uint32_t row = first + i;
    for (uint16_t c = 0; c < cols; ++c) {
      if (flags && flags.get()[c]) continue;
      const DatasetCol &s = src->cols[c];
      const unsigned char *v = s.values + static_cast<size_t>(row) * s.size;
      uint32_t size = s.size;  // the new element's size before any terminator
      uint32_t extra = 0;
      switch (s.type) {
        case VT_STRING:
          // A string's element ends just after its text: a 20-byte cell holding "abc" gives size
          // 4, and the copy below takes the terminating zero with it.
          size = TextUnits(v, s.size, false) + 1;
          break;
        case VT_WSTRING:
          size = 2 * TextUnits(v, s.size, true) + 2;
          break;
        case VT_CHAR:
          // Fixed text keeps its full width unless trim ends it at the first zero; terminator
          // widens the element by a unit that the copy below does not fill.
          if (trim) size = TextUnits(v, s.size, false);
          if (terminator) extra = 1;
          break;
        case VT_WCHAR:
          if (trim) size = 2 * TextUnits(v, s.size, true);
          if (terminator) extra = 2;
          break;
        default:
          break;
      }
      DatasetCol &d = ds->cols[at];
      d.type = s.type;
      d.size = size + extra;
      if (int rc = DatasetColAlloc(&d, 1)) return rc;
      // columns is raised after each allocation, so it counts only columns that have storage if a
      // later step fails.
      ds->columns = static_cast<uint16_t>(at + 1);
      d.indicators[0] = s.indicators[row];
      // Long cells hold a LongValue (length and buffer); its buffer is copied so the result does
      // not share the source's memory. A long wide value's length counts two-byte units.
      if (VtIsLong(s.type)) {
        LongValue lv;
        memcpy(&lv, v, sizeof lv);
        const size_t bytes = s.type == VT_LONGWCHAR ? size_t(lv.length) * 2 : lv.length;
        LongValue copy{lv.length, nullptr};
        if (lv.buffer) {
          // A zero-length value still gets a one-byte buffer, keeping it apart from one without a
          // buffer.
          copy.buffer = malloc(bytes ? bytes : 1);
          if (!copy.buffer) return E_S1001;
          memcpy(copy.buffer, lv.buffer, bytes);
        }
        memcpy(d.values, &copy, sizeof copy);
      } else {
        // At most the source cell's bytes are copied, whatever the new element's size.
        memcpy(d.values, v, size < s.size ? size : s.size);
      }
      ++at;
    }
    // i advances only while another row is wanted and src has one: first 8, src rows 10, rows 5
    // and groups 6 give rows 8, 9, 9, 9, 9, 9.
    if (i + 1 < rows && first + i < last) ++i;
  }
  ds->rows = 1;
  *out = std::move(ds);
  // The flags go to the caller only with excludeNulls; without it none were allocated.
  if (excludeNulls) {
    *excludedCount = nExcluded;
    *excluded = flags.release();
  }
  return E_NONE;
}

// ---- Dynamic key fetch ---------------------------------------------------------------------

int ks_BoundaryRow(int direction, int mode) {
  // NEXT reads beyond the last row (1) and PRIOR beyond the first (0); the other modes take the
  // opposite row.
  const bool edge = mode == KS_BEYOND;
  if (direction == KS_PRIOR) return edge ? 0 : 1;
  return edge ? 1 : 0;
}

const char *ks_CompareOp(int direction, bool inclusive, bool desc) {
  // NEXT ascending gives ">", NEXT descending "<", PRIOR ascending "<", PRIOR descending ">". Any
  // direction other than PRIOR counts as NEXT.
  const bool greater = (direction == KS_PRIOR) == desc;
  if (greater) return inclusive ? ">=" : ">";
  return inclusive ? "<=" : "<";
}

bool ks_NullsFollow(int direction, bool desc, int16_t collation) {
  bool next;
  // next tells whether NULLs sort after the values when reading NEXT: HIGH ascending yes, HIGH
  // descending no, LOW the reverse, START never, END and any other value always; PRIOR turns it
  // round.
  switch (collation) {
    case KS_NC_HIGH: next = !desc; break;
    case KS_NC_LOW: next = desc; break;
    case KS_NC_START: next = false; break;
    default: next = true; break;
  }
  return direction == KS_PRIOR ? !next : next;
}

int ks_NullBoundaryRule(int direction, bool desc, int16_t collation) {
  int next;
  // Agrees with ks_NullsFollow: where NULLs follow the values, nothing lies beyond a NULL boundary
  // (1); where they precede, every non-NULL row does (2). 3 - next swaps 1 and 2 for PRIOR.
  switch (collation) {
    case KS_NC_HIGH: next = desc ? 2 : 1; break;
    case KS_NC_LOW: next = desc ? 1 : 2; break;
    case KS_NC_START: next = 2; break;
    default: next = 1; break;
  }
  return direction == KS_PRIOR ? 3 - next : next;
}

namespace {

// One sort column of the boundary predicates.
struct SortCol {
  const ScsOrderCol *item = nullptr;  // the ORDER BY item, or none for a key after them
  const ScsColDesc *key = nullptr;    // the key column it is, or none
  bool desc = false;
  // A key's own key index, or for a non-key item the key count plus its rank among non-key items.
  uint16_t bound = 0;                 // its column in the boundary rows
  // Only non-key ORDER BY items can hold NULL.
  bool nullable() const { return key == nullptr; }  // keys are never NULL
};

uint32_t OrderCount(const KsSortSpec &s) { return s.orderCols ? s.orderCols->count : 0; }

// The first d sort columns; 15 when d reaches past the items and keys.
int SortCols(const KsSortSpec &s, std::vector<SortCol> *out) {
  const uint32_t items = OrderCount(s);
  const uint32_t keys = KeyCount(s.keys);
  uint16_t nonKeyItems = 0;
  uint32_t nextKey = 0;  // search position among the keys no item names
  // Positions are 1-based to match orderByPos. With keys K0 (orderByPos 2) and K1 (0), a non-key
  // item 1 and d 3: item 1 gets bound 2, item 2 is K0 with bound 0, position 3 takes K1 with bound
  // 1.
  for (uint32_t i = 1; i <= s.d; ++i) {
    SortCol c;
    if (i <= items) {
      c.item = static_cast<const ScsOrderCol *>(VArray_At(s.orderCols, i - 1));
      c.desc = c.item->desc != 0;
      for (uint32_t k = 0; k < keys && !c.key; ++k)
        if (KeyAt(s.keys, k).orderByPos == i) {
          c.key = &KeyAt(s.keys, k);
          c.bound = static_cast<uint16_t>(k);
        }
      if (!c.key) c.bound = static_cast<uint16_t>(keys + nonKeyItems++);
    } else {
      while (nextKey < keys && KeyAt(s.keys, nextKey).orderByPos != 0) ++nextKey;
      // d reaches past the keys that no item names.
      if (nextKey >= keys) return E_S1000;
      c.key = &KeyAt(s.keys, nextKey);
      c.bound = static_cast<uint16_t>(nextKey++);
    }
    out->push_back(c);
  }
  return E_NONE;
}

std::string SortText(const SortCol &c, const KsSortSpec &s) {
  if (c.item) return c.item->text;
  return KS_ColumnRef(*c.key, s.keys.tableCount);
}

bool BoundNull(const SortCol &c, const KsSortSpec &s, int row) {
  // Key columns are never taken as NULL, whatever the indicator holds.
  return c.nullable() && s.bounds->cols[c.bound].indicators[row] == kIndNull;
}

int CheckSpec(const KsSortSpec &s, int direction) {
  if (!s.keys.cols || !s.bounds || s.d == 0) return E_S1000;
  if (direction != KS_NEXT && direction != KS_PRIOR) return E_S1000;
  if (s.bounds->rows < 2) return E_S1000;
  return E_NONE;
}

// Term e's text, or dropped.
void TermText(const std::vector<SortCol> &cols, uint16_t e, const KsSortSpec &s, int direction, int mode,
              std::string *out, bool *dropped) {
  // The row follows from direction and mode; every column of the term reads the same one.
  const int row = ks_BoundaryRow(direction, mode);
  *dropped = false;
  out->clear();
  // Each earlier column must equal its boundary value; a NULL boundary is matched with IS NULL and
  // takes no marker.
  for (uint16_t i = 0; i + 1 < e; ++i) {
    *out += SortText(cols[i], s);
    *out += BoundNull(cols[i], s, row) ? " IS NULL AND " : " = ? AND ";
  }
  const SortCol &c = cols[e - 1];
  const std::string col = SortText(c, s);
  if (BoundNull(c, s, row)) {
    // Rule 1 means nothing lies beyond a NULL boundary, so the term is dropped with empty text;
    // under rule 2 every non-NULL value lies beyond, tested without a marker.
    if (ks_NullBoundaryRule(direction, c.desc, s.nullCollation) == 1) {
      *dropped = true;
      out->clear();
      return;
    }
    *out += col + " IS NOT NULL ";
    return;
  }
  // Only the last term may take the boundary row itself: an earlier one
  // made inclusive would also take the rows that tie on its columns and
  // sort before the boundary row on the later ones.
  const bool inclusive = mode == KS_FROM_OTHER && e == s.d;
  const std::string test = col + " " + ks_CompareOp(direction, inclusive, c.desc) + " ? ";
  // A nullable column whose NULLs sort beyond the values takes them too. With item a, key k, d 2,
  // NEXT, BEYOND, ascending, HIGH and non-NULL bounds, term 1 is "(a > ? OR a IS NULL) " and term
  // 2 "a = ? AND k > ? ".
  if (c.nullable() && ks_NullsFollow(direction, c.desc, s.nullCollation))
    *out += "(" + test + "OR " + col + " IS NULL) ";
  else
    *out += test;
}

}  // namespace

int ks_SortColumnMap(const KsSortSpec &s, uint16_t **out) {
  if (!out) return E_S1000;
  *out = nullptr;
  return Guarded([&]() -> int {
    std::vector<SortCol> cols;
    if (int rc = SortCols(s, &cols)) return rc;
    // At least one entry is allocated, so success never leaves *out none.
    auto *map = static_cast<uint16_t *>(malloc(sizeof(uint16_t) * (cols.size() ? cols.size() : 1)));
    if (!map) return E_S1001;
    for (size_t i = 0; i < cols.size(); ++i) map[i] = cols[i].bound;
    *out = map;
    return E_NONE;
  });
}

int ks_DynKeyTerm(uint16_t e, const KsSortSpec &s, int direction, int mode, std::string *out, bool *dropped) {
  if (!out || !dropped) return E_S1000;
  if (int rc = CheckSpec(s, direction)) return rc;
  if (e == 0 || e > s.d) return E_S1000;
  return Guarded([&]() -> int {
    std::vector<SortCol> cols;
    if (int rc = SortCols(s, &cols)) return rc;
    TermText(cols, e, s, direction, mode, out, dropped);
    return E_NONE;
  });
}

int ks_DynKeyParamsBuild(const KsSortSpec &s, int direction, int mode, DatasetPtr *out, uint16_t **sorts,
                         uint16_t *count) {
  if (!out) return E_S1000;
  out->reset();
  // Every output is cleared first, so a failure leaves none of them set.
  if (sorts) *sorts = nullptr;
  if (count) *count = 0;
  if (int rc = CheckSpec(s, direction)) return rc;
  return Guarded([&]() -> int {
    std::vector<SortCol> cols;
    if (int rc = SortCols(s, &cols)) return rc;
    const int row = ks_BoundaryRow(direction, mode);
    std::vector<uint16_t> params;  // 0-based sort columns, in marker order
    std::string text;
    bool dropped = false;
    // Each term is rebuilt only to learn whether it is dropped; its parameters follow its markers:
    // the earlier columns with a non-NULL boundary, then its own. The TermText example gives sort
    // columns 0, 0, 1, and *sorts 1, 1, 2.
    for (uint16_t e = 1; e <= s.d; ++e) {
      TermText(cols, e, s, direction, mode, &text, &dropped);
      if (dropped) continue;
      for (uint16_t i = 0; i < e; ++i)
        if (!BoundNull(cols[i], s, row)) params.push_back(i);
    }
    // Parameter columns are indexed by uint16.
    if (params.size() > UINT16_MAX) return E_S1000;
    DatasetPtr ds = DatasetPtr::New();
    if (!ds) return E_S1001;
    // The boundary row alone, so that every parameter column is one row.
    DatasetPtr one;
    // Copying from a one-row Dataset makes every parameter column a single row.
    if (int rc = DatasetCloneLayout(&one, s.bounds, 1)) return rc;
    if (int rc = DatasetRowCopy(one.get(), const_cast<Dataset *>(s.bounds), 0, static_cast<uint32_t>(row), 0)) return rc;
    one->rows = 1;
    for (size_t p = 0; p < params.size(); ++p) {
      const uint16_t b = cols[params[p]].bound;
      if (b >= one->columns) return E_S1000;
      // A sort column used by several terms becomes a separate parameter column for each.
      if (int rc = DatasetColInsert(ds.get(), static_cast<uint16_t>(p), one->cols[b].type, one->cols[b].size))
        return rc;
      if (int rc = DatasetColCopy(ds.get(), one.get(), static_cast<uint16_t>(p), b)) return rc;
    }
    if (sorts) {
      auto *list = static_cast<uint16_t *>(malloc(sizeof(uint16_t) * (params.size() ? params.size() : 1)));
      if (!list) return E_S1001;
      for (size_t p = 0; p < params.size(); ++p) list[p] = static_cast<uint16_t>(params[p] + 1);
      *sorts = list;
    }
    if (count) *count = static_cast<uint16_t>(params.size());
    *out = std::move(ds);
    return E_NONE;
  });
}

int ks_DynKeyWhere(const KsSortSpec &s, AnalysedSQL *keyStmt, int direction, int mode, DatasetPtr *params) {
  if (!keyStmt || !params) return E_S1000;
  params->reset();
  if (int rc = CheckSpec(s, direction)) return rc;
  int rc = SCR_WhereMark(keyStmt);
  if (rc != E_NONE) return rc;
  rc = Guarded([&]() -> int {
    std::vector<SortCol> cols;
    if (int r = SortCols(s, &cols)) return r;
    // Same keyword rule as KS_KeyWhereBuild; terms are joined by OR, and dropped terms leave no
    // text.
    std::string piece = (keyStmt->flags & SCR_WHERE) ? "( " : " WHERE ( ";
    std::string term;
    bool dropped = false, any = false;
    for (uint16_t e = 1; e <= s.d; ++e) {
      TermText(cols, e, s, direction, mode, &term, &dropped);
      if (dropped) continue;
      if (any) piece += " OR ";
      piece += term;
      any = true;
    }
    piece += " )";
    return KS_Splice(keyStmt, piece);
  });
  if (rc != E_NONE) return rc;
  // The parameters come from the same terms, so their columns line up with the markers just
  // spliced.
  return ks_DynKeyParamsBuild(s, direction, mode, params, nullptr, nullptr);
}

int KS_KeySelectBuild(const KsSortSpec &s, AnalysedSQL *keyStmt, int direction, int mode, int noCatalogs,
                      DatasetPtr *params) {
  if (!keyStmt || !params || !s.keys.cols) return E_S1000;
  params->reset();
  // FIRST and LAST are accepted here; they stop after the select list.
  if (direction != KS_NEXT && direction != KS_PRIOR && direction != KS_FIRST && direction != KS_LAST)
    return E_S1000;
  // An order from the statement or from the given items puts the non-key sort columns in the list
  // too.
  const bool ordered = (keyStmt->flags & SCR_ORDERBY) != 0 || OrderCount(s) > 0;
  int rc = SCR_SelectListMark(keyStmt);
  if (rc != E_NONE) return rc;
  rc = Guarded([&]() -> int {
    std::string piece;
    for (uint32_t i = 0; i < KeyCount(s.keys); ++i) {
      if (i) piece += ", ";
      piece += KS_ColumnRef(KeyAt(s.keys, i), s.keys.tableCount);
    }
    if (ordered) {
      std::vector<SortCol> cols;
      SortCols(s, &cols);
      for (const SortCol &c : cols) {
        // Keys are listed already; the non-key items are the values bounds holds after the keys.
        if (!c.item || c.key) continue;
        // A zeroed descriptor takes the item's name parts, so KS_ColumnRef qualifies it like a key
        // column.
        ScsColDesc ref{};
        memcpy(ref.name, c.item->name, sizeof ref.name);
        memcpy(ref.table, c.item->table, sizeof ref.table);
        memcpy(ref.alias, c.item->alias, sizeof ref.alias);
        memcpy(ref.owner, c.item->owner, sizeof ref.owner);
        piece += ", " + KS_ColumnRef(ref, s.keys.tableCount);
      }
    }
    return KS_Splice(keyStmt, piece);
  });
  if (rc != E_NONE || direction == KS_FIRST || direction == KS_LAST) return rc;
  // Analysed afresh, so that the WHERE rewrite works on the new list.
  std::unique_ptr<char, void (*)(void *)> text(keyStmt->text2 ? strdup(keyStmt->text2) : nullptr, free);
  if (!text) return E_S1001;
  if ((rc = SCR_AnalyseSQL(keyStmt, text.get(), 1, noCatalogs)) != E_NONE) return rc;
  return ks_DynKeyWhere(s, keyStmt, direction, mode, params);
}
