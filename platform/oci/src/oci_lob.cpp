// LOB locators. A fetched locator holds the value it was read with, or for a
// large value, where it lies in its row (read a range at a time); CLOB
// lengths, offsets and amounts count UTF-16 units, as Oracle counts them (a
// character beyond the basic plane is two), BLOB ones bytes. Writes change the locator's value (a temporary LOB) and, when
// the locator knows its row, the row as well.
#include <cstring>
#include <optional>
#include <string_view>

#include "oci_int.h"

namespace ocl {

namespace {

bool is_clob(const Lob* l) { return l->lobtype != SQLT_BLOB; }

// UTF-16 units of the UTF-8 character starting with byte b.
size_t units_of_lead(unsigned char b) { return b >= 0xF0 ? 2 : 1; }

// UTF-16 units of UTF-8 text.
size_t u16_count(const char* s, size_t n) {
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  size_t u = 0;
  for (size_t i = 0; i < n; ++i) u += ((p[i] & 0xC0) != 0x80) + (p[i] >= 0xF0);
  return u;
}

bool is_cont(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Byte after the character starting at byte i.
size_t next_char(std::string_view s, size_t i) {
  ++i;
  while (i < s.size() && is_cont(s[i])) ++i;
  return i;
}

// Byte offset of the UTF-16 unit at index ch (0-based) in UTF-8 text; an
// index inside a surrogate pair gives the character after it.
size_t byte_of_char(std::string_view s, size_t ch) {
  size_t i = 0, c = 0;
  while (i < s.size() && c < ch) {
    c += units_of_lead(static_cast<unsigned char>(s[i]));
    i = next_char(s, i);
  }
  return i;
}

// The bytes of a locator's value: its own copy, or for a lazy locator its
// table row, read a window at a time through one open of the row for the
// reader's life (a call). Each window read replaces the last, so that a
// read holds no more than about the piece it hands out.
struct LobBytes {
  Lob* lob;
  Session* s;
  std::string win;
  size_t win_at = 0;
  bool failed = false;
  LobBytes(Lob* l, Session* sess) : lob(l), s(sess) {}
  size_t size() const { return lob->lazy ? lob->bytes : lob->data.size(); }
  bool open() {
    size_t bytes = 0;
    if (!s || !s->conn || be_value_open(s->conn, lob->schema.empty() ? "main" : lob->schema, lob->table, lob->column,
                                              lob->rowid, &lob->ref, &bytes))
      return false;
    if (bytes == lob->bytes) return true;
    lob_release(lob);  // another value now: this one is gone
    return false;
  }
  // Copies n bytes at at (within the value) to out; false when the row
  // cannot be read (changed or gone).
  bool copy(size_t at, size_t n, char* out) {
    if (!lob->lazy) {
      std::memcpy(out, lob->data.data() + at, n);
      return true;
    }
    if (n == 0) return true;
    for (int pass = 0; pass < 2; ++pass) {
      if (!lob->ref && !open()) break;
      if (!be_value_read(lob->ref, at, out, n)) {
        if (at + n >= lob->bytes) lob_release(lob);  // read to its end: nothing stays open
        return true;
      }
      lob_release(lob);  // closed under it (DDL) or its row written: open again, once
    }
    failed = true;
    return false;
  }
  // The bytes [at, at + n) in one piece of memory, n cut at the value's
  // end; nullptr when the row cannot be read.
  const unsigned char* span(size_t at, size_t n) {
    n = std::min(n, size() - std::min(at, size()));
    if (!lob->lazy) return reinterpret_cast<const unsigned char*>(lob->data.data()) + at;
    if (at >= win_at && at + n <= win_at + win.size())
      return reinterpret_cast<const unsigned char*>(win.data()) + (at - win_at);
    win.resize(n);
    win_at = at;
    if (!copy(at, n, win.data())) {
      win.clear();
      return nullptr;
    }
    return reinterpret_cast<const unsigned char*>(win.data());
  }
};

constexpr size_t kScanChunk = 256 * 1024;

// Whether the value is plain ASCII and its length in UTF-16 units, found in
// one pass once per value.
bool lob_scan(LobBytes& b) {
  Lob* lob = b.lob;
  const size_t n = b.size();
  size_t u = 0;
  unsigned high = 0;
  for (size_t at = 0; at < n; at += kScanChunk) {
    const size_t k = std::min(kScanChunk, n - at);
    const unsigned char* p = b.span(at, k);
    if (!p) return false;
    for (size_t i = 0; i < k; ++i) {
      u += ((p[i] & 0xC0) != 0x80) + (p[i] >= 0xF0);
      high |= p[i];
    }
  }
  lob->units = u;
  lob->ascii = high < 0x80;
  return true;
}

// Length of a CLOB in UTF-16 units; SIZE_MAX when its row cannot be read.
size_t lob_units(LobBytes& b) {
  if (b.lob->units == SIZE_MAX && !lob_scan(b)) return SIZE_MAX;
  return b.lob->units;
}

// Moves the cursor to the character holding UTF-16 unit `unit` (0-based), on
// from where it is, or from the start for a unit before it: chunked reads go
// forward, so each character is passed once. True when the unit is the
// second half of the surrogate pair at the cursor. A value held whole is
// scanned for ASCII once (then the cursor moves at once); one in its row
// only when its length is asked.
bool lob_seek(LobBytes& b, size_t unit) {
  Lob* lob = b.lob;
  const size_t n = b.size();
  if (!lob->lazy && lob->ascii < 0) lob_scan(b);
  if (lob->ascii == 1) {
    lob->cur_unit = lob->cur_byte = std::min(unit, n);
    return false;
  }
  // Where the last read ended: the usual case, nothing to pass.
  if (lob->cur_unit == unit) return false;
  if (lob->cur_unit > unit) lob->cur_unit = lob->cur_byte = 0;
  size_t i = lob->cur_byte, c = lob->cur_unit;
  bool found = false;
  // Small steps first: the unit is mostly near (a value in its row is read
  // a step at a time, and a step need not bring more than it passes).
  size_t step = 4096;
  while (i < n && !found) {
    const size_t k = std::min(step, n - i);
    step = std::min(2 * step, kScanChunk);
    const unsigned char* p = b.span(i, k);
    if (!p) return false;
    size_t j = 0;
    for (; j < k; ++j) {
      if (is_cont(static_cast<char>(p[j]))) continue;
      const size_t u = units_of_lead(p[j]);
      if (c + u > unit) {
        found = true;
        break;
      }
      c += u;
    }
    i += j;
  }
  lob->cur_unit = c;
  lob->cur_byte = i;
  return i < n && c < unit;
}

// Byte after the character starting at byte i of p[0, n).
size_t next_in(const unsigned char* p, size_t n, size_t i) {
  ++i;
  while (i < n && is_cont(static_cast<char>(p[i]))) ++i;
  return i;
}

void put_unit(char* out, size_t at, ub2 u) { std::memcpy(out + 2 * at, &u, 2); }

// The UTF-16 units of the character in bytes [p, p + n): the usual forms
// here, anything else as the general converter reads it.
size_t decode_char(const unsigned char* p, size_t n, ub2 out[2]) {
  if (n == 2 && p[0] >= 0xC2 && p[0] < 0xE0) {
    out[0] = static_cast<ub2>(((p[0] & 0x1F) << 6) | (p[1] & 0x3F));
    return 1;
  }
  if (n == 3 && p[0] >= 0xE0 && p[0] < 0xF0) {
    const unsigned cp = ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
    if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) {
      out[0] = static_cast<ub2>(cp);
      return 1;
    }
  }
  if (n == 4 && p[0] >= 0xF0 && p[0] < 0xF5) {
    const unsigned cp = ((p[0] & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      out[0] = static_cast<ub2>(0xD800 + ((cp - 0x10000) >> 10));
      out[1] = static_cast<ub2>(0xDC00 + ((cp - 0x10000) & 0x3FF));
      return 2;
    }
  }
  return utf8_to_utf16(reinterpret_cast<const char*>(p), n, out, 2, nullptr);
}

// A CLOB read as UTF-8 from unit `unit`: whole characters, at most `want`
// UTF-16 units of them (0: no limit) and bufl bytes. An offset inside a
// surrogate pair starts at the character after it. The byte count read;
// SIZE_MAX when the row cannot be read.
size_t read_utf8(LobBytes& b, size_t unit, size_t want, char* out, size_t bufl) {
  Lob* lob = b.lob;
  if (lob_seek(b, unit)) {
    const unsigned char* q = b.span(lob->cur_byte, 4);
    if (!q) return SIZE_MAX;
    lob->cur_unit += 2;
    lob->cur_byte += next_in(q, std::min<size_t>(4, b.size() - lob->cur_byte), 0);
  }
  if (b.failed) return SIZE_MAX;
  const size_t from = lob->cur_byte;
  if (from >= b.size()) return 0;
  // The window: the bytes the buffer takes and the rest of a character cut
  // at its end.
  const size_t rest = b.size() - from;
  const size_t wn = std::min(rest, bufl + 4);
  const unsigned char* p = b.span(from, wn);
  if (!p) return SIZE_MAX;
  // As many whole characters as the buffer takes; fewer only when they are
  // more units than asked for.
  size_t end = std::min(rest, bufl);
  while (end > 0 && end < rest && is_cont(static_cast<char>(p[end]))) --end;
  size_t used = lob->ascii == 1 ? end : u16_count(reinterpret_cast<const char*>(p), end);
  if (want && used > want) {
    end = 0;
    used = 0;
    while (end < wn && used < want) {
      const size_t next = next_in(p, wn, end);
      if (next > bufl) break;
      used += units_of_lead(p[end]);
      end = next;
    }
  }
  std::memcpy(out, p, end);
  lob->cur_unit += used;
  lob->cur_byte = from + end;
  return end;
}

// A CLOB read as UTF-16 from unit `unit`: at most `cap` units, converted from
// the cursor on. Units are units: a pair may be cut at either end, its other
// half coming with the next read. The units read; SIZE_MAX when the row
// cannot be read.
size_t read_utf16(LobBytes& b, size_t unit, size_t cap, char* out) {
  Lob* lob = b.lob;
  const bool inside = lob_seek(b, unit);
  if (b.failed) return SIZE_MAX;
  const size_t from = lob->cur_byte;
  if (from >= b.size() || cap == 0) return 0;
  const size_t rest = b.size() - from;
  // A unit takes at most 3 bytes, a pair 4; the first character may be a
  // pair of which one unit is asked.
  const size_t wn = cap > (SIZE_MAX - 8) / 3 ? rest : std::min(rest, 3 * cap + 8);
  const unsigned char* p = b.span(from, wn);
  if (!p) return SIZE_MAX;
  size_t w = 0;
  if (lob->ascii == 1) {
    const size_t n = std::min(cap, wn);
    for (size_t k = 0; k < n; ++k) put_unit(out, k, p[k]);
    lob->cur_unit = lob->cur_byte = from + n;
    return n;
  }
  size_t i = 0, c = lob->cur_unit;
  while (i < wn && w < cap) {
    if (p[i] < 0x80) {
      put_unit(out, w++, p[i++]);
      ++c;
      continue;
    }
    const size_t next = next_in(p, wn, i);
    ub2 pair[2] = {0, 0};
    const size_t got = decode_char(p + i, next - i, pair);
    if (got == 2 && (inside && i == 0)) {
      put_unit(out, w++, pair[1]);  // the pair's second half, asked for alone
    } else if (got == 2 && w + 2 > cap) {
      put_unit(out, w++, pair[0]);  // no room for the second half: it comes next
      break;
    } else {
      for (size_t k = 0; k < got; ++k) put_unit(out, w++, pair[k]);
    }
    c += units_of_lead(p[i]);
    i = next;
  }
  lob->cur_unit = c;
  lob->cur_byte = from + i;
  return w;
}

}  // namespace

Lob::~Lob() { lob_release(this); }

void lob_release(Lob* lob) {
  if (!lob->ref) return;
  be_value_close(lob->ref);
  lob->ref = nullptr;
}

int lob_load(Session* s, Lob* lob) {
  if (!lob->lazy) return 0;
  std::string all;
  all.resize(lob->bytes);
  {
    CallScope call(s);
    LobBytes b(lob, s);
    if (!b.copy(0, lob->bytes, all.data())) return 22922;
  }
  lob_release(lob);
  lob->data.swap(all);
  lob->lazy = false;
  lob->changed();
  return 0;
}

namespace {

// Runs write(s, &d) on the locator's row in the session's transaction:
// 0, or the Oracle error (set in e unless write said -1, which it returns).
template <class Write>
int on_row(SvcCtx* svc, Error* e, Write write) {
  Session* s = svc_session(svc);
  if (!s) return err_set(e, 1012), 1012;
  CallScope call(s);
  if (int refused = xa_refusal(s, false, true)) return err_set(e, refused), refused;
  DlError d;
  if (be_begin(s->conn, &d)) return err_from(e, d), d.code;
  const int rc = write(s, &d);
  if (rc > 0) err_from(e, d);
  return rc;
}

// Writes a value to the locator's row (when it has one).
int persist_value(SvcCtx* svc, Lob* lob, const char* p, size_t n, Error* e) {
  if (!lob->located) return 0;
  return on_row(svc, e, [&](Session* s, DlError* d) {
    std::string schema = lob->schema.empty() ? "main" : lob->schema;
    std::string sql = "UPDATE \"" + schema + "\".\"" + lob->table + "\" SET \"" + lob->column +
                      "\" = ?1 WHERE rowid = ?2";
    // Another user's schema let go of since the row was read comes back.
    if (schema != "main" && schema != "temp" && be_attach(s->conn, schema, d)) return d->code;
    BeStmt* st = nullptr;
    if (be_prepare(s->conn, sql, &st, d)) return d->code;
    BeValue v;
    v.type = is_clob(lob) ? BE_TEXT : BE_BLOB;
    v.p = p;
    v.n = n;
    BeValue r;
    r.type = BE_INT;
    r.i = lob->rowid;
    int rc = be_bind(st, 1, v, d, true);  // the bytes stay put until the statement is done
    if (!rc) rc = be_bind(st, 2, r, d);
    if (!rc) rc = be_step(st, d) < 0 ? d->code : 0;
    be_finalize(st);
    return rc;
  });
}

// Values from this size up are written into their row a piece at a time
// where they can be; smaller ones whole, in one statement.
constexpr size_t kPieceWriteMin = 256 * 1024;

// UTF-16 text made UTF-8 a piece at a time, never cutting a surrogate pair.
struct Utf16Pieces {
  const ub2* src;
  size_t units;
  size_t at = 0;
  size_t out_units = 0;  // UTF-16 units of what was handed out
};

int utf16_piece(void* ctx, char* out, size_t cap, size_t* got) {
  auto* p = static_cast<Utf16Pieces*>(ctx);
  // Three bytes a unit at most (a pair's four bytes are two units).
  size_t k = std::min(cap / 3, p->units - p->at);
  if (k == 0 || cap < 4) return 22922;
  const size_t end = p->at + k;
  if (end < p->units && p->src[end - 1] >= 0xD800 && p->src[end - 1] < 0xDC00 && p->src[end] >= 0xDC00 &&
      p->src[end] < 0xE000)
    k = k > 1 ? k - 1 : 2;
  *got = utf16_to_utf8(p->src + p->at, k, out, cap, nullptr);
  p->out_units += u16_count(out, *got);
  p->at += k;
  return 0;
}

// Writes the locator's value back to its row.
int persist(SvcCtx* svc, Lob* lob, Error* e) {
  return persist_value(svc, lob, lob->data.data(), lob->data.size(), e);
}

// Writes the row's whole value of n bytes a piece at a time (fill, ctx):
// SQLite builds the row of a CLOB from placeholder (n bytes the caller
// holds, or without them n NUL bytes of a mapping), of a BLOB from no bytes
// at all (zeros it writes straight to the table). 0, -1 when the row's
// column cannot be so written (the value then goes whole), or the Oracle
// error (set in e).
int persist_pieces(SvcCtx* svc, Lob* lob, const char* placeholder, size_t n, BeFill fill, void* ctx, Error* e) {
  return on_row(svc, e, [&](Session* s, DlError* d) {
    return be_value_write(s->conn, lob->schema.empty() ? "main" : lob->schema, lob->table, lob->column, lob->rowid,
                          is_clob(lob), placeholder, n, fill, ctx, d);
  });
}

// Bytes handed out a piece at a time.
struct BytePieces {
  const char* p;
  size_t n;
  size_t at = 0;
};

int byte_piece(void* ctx, char* out, size_t cap, size_t* got) {
  auto* b = static_cast<BytePieces*>(ctx);
  *got = std::min(cap, b->n - b->at);
  std::memcpy(out, b->p + b->at, *got);
  b->at += *got;
  return 0;
}

// The locator after its row took a new whole value of n bytes: it reads it
// there.
// A locator of a table's value whose row its query did not lock: Oracle
// refuses to write through it (ORA-22920), and so must the stand-in, which
// would otherwise change only its own copy and report success.
bool row_unlocked(const Lob* lob) { return lob->persistent && !lob->located; }

void now_in_row(Lob* lob, size_t n) {
  lob->init = true;
  lob_release(lob);
  std::string().swap(lob->data);
  lob->lazy = true;
  lob->bytes = n;
  lob->changed();
}

}  // namespace

}  // namespace ocl

using namespace ocl;

static sword lob_get_length_work(OCISvcCtx* svchp, OCIError* errhp, OCILobLocator* locp, ub4* lenp) {
  SvcCtx* svc = as<SvcCtx>(svchp, OCI_HTYPE_SVCCTX);
  Error* e = as<Error>(errhp, OCI_HTYPE_ERROR);
  Lob* lob = as<Lob>(locp, OCI_DTYPE_LOB);
  if (!svc || !e || !lob) return OCI_INVALID_HANDLE;
  err_clear(e);
  if (!lob->init) return err_set(e, 22275);
  if (!lenp) return err_set(e, 24328);
  if (!is_clob(lob)) {
    *lenp = static_cast<ub4>(lob->lazy ? lob->bytes : lob->data.size());
    return OCI_SUCCESS;
  }
  Session* s = svc_session(svc);
  if (lob->lazy && !s) return err_set(e, 1012);
  std::optional<CallScope> call;
  if (lob->lazy) call.emplace(s);
  LobBytes b(lob, s);
  const size_t units = lob_units(b);
  if (units == SIZE_MAX) return err_set(e, 22922);
  *lenp = static_cast<ub4>(units);
  return OCI_SUCCESS;
}

OCI_EXPORT sword OCILobGetLength(OCISvcCtx* svchp, OCIError* errhp, OCILobLocator* locp, ub4* lenp) try {
  return with_fault(OCILITE_T_LOB_LENGTH, as<Error>(errhp, OCI_HTYPE_ERROR), [&] {
    return lob_get_length_work(svchp, errhp, locp, lenp);
  });
} OCI_CATCH(errhp)

OCI_EXPORT sword OCILobRead(OCISvcCtx* svchp, OCIError* errhp, OCILobLocator* locp, ub4* amtp,
                            ub4 offset, void* bufp, ub4 bufl, void* ctxp, OCICallbackLobRead cbfp,
                            ub2 csid, ub1 csfrm) try {
  SvcCtx* svc = as<SvcCtx>(svchp, OCI_HTYPE_SVCCTX);
  Error* e = as<Error>(errhp, OCI_HTYPE_ERROR);
  Lob* lob = as<Lob>(locp, OCI_DTYPE_LOB);
  if (!svc || !e || !lob) return OCI_INVALID_HANDLE;
  err_clear(e);
  sword f = fault_check(OCILITE_T_LOB_READ, e);
  if (f == OCI_ERROR) return f;
  if (!lob->init) return err_set(e, 22275);
  if (!amtp || !bufp || offset == 0) return err_set(e, 24328);
  ub4 want = *amtp;
  *amtp = 0;
  auto* out = static_cast<char*>(bufp);
  Session* s = svc_session(svc);
  if (lob->lazy && !s) return err_set(e, 1012);
  std::optional<CallScope> call;
  if (lob->lazy) call.emplace(s);
  LobBytes b(lob, s);
  // The piece to hand out: [from, to) of the value in the unit of the read.
  if (!is_clob(lob)) {
    size_t from = offset - 1;
    if (from >= b.size()) return f;
    size_t n = b.size() - from;
    if (want && want < n) n = want;
    if (!cbfp) {
      if (n > bufl) n = bufl;
      if (!b.copy(from, n, out)) return err_set(e, 22922);
      *amtp = static_cast<ub4>(n);
      return f;
    }
    size_t done = 0;
    while (done < n) {
      size_t k = std::min<size_t>(bufl, n - done);
      if (!b.copy(from + done, k, out)) return err_set(e, 22922);
      done += k;
      ub1 piece = done == k ? (done == n ? OCI_ONE_PIECE : OCI_FIRST_PIECE)
                            : (done == n ? OCI_LAST_PIECE : OCI_NEXT_PIECE);
      if (cbfp(ctxp, out, static_cast<ub4>(k), piece) != OCI_CONTINUE) break;
    }
    *amtp = static_cast<ub4>(done);
    return f;
  }
  if (csid == OCI_UTF16ID) {
    size_t cap = bufl / 2;
    if (want && want < cap) cap = want;
    const size_t got = read_utf16(b, offset - 1, cap, out);
    if (got == SIZE_MAX) return err_set(e, 22922);
    *amtp = static_cast<ub4>(got);
    return f;
  }
  // UTF-8: offsets count characters, the amount read is in bytes.
  const size_t got = read_utf8(b, offset - 1, want, out, bufl);
  if (got == SIZE_MAX) return err_set(e, 22922);
  *amtp = static_cast<ub4>(got);
  return f;
} OCI_CATCH(errhp)

OCI_EXPORT sword OCILobWrite(OCISvcCtx* svchp, OCIError* errhp, OCILobLocator* locp, ub4* amtp,
                             ub4 offset, void* bufp, ub4 buflen, ub1 piece, void* ctxp,
                             OCICallbackLobWrite cbfp, ub2 csid, ub1 csfrm) try {
  SvcCtx* svc = as<SvcCtx>(svchp, OCI_HTYPE_SVCCTX);
  Error* e = as<Error>(errhp, OCI_HTYPE_ERROR);
  Lob* lob = as<Lob>(locp, OCI_DTYPE_LOB);
  if (!svc || !e || !lob) return OCI_INVALID_HANDLE;
  err_clear(e);
  sword f = fault_check(OCILITE_T_LOB_WRITE, e);
  if (f == OCI_ERROR) return f;
  if (!amtp || (!bufp && buflen) || offset == 0) return err_set(e, 24328);
  if (piece != OCI_ONE_PIECE || cbfp) return err_set(e, 3001);
  if (row_unlocked(lob)) return err_set(e, 22920);
  // The amount counts bytes of a BLOB and characters of a CLOB (UTF-16 units
  // with character set 1000); the buffer length bounds it.
  ub4 amount = *amtp;
  // The bytes to write: the caller's own, or UTF-8 made from its UTF-16.
  std::string conv;
  const char* inp = static_cast<const char*>(bufp);
  size_t inn = buflen;
  if (is_clob(lob) && csid == OCI_UTF16ID) {
    size_t units = buflen / 2;
    if (amount && amount < units) units = amount;
    size_t need = 0;
    utf16_to_utf8(static_cast<const ub2*>(bufp), units, nullptr, 0, &need);
    // A large value written whole from its start into a row goes there a
    // piece at a time, however much longer its UTF-8 is: no whole UTF-8 copy
    // besides the row SQLite builds, which it builds from the caller's own
    // bytes as a placeholder, or where they are too few (text of mostly
    // 3-byte characters) from NUL bytes that need not be memory.
    if (need >= kPieceWriteMin && lob->located && offset == 1 &&
        (!lob->init || (lob->lazy ? lob->bytes == 0 : lob->data.empty()))) {
      Utf16Pieces pieces{static_cast<const ub2*>(bufp), units};
      const char* own = need <= units * 2 ? static_cast<const char*>(bufp) : nullptr;
      const int rc = persist_pieces(svc, lob, own, need, utf16_piece, &pieces, e);
      if (rc > 0) return OCI_ERROR;
      if (rc == 0) {
        now_in_row(lob, need);
        *amtp = static_cast<ub4>(pieces.out_units);
        return f;
      }
    }
    // A value written whole into an empty locator of its own (a temporary
    // LOB) is made UTF-8 where it stays, without a copy on its way.
    if (!lob->located && offset == 1 && (!lob->init || (!lob->lazy && lob->data.empty()))) {
      lob->init = true;
      lob->lazy = false;
      lob->data.resize(need);
      utf16_to_utf8(static_cast<const ub2*>(bufp), units, lob->data.data(), need, nullptr);
      lob->changed();
      *amtp = static_cast<ub4>(u16_count(lob->data.data(), lob->data.size()));
      return f;
    }
    conv.resize(need);
    utf16_to_utf8(static_cast<const ub2*>(bufp), units, conv.data(), need, nullptr);
    inp = conv.data();
    inn = conv.size();
  } else if (is_clob(lob)) {
    if (amount) inn = std::min<size_t>(inn, byte_of_char(std::string_view(inp, buflen), amount));
  } else if (amount) {
    inn = std::min(amount, buflen);
  }
  const std::string_view in(inp, inn);
  if (!lob->init) {
    lob->init = true;
    lob->lazy = false;
    lob->data.clear();
  }
  size_t in_units = 0;
  if (is_clob(lob) && csid == OCI_UTF16ID) utf8_to_utf16(in.data(), in.size(), nullptr, 0, &in_units);
  else if (is_clob(lob)) in_units = u16_count(in.data(), in.size());
  else in_units = in.size();
  // A value of a row written whole from its start (how a new value is put
  // into the row a returned locator names) goes straight to the row from the
  // caller's bytes, and the locator then reads it there: no copy of it stays.
  // A large BLOB goes in pieces over zeros SQLite writes to the table
  // itself: the caller's bytes are then its only whole copy.
  if (lob->located && offset == 1 && (lob->lazy ? lob->bytes == 0 : lob->data.empty())) {
    int rc = -1;
    if (!is_clob(lob) && in.size() >= kPieceWriteMin) {
      BytePieces pieces{in.data(), in.size()};
      rc = persist_pieces(svc, lob, nullptr, in.size(), byte_piece, &pieces, e);
    }
    if (rc < 0) rc = persist_value(svc, lob, in.data(), in.size(), e);
    if (rc) return OCI_ERROR;
    now_in_row(lob, in.size());
    *amtp = static_cast<ub4>(in_units);
    return f;
  }
  if (lob->lazy) {
    Session* s = svc_session(svc);
    if (!s) return err_set(e, 1012);
    if (int ora = lob_load(s, lob)) return err_set(e, ora);
  }
  lob->changed();
  size_t at;
  if (is_clob(lob)) {
    size_t chars = u16_count(lob->data.data(), lob->data.size());
    if (offset - 1 > chars) lob->data.append(offset - 1 - chars, ' ');
    at = byte_of_char(lob->data, offset - 1);
    size_t old_end = byte_of_char(lob->data, offset - 1 + u16_count(in.data(), in.size()));
    lob->data.replace(at, old_end - at, in);
  } else {
    at = offset - 1;
    if (at > lob->data.size()) lob->data.resize(at, '\0');
    size_t old_end = std::min(lob->data.size(), at + in.size());
    lob->data.replace(at, old_end - at, in);
  }
  *amtp = static_cast<ub4>(in_units);
  if (persist(svc, lob, e)) return OCI_ERROR;
  return f;
} OCI_CATCH(errhp)

static sword lob_trim_work(OCISvcCtx* svchp, OCIError* errhp, OCILobLocator* locp, ub4 newlen) {
  SvcCtx* svc = as<SvcCtx>(svchp, OCI_HTYPE_SVCCTX);
  Error* e = as<Error>(errhp, OCI_HTYPE_ERROR);
  Lob* lob = as<Lob>(locp, OCI_DTYPE_LOB);
  if (!svc || !e || !lob) return OCI_INVALID_HANDLE;
  err_clear(e);
  if (!lob->init) return err_set(e, 22275);
  if (row_unlocked(lob)) return err_set(e, 22920);
  if (lob->lazy) {
    Session* s = svc_session(svc);
    if (!s) return err_set(e, 1012);
    if (int ora = lob_load(s, lob)) return err_set(e, ora);
  }
  size_t cut = is_clob(lob) ? byte_of_char(lob->data, newlen) : std::min<size_t>(newlen, lob->data.size());
  lob->data.resize(cut);
  lob->changed();
  if (persist(svc, lob, e)) return OCI_ERROR;
  return OCI_SUCCESS;
}

OCI_EXPORT sword OCILobTrim(OCISvcCtx* svchp, OCIError* errhp, OCILobLocator* locp, ub4 newlen) try {
  return with_fault(OCILITE_T_LOB_TRIM, as<Error>(errhp, OCI_HTYPE_ERROR), [&] {
    return lob_trim_work(svchp, errhp, locp, newlen);
  });
} OCI_CATCH(errhp)

static sword lob_char_set_form_work(OCIEnv* envhp, OCIError* errhp, const OCILobLocator* locp,
                                    ub1* csfrm) {
  Error* e = as<Error>(errhp, OCI_HTYPE_ERROR);
  Lob* lob = as<Lob>(locp, OCI_DTYPE_LOB);
  if (!as<Env>(envhp, OCI_HTYPE_ENV) || !e || !lob) return OCI_INVALID_HANDLE;
  err_clear(e);
  if (csfrm) *csfrm = is_clob(lob) ? lob->csform : 0;
  return OCI_SUCCESS;
}

OCI_EXPORT sword OCILobCharSetForm(OCIEnv* envhp, OCIError* errhp, const OCILobLocator* locp,
                                   ub1* csfrm) try {
  return with_fault(OCILITE_T_LOB_CHARSET, as<Error>(errhp, OCI_HTYPE_ERROR), [&] {
    return lob_char_set_form_work(envhp, errhp, locp, csfrm);
  });
} OCI_CATCH(errhp)

static sword lob_char_set_id_work(OCIEnv* envhp, OCIError* errhp, const OCILobLocator* locp,
                                  ub2* csid) {
  Env* env = as<Env>(envhp, OCI_HTYPE_ENV);
  Error* e = as<Error>(errhp, OCI_HTYPE_ERROR);
  Lob* lob = as<Lob>(locp, OCI_DTYPE_LOB);
  if (!env || !e || !lob) return OCI_INVALID_HANDLE;
  err_clear(e);
  if (csid) *csid = !is_clob(lob) ? 0 : lob->csform == SQLCS_NCHAR ? env->ncharset : env->charset;
  return OCI_SUCCESS;
}

OCI_EXPORT sword OCILobCharSetId(OCIEnv* envhp, OCIError* errhp, const OCILobLocator* locp,
                                 ub2* csid) try {
  return with_fault(OCILITE_T_LOB_CHARSET, as<Error>(errhp, OCI_HTYPE_ERROR), [&] {
    return lob_char_set_id_work(envhp, errhp, locp, csid);
  });
} OCI_CATCH(errhp)
