// Row versions of dynamic cursors in TVXRVC (see rvc.h).
#include "scrs/rvc.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "odbc/agentx.h"
#include "odbc/dataset.h"
#include "odbc/sqlstate.h"
#include "util/md5.h"
#include "util/threadsafety.h"

namespace {

// A 16-byte MD5 digest is 32 hex digits. ExecWith describes every digest parameter with this size,
// and RVC_CheckVersions compares exactly this many characters of a stored version.
constexpr uint32_t kDigits = 32;      // hex digits of a digest
// Each parameter value is a 2-byte length followed by text, so at most 34 text bytes fit; a
// 32-digit digest always does.
constexpr uint32_t kParamSize = 36;   // element of a digest parameter

// The process's row-version connections; every attach opens its own.
Mutex g_mu;
// RVC_Attach appends nodes at the tail and RVC_Detach unlinks them. Every walk of the list holds
// g_mu, while the lower calls that release a detached node run after the lock is dropped.
RvcConn *g_conns KVD_GUARDED_BY(g_mu) = nullptr;

std::string Hex(const unsigned char digest[16]) {
  char buf[kDigits + 1];
  size_t len = 0;
  // buf holds 33 characters, exactly 2 * 16 + 1, so no byte is cut and len comes back 32.
  RVC_HexEncode(digest, 16, buf, sizeof buf, &len);
  return std::string(buf, len);
}

// Builds the condition selecting this cursor's rows of TVXRVC from two 8-digit handle texts; for
// example, hconn 4660 gives HCONN = '00001234'.
std::string Where(const RowVerCtl *ctl) {
  char conn[9], curs[9];
  RVC_HandleText(ctl->hconn, conn);
  RVC_HandleText(ctl->hcurs, curs);
  return std::string("HCONN = '") + conn + "' AND HCURS = '" + curs + "'";
}

// A heap Dataset of one row, one text column per digest text, handed down
// with DRV_SetParams (the layer below takes it).
int Params(const std::vector<std::string> &texts, DatasetPtr *out) {
  // out is emptied first, so a failure below leaves the caller with nothing to hand down.
  out->reset();
  DatasetPtr ds = DatasetPtr::New();
  if (!ds) return E_S1001;
  if (int rc = DatasetInit(ds.get(), static_cast<uint16_t>(texts.size()))) return rc;
  for (size_t c = 0; c < texts.size(); ++c) ds->cols[c] = {VT_VARCHAR2, kParamSize, nullptr, nullptr};
  ds->columns = static_cast<uint16_t>(texts.size());
  if (int rc = DatasetAllocRows(ds.get(), 1)) return rc;
  for (size_t c = 0; c < texts.size(); ++c) {
    // The length is capped at kParamSize - 2 = 34, so the 2-byte prefix and the text fit one
    // 36-byte element; longer texts are cut.
    const uint16_t n = static_cast<uint16_t>(texts[c].size() < kParamSize - 2 ? texts[c].size() : kParamSize - 2);
    // The length prefix is written in host byte order.
    memcpy(ds->cols[c].values, &n, 2);
    memcpy(ds->cols[c].values + 2, texts[c].data(), n);
    // Indicator 0 marks the value as present rather than NULL.
    ds->cols[c].indicators[0] = 0;
  }
  ds->rows = 1;
  *out = std::move(ds);
  return E_NONE;
}

// Sends parameters (and their descriptions when asked) and executes.
int ExecWith(RowVerCtl *ctl, const std::vector<std::string> &texts) {
  DatasetPtr p;
  if (int rc = Params(texts, &p)) return rc;
  // release() hands the Dataset to the lower call, so p no longer frees it, whatever the result.
  int rc = DrvCall<&DrvOps::DRV_SetParams>(ctl->lower, ctl->stmt, p.release());
  if (rc != E_NONE) return rc;
  // Connections that want parameter descriptions get one per text, each of column size 32, before
  // execution.
  if (ctl->needbind) {
    std::vector<ParamInfo> info(texts.size(), ParamInfo{1, 1, kDigits, 0, PARAM_IN});
    rc = DrvCall<&DrvOps::DRV_SetParamInfo>(ctl->lower, ctl->stmt, static_cast<uint16_t>(info.size()), info.data());
    if (rc != E_NONE) return rc;
  }
  return DrvCall<&DrvOps::DRV_Execute>(ctl->lower, ctl->stmt);
}

int Prepare(RowVerCtl *ctl, const std::string &sql) {
  // Prepares on the row-version statement, replacing whatever was prepared there before.
  return DrvCall<&DrvOps::DRV_Prepare>(ctl->lower, ctl->stmt, sql.c_str());
}

int KeepText(RowVerCtl *ctl, const char *text, int32_t native) {
  // A null text is kept as an empty one; a failed append reports S1001.
  return DrvMsgListAppend(&ctl->errors, text ? text : "", native) == 0 ? E_NONE : E_S1001;
}

// Copies one lower handle's errors into ctl->errors, skipping null message slots. The temporary
// list starts zeroed and is freed whether or not DRV_GetErrors succeeded.
void KeepErrorsOf(RowVerCtl *ctl, DrvHandle h) {
  DrvMsgList list{};
  if (DrvCall<&DrvOps::DRV_GetErrors>(ctl->lower, h, &list) == E_NONE) {
    for (uint32_t i = 0; i < list.count; ++i)
      if (list.messages[i]) KeepText(ctl, list.messages[i], DrvMsgNative(list, i));
  }
  DrvMsgListFree(&list);
}

// The list is reset after freeing, so later appends start from an empty list.
void FreeErrors(RowVerCtl *ctl) { DrvMsgListFree(&ctl->errors); ctl->errors = DrvMsgList{}; }

// Low 16 bits of a handle. RVC_Attach packs two of them into HCURS; for example, handles
// 0x00030005 and 0x0001000A give 0x0005000A.
uint32_t Slot(DrvHandle h) { return h & 0xFFFFu; }

}  // namespace

