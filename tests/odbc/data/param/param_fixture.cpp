/*
 * Records, for the parameter tests, every parameter hand-over the core makes to the fake agent. It
 * swaps recorder functions into the fake's operation table; each copies the Dataset, parameter
 * info and names into a Handover, then passes the call on to the saved original entry.
 * InstallRecorder saves the table as it stands when called, and clears the recorded hand-overs and
 * scripted output. R_Fetch can replace a zero-row fetch's result with one row of strings set by
 * SetOutputRow. ParamTest builds a connected statement, and Prepare puts it straight into the
 * prepared state.
 */
#include "param_fixture.h"

#include <cstdlib>
#include <cstring>

#include "odbc/stmt.h"

namespace pt {
namespace {

std::vector<Handover> g_handovers;
DrvOps g_orig;
bool g_hasOutput = false;
std::vector<std::string> g_output;
constexpr const char *kNullMarker = "\x01NULL";

// Each cell is copied twice: bytes holds the defined value from DatasetValueRef (empty for a NULL
// indicator or a failed lookup), and raw holds the whole element whatever the indicator. A null ds
// gives a Handover with hasDataset false and no columns.
Handover Record(int slot, const Dataset *ds) {
  Handover h;
  h.slot = slot;
  h.hasDataset = ds != nullptr;
  if (!ds) return h;
  h.rows = ds->rows;
  for (uint16_t c = 0; c < ds->columns; ++c) {
    const DatasetCol &col = ds->cols[c];
    RecCol rc;
    rc.type = col.type;
    rc.size = col.size;
    for (int32_t r = 0; r < ds->rows; ++r) {
      RecCell cell;
      cell.indicator = col.indicators[r];
      const void *data = nullptr;
      uint32_t len = 0;
      if (cell.indicator != kIndNull && DatasetValueRef(ds, static_cast<uint32_t>(r), c, &data, &len) == 0 && data)
        cell.bytes.assign(static_cast<const char *>(data), len);
      // The element starts at r * col.size, so with size 4, row 2 starts at byte 8.
      cell.raw.assign(reinterpret_cast<const char *>(col.values) + static_cast<size_t>(r) * col.size, col.size);
      rc.cells.push_back(cell);
    }
    h.cols.push_back(rc);
  }
  return h;
}

int32_t R_ExecDirect(DrvHandle cursor, const char *sql, Dataset *ds, uint16_t count, const ParamInfo *info) {
  Handover h = Record(SLOT_DRV_ExecDirect, ds);
  if (info) h.info.assign(info, info + count);
  g_handovers.push_back(h);
  // The agent hands the Dataset it replaces to the recycler, where the next
  // execute builds in its storage; the fake's library keeps a recycler of
  // its own, so a copy goes to the driver's.
  DatasetPtr spare;
  if (ds && ds->rows > 0 && DatasetClone(&spare, ds) == 0) DatasetRecycle(spare.release());
  // The fake owns the Dataset from here, whatever it answers (a scripted
  // answer keeps it until the next reset).
  return g_orig.DRV_ExecDirect(cursor, sql, ds, count, info);
}

int32_t R_ExecDirect2(DrvHandle cursor, const char *sql, Dataset *ds, uint16_t count, const ParamDesc *descs) {
  Handover h = Record(SLOT_DRV_ExecDirect2, ds);
  for (uint16_t i = 0; descs && i < count; ++i) {
    h.info.push_back(descs[i].info);
    // A null name is kept as "" so names stays index-aligned with info.
    h.names.push_back(descs[i].name ? descs[i].name : "");
  }
  g_handovers.push_back(h);
  // The Dataset is the agent's now; the fake's slot does not take it.
  if (ds) {
    DatasetFree(ds);
    free(ds);
  }
  // The Dataset was freed above, so the fake gets nullptr; the descriptions still go through.
  return g_orig.DRV_ExecDirect2(cursor, sql, nullptr, count, descs);
}

int32_t R_SetParams(DrvHandle cursor, Dataset *ds) {
  g_handovers.push_back(Record(SLOT_DRV_SetParams, ds));
  return g_orig.DRV_SetParams(cursor, ds);
}

int32_t R_SetParamInfo(DrvHandle cursor, uint16_t count, const ParamInfo *info) {
  // Only the info is recorded here; hasDataset stays false.
  Handover h;
  h.slot = SLOT_DRV_SetParamInfo;
  if (info) h.info.assign(info, info + count);
  g_handovers.push_back(h);
  return g_orig.DRV_SetParamInfo(cursor, count, info);
}

int32_t R_Fetch(DrvHandle cursor, uint16_t rows, Dataset *out, const FetchHints *hints) {
  // Only a zero-row fetch with scripted output is replaced; every other fetch goes straight to the
  // fake.
  if (rows != 0 || !g_hasOutput) return g_orig.DRV_Fetch(cursor, rows, out, hints);
  int32_t rc = g_orig.DRV_Fetch(cursor, rows, out, hints);  // logged, scripted, and lays out afresh
  // A failing original answer is returned as is, without the scripted row.
  if (rc != 0) return rc;
  // The fake's layout is dropped and rebuilt as one VT_STRING column of 64-byte elements per
  // scripted value.
  DatasetFree(out);
  const auto n = static_cast<uint16_t>(g_output.size());
  if (DatasetInit(out, n) != 0) return E_S1001;
  for (uint16_t c = 0; c < n; ++c) {
    out->cols[c].type = VT_STRING;
    out->cols[c].size = 64;
  }
  out->columns = n;
  if (DatasetAllocRows(out, 1) != 0) return E_S1001;
  out->rows = 1;
  for (uint16_t c = 0; c < n; ++c) {
    // The marker skips the cell, leaving its indicator as DatasetAllocRows set it; present values
    // get indicator 0.
    if (g_output[c] == kNullMarker) continue;
    out->cols[c].indicators[0] = 0;
    // At most 63 bytes are copied, so a 70-character value arrives as its first 63.
    memcpy(out->cols[c].values, g_output[c].data(), g_output[c].size() < 63 ? g_output[c].size() : 63);
  }
  return 0;
}

}  // namespace

std::vector<Handover> &Handovers() { return g_handovers; }

void InstallRecorder() {
  g_handovers.clear();
  g_hasOutput = false;
  g_output.clear();
  DrvOps *t = fake::Table();
  g_orig = *t;
  t->DRV_ExecDirect = R_ExecDirect;
  t->DRV_ExecDirect2 = R_ExecDirect2;
  t->DRV_SetParams = R_SetParams;
  t->DRV_SetParamInfo = R_SetParamInfo;
  t->DRV_Fetch = R_Fetch;
}

void SetOutputRow(const std::vector<std::string> &values) {
  g_hasOutput = true;
  g_output = values;
}

// Stops at the first NUL, so an element "ab\0\0" gives "ab".
std::string TextOf(const RecCell &c) { return std::string(c.bytes.c_str()); }

void ParamTest::SetUp() {
  FrontTest::SetUp();
  InstallRecorder();
  env = front::NewEnv(Version());
  dbc = front::NewDbc(env);
  front::FakeConnect(dbc);
  conn = front::ConnOf(dbc);
  OracleCaps();
  hstmt = front::NewStmt(dbc);
  stmt = front::StmtOf(hstmt);
  ASSERT_NE(stmt, nullptr);
}

void ParamTest::OracleCaps() {
  conn->cn_needbind = 1;
  conn->cn_hasMoreRes = 1;
  conn->cn_hasParamOp = 1;
  conn->cn_hasScrlCurs = 1;
  conn->cn_hasDynMixCurs = 1;
  conn->cn_hasV2DAE = 1;
  conn->cn_spOutDeferFetch = 1;
  conn->cn_hasExecute2 = 1;
  conn->cn_describe2 = 1;
  conn->cn_execDirect2 = 0;
}

void ParamTest::Prepare(const std::vector<std::string> &names, bool isSelect) {
  std::vector<fake::Column> cols;
  // An empty name becomes ":P"; each description is VARCHAR of size 255.
  for (const std::string &n : names) cols.push_back({n.empty() ? std::string(":P") : n, SQL_VARCHAR, VT_STRING, 255});
  fake::SetParamDescs(cols);
  // Earlier descriptions are freed because paramDescs is overwritten below.
  StmtFreeParamDescs(stmt);
  uint16_t count = 0;
  ColDesc *descs = nullptr;
  ASSERT_EQ(DrvCall<&DrvOps::DRV_DescribeParams>(stmt->drv, stmt->agentCursor, &count, &descs), 0);
  stmt->paramDescs = descs;
  stmt->paramCount = count;
  stmt->inCount = stmt->outCount = stmt->inOutCount = 0;
  stmt->hasUnknownParam = 0;
  // For example {"", "*O", "*U", "*B"} gives inCount 1, outCount 1 and hasUnknownParam 1, with
  // "*B" never counted.
  for (const std::string &n : names) {
    if (n == "*U") {
      stmt->hasUnknownParam = 1;
      break;
    }
    if (n == "*O")
      ++stmt->outCount;
    else if (n == "*B")
      ++stmt->inOutCount;
    else
      ++stmt->inCount;
  }
  stmt->flags |= STMTF_PREPARED;
  // Clears result-open and parameter-info-sent so neither carries over from an earlier execution.
  stmt->flags &= static_cast<uint16_t>(~(STMTF_RESULT_OPEN | STMTF_PARAMINFO_SENT));
  stmt->state = STMT_PREPARED;
  stmt->isSelect = isSelect ? 1 : 0;
}

std::string ParamTest::State() const {
  SQLCHAR state[6] = {};
  SQLINTEGER native = 0;
  SQLCHAR text[512];
  SQLSMALLINT len = 0;
  // Returns "" when the statement has no first diagnostic record.
  if (!SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_STMT, hstmt, 1, state, &native, text, sizeof text, &len))) return "";
  return reinterpret_cast<char *>(state);
}

std::string ParamTest::DiagText() const {
  std::string out;
  // Reads records from 1 until SQLGetDiagRec fails, joining each as "STATE: text; ".
  for (SQLSMALLINT i = 1;; ++i) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR text[512];
    SQLSMALLINT len = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_STMT, hstmt, i, state, &native, text, sizeof text, &len))) break;
    out += std::string(reinterpret_cast<char *>(state)) + ": " + reinterpret_cast<char *>(text) + "; ";
  }
  return out;
}

}  // namespace pt