void RVC_Init(RowVerCtl *ctl) {
  // Zeroes every field: lower is null, stmt is 0, the error list is empty and needbind is 0.
  if (ctl) *ctl = RowVerCtl{};
}

// Always 8 upper-case digits, zero-padded, plus the NUL, which fills out[9].
void RVC_HandleText(uint32_t value, char out[9]) { snprintf(out, 9, "%08lX", static_cast<unsigned long>(value)); }

void RVC_HexEncode(const unsigned char *bytes, size_t n, char *out, size_t outSize, size_t *len) {
  static const char kHex[] = "0123456789ABCDEF";
  if (len) *len = 0;
  // With no room at all nothing is written, and *len stays 0.
  if (!out || outSize == 0) return;
  // When 2n + 1 does not fit, n drops to the most whole bytes that still leave room for the NUL:
  // outSize 33 keeps 16 bytes, while outSize 32 keeps 15 (30 digits).
  if (2 * n + 1 > outSize) n = outSize % 2 ? outSize / 2 : outSize / 2 - 1;
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = kHex[bytes[i] >> 4];
    out[2 * i + 1] = kHex[bytes[i] & 0xF];
  }
  out[2 * n] = '\0';
  if (len) *len = 2 * n;
}

int RVC_RowDigest(const Dataset *ds, uint32_t row, unsigned char digest[16]) {
  // row must be below ds->rows; a missing dataset or output is S1000.
  if (!ds || !digest || row >= static_cast<uint32_t>(ds->rows)) return E_S1000;
  MD5_CTX ctx;
  MD5Init(&ctx);
  for (uint16_t c = 0; c < ds->columns; ++c) {
    const int32_t type = ds->cols[c].type;
    // Long-data columns are skipped, so changes to them never change the digest.
    if (VtIsLong(type)) continue;
    const void *data = nullptr;
    uint32_t n = 0;
    if (int rc = DatasetValueRef(ds, row, c, &data, &n)) return rc;
    const unsigned char mark = ds->cols[c].indicators[row] == kIndNull ? 0 : 1;
    // The length is hashed in little-endian order whatever the host, so equal rows give equal
    // digests on every platform.
    const unsigned char len[4] = {static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
                                  static_cast<unsigned char>(n >> 16), static_cast<unsigned char>(n >> 24)};
    MD5Update(&ctx, &mark, 1);
    MD5Update(&ctx, len, 4);
    // A zero length adds no value bytes; the mark and length are already hashed.
    if (n) MD5Update(&ctx, data, n);
  }
  MD5Final(digest, &ctx);
  return E_NONE;
}

int RVC_Attach(RowVerCtl *ctl, const DrvObject *lower, DrvHandle server, const ConnectReq *req, DrvHandle lowerConn,
               DrvHandle lowerStmt, int32_t needbind) {
  if (!ctl || !lower || !req) return E_S1000;
  auto *node = static_cast<RvcConn *>(calloc(1, sizeof(RvcConn)));
  if (!node) return E_S1001;
  // The database path is copied before connecting; a failed copy frees the node and reports S1001.
  if (req->dbPath && !(node->dbPath = strdup(req->dbPath))) {
    free(node);
    return E_S1001;
  }
  // The lock is held across DRV_Connect and DRV_AllocCursor, so attaches in this process connect
  // one at a time.
  MutexLock g(g_mu);
  int rc = DrvCall<&DrvOps::DRV_Connect>(lower, server, req, &node->conn);
  if (rc == E_NONE) {
    rc = DrvCall<&DrvOps::DRV_AllocCursor>(lower, node->conn, &node->stmt);
    // If the cursor cannot be allocated, the new connection is closed again, so a failure leaves
    // nothing open.
    if (rc != E_NONE) DrvCall<&DrvOps::DRV_Disconnect>(lower, node->conn);
  }
  if (rc != E_NONE) {
    free(node->dbPath);
    free(node);
    return rc;
  }
  node->refs = 1;
  // Walks to the tail so that nodes stay in attach order.
  RvcConn **tail = &g_conns;
  while (*tail) tail = &(*tail)->next;
  *tail = node;
  ctl->lower = lower;
  ctl->needbind = needbind;
  ctl->hconn = static_cast<uint32_t>(getpid());
  ctl->hcurs = Slot(lowerConn) << 16 | Slot(lowerStmt);
  // RVC_Detach and RVC_MoveErrors find this cursor's node by this statement handle.
  ctl->stmt = node->stmt;
  return E_NONE;
}

// The node whose statement is ctl->stmt loses one reference. At zero it is unlinked under the
// lock, and its cursor and connection are released after the lock is dropped.
int RVC_Detach(RowVerCtl *ctl) {
  if (!ctl) return E_NONE;
  RvcConn *gone = nullptr;
  {
    MutexLock g(g_mu);
    for (RvcConn **p = &g_conns; *p; p = &(*p)->next) {
      // A control record that was never attached has stmt 0 and matches no node.
      if ((*p)->stmt != ctl->stmt || !ctl->stmt) continue;
      if (--(*p)->refs == 0) {
        gone = *p;
        *p = gone->next;
      }
      break;
    }
  }
  if (gone) {
    DrvCall<&DrvOps::DRV_FreeCursor>(ctl->lower, gone->stmt);
    DrvCall<&DrvOps::DRV_Disconnect>(ctl->lower, gone->conn);
    free(gone->dbPath);
    free(gone);
  }
  // Kept errors that RVC_TakeErrors never took are freed here.
  FreeErrors(ctl);
  // needbind is the only field carried across the reset.
  const int32_t needbind = ctl->needbind;
  RVC_Init(ctl);
  ctl->needbind = needbind;
  return E_NONE;
}

void RVC_MoveErrors(RowVerCtl *ctl) {
  // Requires an attached ctl. The connection handle is looked up in the list because ctl keeps
  // only the statement.
  if (!ctl || !ctl->lower || !ctl->stmt) return;
  DrvHandle conn = 0;
  {
    MutexLock g(g_mu);
    for (RvcConn *p = g_conns; p; p = p->next)
      if (p->stmt == ctl->stmt) conn = p->conn;
  }
  // If no node holds this statement, nothing is collected.
  if (!conn) return;
  // Statement errors are kept first, then the connection's.
  KeepErrorsOf(ctl, ctl->stmt);
  KeepErrorsOf(ctl, conn);
}

int RVC_TakeErrors(RowVerCtl *ctl, DrvMsgList *out) {
  if (!ctl || !out) return E_S1000;
  *out = ctl->errors;
  ctl->errors = DrvMsgList{};
  return E_NONE;
}

int RVC_DeleteVersions(RowVerCtl *ctl) {
  if (!ctl || !ctl->lower || !ctl->stmt) return E_S1000;
  // Removes every version of this cursor, whatever its key.
  int rc = Prepare(ctl, "DELETE FROM TVXRVC WHERE " + Where(ctl));
  if (rc == E_NONE) rc = DrvCall<&DrvOps::DRV_Execute>(ctl->lower, ctl->stmt);
  if (rc != E_NONE) {
    // The database's errors are kept first, then one IM926 record built from its SQLSTATE table
    // row in the kept-error format.
    RVC_MoveErrors(ctl);
    const SqlStateRow *row = SqlStateLookup(E_IM926);
    KeepText(ctl, (std::string("[Oracle Server]") + row->message + "[SQLSTATE:" + row->state + "]").c_str(), 0);
  }
  return rc;
}

int RVC_UpdateVersions(RowVerCtl *ctl, const unsigned char *keyDigests, const unsigned char *rowDigests,
                       int16_t *status, uint32_t count) {
  if (!ctl || !ctl->lower || !keyDigests || !rowDigests || !status) return E_S1000;
  int rc = Prepare(ctl, "UPDATE TVXRVC SET ROWVER = ? WHERE " + Where(ctl) + " AND KEYVER = ?");
  if (rc != E_NONE) return rc;
  for (uint32_t k = 0; k < count; ++k) {
    // Only rows marked changed (2) are written; all others are left as they are.
    if (status[k] != 2) continue;
    // Parameters go in statement order: the row digest for ROWVER, then the key digest for KEYVER.
    rc = ExecWith(ctl, {Hex(rowDigests + 16 * k), Hex(keyDigests + 16 * k)});
    int32_t changed = 0;
    int16_t len = 0;
    // The row count shows whether a stored version matched; a failed execution skips the count and
    // leaves changed at 0.
    if (rc == E_NONE) rc = DrvCall<&DrvOps::DRV_GetInfo>(ctl->lower, ctl->stmt, INFO_ROW_COUNT, &changed, 4, &len);
    // After status 5 is set, the loop continues with the next row.
    if (rc != E_NONE || changed == 0) status[k] = 5;
  }
  return rc;
}

int RVC_CheckVersions(RowVerCtl *ctl, const Dataset *keys, uint32_t first, const Dataset *values, uint32_t count,
                      int16_t *status) {
  if (!ctl || !ctl->lower || !keys || !values || !status) return E_S1000;
  if (count == 0) return E_NONE;
  // keys must hold rows first through first + count - 1, and values at least count rows.
  if (first + count > static_cast<uint32_t>(keys->rows) || count > static_cast<uint32_t>(values->rows)) return E_S1000;
  // Digests are kept per row so the update and insert passes after the loop can reuse them without
  // hashing again.
  std::vector<unsigned char> keyDig(16 * size_t(count)), rowDig(16 * size_t(count));
  Dataset fetched{};
  // One SELECT is prepared and executed once per row with that row's key digest.
  int rc = Prepare(ctl, "SELECT ROWVER FROM TVXRVC WHERE " + Where(ctl) + " AND KEYVER = ?");
  uint32_t changed = 0, missing = 0;
  for (uint32_t k = 0; rc == E_NONE && k < count; ++k) {
    // Status starts at 0 (unchanged); rows not reached because of an earlier failure keep whatever
    // they held.
    status[k] = 0;
    unsigned char *kd = &keyDig[16 * k], *rd = &rowDig[16 * k];
    if ((rc = RVC_RowDigest(keys, first + k, kd)) || (rc = RVC_RowDigest(values, k, rd))) break;
    if ((rc = ExecWith(ctl, {Hex(kd)}))) break;
    // Up to two rows are fetched so that a second version for the same key can be detected.
    rc = DrvCall<&DrvOps::DRV_Fetch>(ctl->lower, ctl->stmt, 2, &fetched, nullptr);
    if (rc == E_IM907 || rc == E_IM902) rc = E_NONE;  // no rows; rows with the database's warning
    if (rc != E_NONE) break;
    // Two stored versions for one key is S1000 and ends the check.
    if (fetched.rows >= 2) {
      rc = E_S1000;
      break;
    }
    // A connection in wide mode hands the version back in UTF-16.
    if (fetched.rows == 1 && (rc = DatasetToNarrow(&fetched))) break;
    if (fetched.rows == 1) {
      const void *data = nullptr;
      uint32_t n = 0;
      DatasetValueRef(&fetched, 0, 0, &data, &n);
      // Only the first 32 characters are compared. A stored version shorter than that counts as
      // changed, so a 10-character ROWVER always gives status 2.
      if (n < kDigits || memcmp(data, Hex(rd).data(), kDigits) != 0) {
        status[k] = 2;
        ++changed;
      }
    } else {
      // Status 4 marks a key with no stored version, for the insert pass below.
      status[k] = 4;
      ++missing;
    }
    // The cursor is closed before the same statement is executed again.
    DrvCall<&DrvOps::DRV_CloseCursor>(ctl->lower, ctl->stmt);
  }
  DatasetFree(&fetched);
  // The update pass runs only when the scan finished without error and found changed rows.
  if (rc == E_NONE && changed) rc = RVC_UpdateVersions(ctl, keyDig.data(), rowDig.data(), status, count);
  if (rc == E_NONE && missing) {
    char conn[9], curs[9];
    RVC_HandleText(ctl->hconn, conn);
    RVC_HandleText(ctl->hcurs, curs);
    // The INSERT replaces the prepared SELECT. HCONN and HCURS are written as literals, and the
    // key and row digests as parameters, in TVXRVC's column order.
    rc = Prepare(ctl, std::string("INSERT INTO TVXRVC VALUES ( '") + conn + "', '" + curs + "', ?, ?)");
    for (uint32_t k = 0; rc == E_NONE && k < count; ++k) {
      if (status[k] != 4) continue;
      // Status 5 is set before the write and cleared to 0 on success, so a failing insert leaves 5
      // and stops the pass.
      status[k] = 5;
      if ((rc = ExecWith(ctl, {Hex(&keyDig[16 * k]), Hex(&rowDig[16 * k])})) == E_NONE) status[k] = 0;
    }
  }
  // Any failure moves the lower errors into ctl for RVC_TakeErrors.
  if (rc != E_NONE) RVC_MoveErrors(ctl);
  return rc;
}
