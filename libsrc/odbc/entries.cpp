// The exported ODBC entry points in their narrow form, and the W forms that
// pass their arguments unchanged (the implementation converts, or there is
// no text). Each hands its arguments, in order, to CallODBC with its record;
// the string functions that serve both forms add the mode character 'A' or
// 'W' last. SQLCancel is in dispatch.cpp; the W forms that convert text are
// in entries_w.cpp.
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include "odbc/apirec.h"
#include "odbc/data/fetch.h"
#include "odbc/data/getdata.h"
#include "odbc/dispatch.h"
#include "odbc/dispatch_child.h"
#include "odbc/objects.h"

namespace {

// The mode character always goes last, after every API argument. Entry points with a record for
// one form only, such as SQLPrepare, SQLDescribeCol or the catalog calls, append neither
// character.
constexpr char kNarrow = 'A';
// Goes with a W record, never the narrow one. SQLGetInfoW, for example, passes API_GetInfoW and
// kWide together, so both the record and the mode mark the wide form.
constexpr char kWide = 'W';

// A null handle counts as absent before any lookup, so HandleOf never sees it. Any other handle
// counts as found when HandleTable_Lookup returns a non-null entry from the given table.
// SQLTransact and SQLEndTran use this to choose between a connection record and an environment
// record.
bool FoundIn(HandleTable *table, SQLHANDLE h) { return h && HandleTable_Lookup(table, HandleOf(h)) != nullptr; }

}  // namespace

// ---- Handles -----------------------------------------------------------------

KVD_EXPORT SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE in, SQLHANDLE *out) {
  // The handle type picks one of four records. An environment takes no input handle, so only out
  // is passed; the other three pass the parent handle first. Any other type, for example 5,
  // returns SQL_INVALID_HANDLE without reaching CallODBC.
  switch (type) {
    case SQL_HANDLE_ENV:
      return CallODBC(API_AllocHandle_Env, out);
    case SQL_HANDLE_DBC:
      return CallODBC(API_AllocHandle_Dbc, in, out);
    case SQL_HANDLE_STMT:
      return CallODBC(API_AllocHandle_Stmt, in, out);
    case SQL_HANDLE_DESC:
      return CallODBC(API_AllocHandle_Desc, in, out);
    default:
      return SQL_INVALID_HANDLE;
  }
}

// The older allocation calls go to records of their own, so they never pass through the type
// switch in SQLAllocHandle.
KVD_EXPORT SQLRETURN SQL_API SQLAllocEnv(SQLHENV *out) { return CallODBC(API_AllocEnv, out); }
KVD_EXPORT SQLRETURN SQL_API SQLAllocConnect(SQLHENV env, SQLHDBC *out) { return CallODBC(API_AllocConnect, env, out); }
KVD_EXPORT SQLRETURN SQL_API SQLAllocStmt(SQLHDBC dbc, SQLHSTMT *out) { return CallODBC(API_AllocStmt, dbc, out); }

// Mirrors SQLAllocHandle: each known type frees through its own record with the handle alone. An
// unknown type returns SQL_INVALID_HANDLE without dispatching.
KVD_EXPORT SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE h) {
  switch (type) {
    case SQL_HANDLE_ENV:
      return CallODBC(API_FreeHandle_Env, h);
    case SQL_HANDLE_DBC:
      return CallODBC(API_FreeHandle_Dbc, h);
    case SQL_HANDLE_STMT:
      return CallODBC(API_FreeHandle_Stmt, h);
    case SQL_HANDLE_DESC:
      return CallODBC(API_FreeHandle_Desc, h);
    default:
      return SQL_INVALID_HANDLE;
  }
}

// Like the allocation calls, these older forms keep their own records and do not route through
// SQLFreeHandle.
KVD_EXPORT SQLRETURN SQL_API SQLFreeEnv(SQLHENV env) { return CallODBC(API_FreeEnv, env); }
KVD_EXPORT SQLRETURN SQL_API SQLFreeConnect(SQLHDBC dbc) { return CallODBC(API_FreeConnect, dbc); }
// No option value is checked here; it reaches CallODBC unchanged.
KVD_EXPORT SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT stmt, SQLUSMALLINT option) {
  return CallODBC(API_FreeStmt, stmt, option);
}

// Environment attributes carry no mode character, unlike the connection and statement attribute
// calls below.
KVD_EXPORT SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV env, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER len) {
  return CallODBC(API_SetEnvAttr, env, attr, value, len);
}
// bufLen and outLen follow the value pointer, in the same order as the ODBC signature.
KVD_EXPORT SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV env, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER bufLen,
                                           SQLINTEGER *outLen) {
  return CallODBC(API_GetEnvAttr, env, attr, value, bufLen, outLen);
}

// ---- Connections ------------------------------------------------------------

KVD_EXPORT SQLRETURN SQL_API SQLConnect(SQLHDBC dbc, SQLCHAR *dsn, SQLSMALLINT dsnLen, SQLCHAR *uid, SQLSMALLINT uidLen,
                                        SQLCHAR *pwd, SQLSMALLINT pwdLen) {
  // Each string travels with its length in the signature's order, and kNarrow follows the last
  // length.
  return CallODBC(API_Connect, dbc, dsn, dsnLen, uid, uidLen, pwd, pwdLen, kNarrow);
}
// The window handle and the completion flag pass through untouched, and kNarrow comes after
// completion.
KVD_EXPORT SQLRETURN SQL_API SQLDriverConnect(SQLHDBC dbc, SQLHWND hwnd, SQLCHAR *in, SQLSMALLINT inLen, SQLCHAR *out,
                                              SQLSMALLINT outMax, SQLSMALLINT *outLen, SQLUSMALLINT completion) {
  return CallODBC(API_DriverConnect, dbc, hwnd, in, inLen, out, outMax, outLen, completion, kNarrow);
}
KVD_EXPORT SQLRETURN SQL_API SQLDisconnect(SQLHDBC dbc) { return CallODBC(API_Disconnect, dbc); }

// The connection record is used only when dbc is a known connection. Otherwise env goes as given
// to the environment record. So a call whose dbc is null, or is missing from the connection table,
// is handled at the environment level even if env itself is null.
KVD_EXPORT SQLRETURN SQL_API SQLTransact(SQLHENV env, SQLHDBC dbc, SQLUSMALLINT completion) {
  if (FoundIn(&g_odbc.conns, dbc)) return CallODBC(API_Transact_Dbc, dbc, completion);
  return CallODBC(API_Transact_Env, env, completion);
}

// Unlike SQLTransact, this checks both handle kinds. An uninitialised layer returns SQL_ERROR
// before any lookup. An unknown environment or connection returns SQL_INVALID_HANDLE without
// dispatch. Other handle types, such as a statement or a descriptor, return SQL_SUCCESS with
// nothing done.
KVD_EXPORT SQLRETURN SQL_API SQLEndTran(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT completion) {
  if (!OdbcLayerIsInitialised()) return SQL_ERROR;
  // The records take the unsigned completion type that SQLTransact passes. A negative value wraps:
  // -1 becomes 65535.
  const auto c = static_cast<SQLUSMALLINT>(completion);
  switch (type) {
    case SQL_HANDLE_ENV:
      return FoundIn(&g_odbc.envs, h) ? CallODBC(API_Transact_Env, h, c) : SQL_INVALID_HANDLE;
    case SQL_HANDLE_DBC:
      return FoundIn(&g_odbc.conns, h) ? CallODBC(API_Transact_Dbc, h, c) : SQL_INVALID_HANDLE;
    default:
      return SQL_SUCCESS;
  }
}

// The narrow form passes its own record and kNarrow; the W form below differs in both.
KVD_EXPORT SQLRETURN SQL_API SQLGetInfo(SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT bufLen,
                                        SQLSMALLINT *outLen) {
  return CallODBC(API_GetInfo, dbc, type, value, bufLen, outLen, kNarrow);
}
// The arguments are identical to the narrow form's, and the value buffer is handed over as it is.
KVD_EXPORT SQLRETURN SQL_API SQLGetInfoW(SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT bufLen,
                                         SQLSMALLINT *outLen) {
  return CallODBC(API_GetInfoW, dbc, type, value, bufLen, outLen, kWide);
}
// There is no text and no mode character: the function id and the output array pass straight
// through.
KVD_EXPORT SQLRETURN SQL_API SQLGetFunctions(SQLHDBC dbc, SQLUSMALLINT id, SQLUSMALLINT *supported) {
  return CallODBC(API_GetFunctions, dbc, id, supported);
}

// value is a SQLULEN and passes unconverted in both forms; only the record and the mode character
// tell the two apart.
KVD_EXPORT SQLRETURN SQL_API SQLSetConnectOption(SQLHDBC dbc, SQLUSMALLINT option, SQLULEN value) {
  return CallODBC(API_SetConnectOption, dbc, option, value, kNarrow);
}
KVD_EXPORT SQLRETURN SQL_API SQLSetConnectOptionW(SQLHDBC dbc, SQLUSMALLINT option, SQLULEN value) {
  return CallODBC(API_SetConnectOptionW, dbc, option, value, kWide);
}
// The narrow and W getters differ only in record and mode. value points to the caller's buffer and
// is passed unchanged.
KVD_EXPORT SQLRETURN SQL_API SQLGetConnectOption(SQLHDBC dbc, SQLUSMALLINT option, SQLPOINTER value) {
  return CallODBC(API_GetConnectOption, dbc, option, value, kNarrow);
}
KVD_EXPORT SQLRETURN SQL_API SQLGetConnectOptionW(SQLHDBC dbc, SQLUSMALLINT option, SQLPOINTER value) {
  return CallODBC(API_GetConnectOptionW, dbc, option, value, kWide);
}
// len follows value as in the ODBC signature, then the mode character.
KVD_EXPORT SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC dbc, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER len) {
  return CallODBC(API_SetConnectAttr, dbc, attr, value, len, kNarrow);
}
KVD_EXPORT SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC dbc, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER len) {
  return CallODBC(API_SetConnectAttrW, dbc, attr, value, len, kWide);
}
// The get pair adds bufLen and outLen before the mode character.
KVD_EXPORT SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC dbc, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER bufLen,
                                               SQLINTEGER *outLen) {
  return CallODBC(API_GetConnectAttr, dbc, attr, value, bufLen, outLen, kNarrow);
}
KVD_EXPORT SQLRETURN SQL_API SQLGetConnectAttrW(SQLHDBC dbc, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER bufLen,
                                                SQLINTEGER *outLen) {
  return CallODBC(API_GetConnectAttrW, dbc, attr, value, bufLen, outLen, kWide);
}
// The input and output text pass without a mode character, and in, out and their lengths keep the
// signature's order.
KVD_EXPORT SQLRETURN SQL_API SQLNativeSql(SQLHDBC dbc, SQLCHAR *in, SQLINTEGER inLen, SQLCHAR *out, SQLINTEGER outMax,
                                          SQLINTEGER *outLen) {
  return CallODBC(API_NativeSql, dbc, in, inLen, out, outMax, outLen);
}

// ---- Statements: preparation, execution and results -----------------------------

KVD_EXPORT SQLRETURN SQL_API SQLPrepare(SQLHSTMT stmt, SQLCHAR *text, SQLINTEGER len) {
  // The statement text and its length pass through without a mode character.
  return CallODBC(API_Prepare, stmt, text, len);
}
// Takes the same arguments as SQLPrepare, on its own record.
KVD_EXPORT SQLRETURN SQL_API SQLExecDirect(SQLHSTMT stmt, SQLCHAR *text, SQLINTEGER len) {
  return CallODBC(API_ExecDirect, stmt, text, len);
}
KVD_EXPORT SQLRETURN SQL_API SQLExecute(SQLHSTMT stmt) { return CallODBC(API_Execute, stmt); }
KVD_EXPORT SQLRETURN SQL_API SQLNumParams(SQLHSTMT stmt, SQLSMALLINT *count) {
  return CallODBC(API_NumParams, stmt, count);
}
KVD_EXPORT SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT stmt, SQLSMALLINT *count) {
  return CallODBC(API_NumResultCols, stmt, count);
}
// count and the processed pointer pass as given.
KVD_EXPORT SQLRETURN SQL_API SQLParamOptions(SQLHSTMT stmt, SQLULEN count, SQLULEN *processed) {
  return CallODBC(API_ParamOptions, stmt, count, processed);
}
KVD_EXPORT SQLRETURN SQL_API SQLRowCount(SQLHSTMT stmt, SQLLEN *count) { return CallODBC(API_RowCount, stmt, count); }
KVD_EXPORT SQLRETURN SQL_API SQLMoreResults(SQLHSTMT stmt) { return CallODBC(API_MoreResults, stmt); }
KVD_EXPORT SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT stmt) { return CallODBC(API_CloseCursor, stmt); }

// The column name buffer is narrow text here, and no mode character is added.
KVD_EXPORT SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT stmt, SQLUSMALLINT col, SQLCHAR *name, SQLSMALLINT bufLen,
                                            SQLSMALLINT *nameLen, SQLSMALLINT *type, SQLULEN *size,
                                            SQLSMALLINT *digits, SQLSMALLINT *nullable) {
  return CallODBC(API_DescribeCol, stmt, col, name, bufLen, nameLen, type, size, digits, nullable);
}
// SQLColAttribute and SQLColAttributes have separate records. Each has a narrow and a W form that
// differ only in record and mode.
KVD_EXPORT SQLRETURN SQL_API SQLColAttribute(SQLHSTMT stmt, SQLUSMALLINT col, SQLUSMALLINT field, SQLPOINTER text,
                                             SQLSMALLINT bufLen, SQLSMALLINT *outLen, SQLLEN *number) {
  return CallODBC(API_ColAttribute, stmt, col, field, text, bufLen, outLen, number, kNarrow);
}
KVD_EXPORT SQLRETURN SQL_API SQLColAttributeW(SQLHSTMT stmt, SQLUSMALLINT col, SQLUSMALLINT field, SQLPOINTER text,
                                              SQLSMALLINT bufLen, SQLSMALLINT *outLen, SQLLEN *number) {
  return CallODBC(API_ColAttributeW, stmt, col, field, text, bufLen, outLen, number, kWide);
}
// Same argument list as SQLColAttribute, but its own record.
KVD_EXPORT SQLRETURN SQL_API SQLColAttributes(SQLHSTMT stmt, SQLUSMALLINT col, SQLUSMALLINT field, SQLPOINTER text,
                                              SQLSMALLINT bufLen, SQLSMALLINT *outLen, SQLLEN *number) {
  return CallODBC(API_ColAttributes, stmt, col, field, text, bufLen, outLen, number, kNarrow);
}
KVD_EXPORT SQLRETURN SQL_API SQLColAttributesW(SQLHSTMT stmt, SQLUSMALLINT col, SQLUSMALLINT field, SQLPOINTER text,
                                               SQLSMALLINT bufLen, SQLSMALLINT *outLen, SQLLEN *number) {
  return CallODBC(API_ColAttributesW, stmt, col, field, text, bufLen, outLen, number, kWide);
}

// The cursor name calls pass no mode character.
KVD_EXPORT SQLRETURN SQL_API SQLGetCursorName(SQLHSTMT stmt, SQLCHAR *name, SQLSMALLINT bufLen, SQLSMALLINT *outLen) {
  return CallODBC(API_GetCursorName, stmt, name, bufLen, outLen);
}
KVD_EXPORT SQLRETURN SQL_API SQLSetCursorName(SQLHSTMT stmt, SQLCHAR *name, SQLSMALLINT len) {
  return CallODBC(API_SetCursorName, stmt, name, len);
}

// ---- Statements: options and attributes --------------------------------------------

KVD_EXPORT SQLRETURN SQL_API SQLSetStmtOption(SQLHSTMT stmt, SQLUSMALLINT option, SQLULEN value) {
  // Statement options pass no mode character, unlike the statement attribute pair below.
  return CallODBC(API_SetStmtOption, stmt, option, value);
}
KVD_EXPORT SQLRETURN SQL_API SQLGetStmtOption(SQLHSTMT stmt, SQLUSMALLINT option, SQLPOINTER value) {
  return CallODBC(API_GetStmtOption, stmt, option, value);
}
// The set forms add the mode character after len.
KVD_EXPORT SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT stmt, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER len) {
  return CallODBC(API_SetStmtAttr, stmt, attr, value, len, kNarrow);
}
KVD_EXPORT SQLRETURN SQL_API SQLSetStmtAttrW(SQLHSTMT stmt, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER len) {
  return CallODBC(API_SetStmtAttrW, stmt, attr, value, len, kWide);
}
// Neither get form appends a mode character. Each reaches its own record with the same five
// arguments.
KVD_EXPORT SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT stmt, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER bufLen,
                                            SQLINTEGER *outLen) {
  return CallODBC(API_GetStmtAttr, stmt, attr, value, bufLen, outLen);
}
KVD_EXPORT SQLRETURN SQL_API SQLGetStmtAttrW(SQLHSTMT stmt, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER bufLen,
                                             SQLINTEGER *outLen) {
  return CallODBC(API_GetStmtAttrW, stmt, attr, value, bufLen, outLen);
}

// ---- Data exchange ---------------------------------------------------------------------

KVD_EXPORT SQLRETURN SQL_API SQLBindCol(SQLHSTMT stmt, SQLUSMALLINT col, SQLSMALLINT cType, SQLPOINTER value,
                                        SQLLEN bufLen, SQLLEN *ind) {
  // The caller's buffer and indicator pointers pass through unchanged.
  return CallODBC(API_BindCol, stmt, col, cType, value, bufLen, ind);
}
// All ten arguments go in signature order, with no mode character.
KVD_EXPORT SQLRETURN SQL_API SQLBindParameter(SQLHSTMT stmt, SQLUSMALLINT par, SQLSMALLINT ioType, SQLSMALLINT cType,
                                              SQLSMALLINT sqlType, SQLULEN size, SQLSMALLINT digits, SQLPOINTER value,
                                              SQLLEN bufLen, SQLLEN *ind) {
  return CallODBC(API_BindParameter, stmt, par, ioType, cType, sqlType, size, digits, value, bufLen, ind);
}
// The older parameter call has no buffer length, so its argument list is one shorter than
// SQLBindParameter's.
KVD_EXPORT SQLRETURN SQL_API SQLSetParam(SQLHSTMT stmt, SQLUSMALLINT par, SQLSMALLINT cType, SQLSMALLINT sqlType,
                                         SQLULEN size, SQLSMALLINT digits, SQLPOINTER value, SQLLEN *ind) {
  return CallODBC(API_SetParam, stmt, par, cType, sqlType, size, digits, value, ind);
}
KVD_EXPORT SQLRETURN SQL_API SQLDescribeParam(SQLHSTMT stmt, SQLUSMALLINT par, SQLSMALLINT *type, SQLULEN *size,
                                              SQLSMALLINT *digits, SQLSMALLINT *nullable) {
  return CallODBC(API_DescribeParam, stmt, par, type, size, digits, nullable);
}
KVD_EXPORT SQLRETURN SQL_API SQLParamData(SQLHSTMT stmt, SQLPOINTER *value) {
  return CallODBC(API_ParamData, stmt, value);
}
// len passes as a SQLLEN without change, so special length values reach the record as the caller
// gave them.
KVD_EXPORT SQLRETURN SQL_API SQLPutData(SQLHSTMT stmt, SQLPOINTER data, SQLLEN len) {
  return CallODBC(API_PutData, stmt, data, len);
}
// Once a row or once a cell: the typed road (dispatch_child.h) unless traced;
// the dispatcher's road is a function of its own, out of the typed road's way.
[[gnu::noinline, gnu::cold]] static SQLRETURN FetchDispatched(SQLHSTMT stmt) { return CallODBC(API_Fetch, stmt); }
// Hands the raw handle to the dispatcher, while the other GetData roads work on a resolved Stmt.
[[gnu::noinline, gnu::cold]] static SQLRETURN GetDataDispatched(SQLHSTMT stmt, SQLUSMALLINT col, SQLSMALLINT cType,
                                                                SQLPOINTER value, SQLLEN bufLen, SQLLEN *ind) {
  return CallODBC(API_GetData, stmt, col, cType, value, bufLen, ind);
}
// Takes the Stmt that QuickStmtRoad already resolved and runs the untraced getter through
// CallClaimedStmtWith. The lambda captures every argument by value.
[[gnu::noinline, gnu::cold]] static SQLRETURN GetDataClaimed(Stmt *stmt, SQLUSMALLINT col, SQLSMALLINT cType,
                                                             SQLPOINTER value, SQLLEN bufLen, SQLLEN *ind) {
  return CallClaimedStmtWith<kApiClears_GetData>(
      API_GetData, stmt, [=](Stmt *s) { return GetDataColUntraced(s, col, cType, value, bufLen, ind); });
}
// Every call the plain road does not take: traced, before the agent is known
// thread-safe, or not claimed without the lock.
[[gnu::noinline, gnu::cold]] static SQLRETURN GetDataLocked(SQLHSTMT stmt, SQLUSMALLINT col, SQLSMALLINT cType,
                                                            SQLPOINTER value, SQLLEN bufLen, SQLLEN *ind) {
  // When direct dispatch is off, the call goes through CallODBC and its record. Otherwise
  // CallStmtWith resolves the handle and runs the same untraced getter as the other roads.
  if (!DispatchDirect()) return GetDataDispatched(stmt, col, cType, value, bufLen, ind);
  return CallStmtWith<kApiClears_GetData>(
      API_GetData, stmt, [=](Stmt *s) { return GetDataColUntraced(s, col, cType, value, bufLen, ind); });
}
// Same shape as GetDataClaimed, with StmtFetch as the work.
[[gnu::noinline, gnu::cold]] static SQLRETURN FetchClaimed(Stmt *stmt) {
  return CallClaimedStmtWith<kApiClears_Fetch>(API_Fetch, stmt, [](Stmt *s) { return StmtFetch(s); });
}
// Mirrors GetDataLocked for fetches: the dispatcher when direct dispatch is off, otherwise
// CallStmtWith around StmtFetch.
[[gnu::noinline, gnu::cold]] static SQLRETURN FetchLocked(SQLHSTMT stmt) {
  if (!DispatchDirect()) return FetchDispatched(stmt);
  return CallStmtWith<kApiClears_Fetch>(API_Fetch, stmt, [](Stmt *s) { return StmtFetch(s); });
}
// With the plain road closed, FetchLocked takes the raw handle. Otherwise QuickStmtRoad classifies
// the handle. s is read only for the plain and claimed results; every other result falls back to
// FetchLocked with the raw handle. Each road ends either in StmtFetch or in the dispatcher.
KVD_EXPORT SQLRETURN SQL_API SQLFetch(SQLHSTMT stmt) {
  if (!PlainRoadOpen()) [[unlikely]]
    return FetchLocked(stmt);
  Stmt *s;
  switch (QuickStmtRoad<kApiClears_Fetch>(stmt, &s)) {
    case kStmtRoadPlain:
      return StmtPlainRun<kApiClears_Fetch>(s, [](Stmt *q) { return StmtFetch(q); });
    case kStmtRoadClaimed:
      return FetchClaimed(s);
    default:
      return FetchLocked(stmt);
  }
}
// This call has no plain road: only the direct-dispatch check chooses between CallODBC and
// CallStmtWith. The orientation is cast to uint16_t, so a negative value wraps (-1 becomes 65535),
// and offset passes as a SQLLEN.
KVD_EXPORT SQLRETURN SQL_API SQLFetchScroll(SQLHSTMT stmt, SQLSMALLINT orientation, SQLLEN offset) {
  if (!DispatchDirect()) return CallODBC(API_FetchScroll, stmt, orientation, offset);
  return CallStmtWith<kApiClears_FetchScroll>(API_FetchScroll, stmt,
                      [=](Stmt *s) { return StmtFetchScroll(s, static_cast<uint16_t>(orientation), offset); });
}
// Always goes through the dispatcher record; there is no direct road.
KVD_EXPORT SQLRETURN SQL_API SQLExtendedFetch(SQLHSTMT stmt, SQLUSMALLINT type, SQLLEN row, SQLULEN *count,
                                              SQLUSMALLINT *status) {
  return CallODBC(API_ExtendedFetch, stmt, type, row, count, status);
}
// Makes the same three-way choice as SQLFetch, with GetDataColUntraced as the work. The lambdas
// copy col, cType, value, bufLen and ind, so whichever road is chosen sees the caller's arguments.
KVD_EXPORT SQLRETURN SQL_API SQLGetData(SQLHSTMT stmt, SQLUSMALLINT col, SQLSMALLINT cType, SQLPOINTER value,
                                        SQLLEN bufLen, SQLLEN *ind) {
  if (!PlainRoadOpen()) [[unlikely]]
    return GetDataLocked(stmt, col, cType, value, bufLen, ind);
  Stmt *s;
  switch (QuickStmtRoad<kApiClears_GetData>(stmt, &s)) {
    case kStmtRoadPlain:
      return StmtPlainRun<kApiClears_GetData>(
          s, [=](Stmt *q) { return GetDataColUntraced(q, col, cType, value, bufLen, ind); });
    case kStmtRoadClaimed:
      return GetDataClaimed(s, col, cType, value, bufLen, ind);
    default:
      return GetDataLocked(stmt, col, cType, value, bufLen, ind);
  }
}
// row, op and lock pass as given.
KVD_EXPORT SQLRETURN SQL_API SQLSetPos(SQLHSTMT stmt, SQLSETPOSIROW row, SQLUSMALLINT op, SQLUSMALLINT lock) {
  return CallODBC(API_SetPos, stmt, row, op, lock);
}
KVD_EXPORT SQLRETURN SQL_API SQLBulkOperations(SQLHSTMT stmt, SQLSMALLINT op) {
  return CallODBC(API_BulkOperations, stmt, op);
}
// The type info pair passes no mode character; the W form differs only in its record.
KVD_EXPORT SQLRETURN SQL_API SQLGetTypeInfo(SQLHSTMT stmt, SQLSMALLINT type) {
  return CallODBC(API_GetTypeInfo, stmt, type);
}
KVD_EXPORT SQLRETURN SQL_API SQLGetTypeInfoW(SQLHSTMT stmt, SQLSMALLINT type) {
  return CallODBC(API_GetTypeInfoW, stmt, type);
}

// ---- Descriptors -----------------------------------------------------------------------------

KVD_EXPORT SQLRETURN SQL_API SQLGetDescField(SQLHDESC desc, SQLSMALLINT rec, SQLSMALLINT field, SQLPOINTER value,
                                             SQLINTEGER bufLen, SQLINTEGER *outLen) {
  // Descriptor field getters add the mode character after outLen.
  return CallODBC(API_GetDescField, desc, rec, field, value, bufLen, outLen, kNarrow);
}
KVD_EXPORT SQLRETURN SQL_API SQLGetDescFieldW(SQLHDESC desc, SQLSMALLINT rec, SQLSMALLINT field, SQLPOINTER value,
                                              SQLINTEGER bufLen, SQLINTEGER *outLen) {
  return CallODBC(API_GetDescFieldW, desc, rec, field, value, bufLen, outLen, kWide);
}
// The set pair adds the mode character after len.
KVD_EXPORT SQLRETURN SQL_API SQLSetDescField(SQLHDESC desc, SQLSMALLINT rec, SQLSMALLINT field, SQLPOINTER value,
                                             SQLINTEGER len) {
  return CallODBC(API_SetDescField, desc, rec, field, value, len, kNarrow);
}
KVD_EXPORT SQLRETURN SQL_API SQLSetDescFieldW(SQLHDESC desc, SQLSMALLINT rec, SQLSMALLINT field, SQLPOINTER value,
                                              SQLINTEGER len) {
  return CallODBC(API_SetDescFieldW, desc, rec, field, value, len, kWide);
}
// All eleven arguments go in signature order, then kNarrow.
KVD_EXPORT SQLRETURN SQL_API SQLGetDescRec(SQLHDESC desc, SQLSMALLINT rec, SQLCHAR *name, SQLSMALLINT bufLen,
                                           SQLSMALLINT *nameLen, SQLSMALLINT *type, SQLSMALLINT *subType,
                                           SQLLEN *length, SQLSMALLINT *precision, SQLSMALLINT *scale,
                                           SQLSMALLINT *nullable) {
  return CallODBC(API_GetDescRec, desc, rec, name, bufLen, nameLen, type, subType, length, precision, scale, nullable,
                  kNarrow);
}
// The name buffer is typed SQLWCHAR here, but the record still receives it unchanged, together
// with kWide.
KVD_EXPORT SQLRETURN SQL_API SQLGetDescRecW(SQLHDESC desc, SQLSMALLINT rec, SQLWCHAR *name, SQLSMALLINT bufLen,
                                            SQLSMALLINT *nameLen, SQLSMALLINT *type, SQLSMALLINT *subType,
                                            SQLLEN *length, SQLSMALLINT *precision, SQLSMALLINT *scale,
                                            SQLSMALLINT *nullable) {
  return CallODBC(API_GetDescRecW, desc, rec, name, bufLen, nameLen, type, subType, length, precision, scale,
                  nullable, kWide);
}
// There is only a narrow form, with no mode character.
KVD_EXPORT SQLRETURN SQL_API SQLSetDescRec(SQLHDESC desc, SQLSMALLINT rec, SQLSMALLINT type, SQLSMALLINT subType,
                                           SQLLEN length, SQLSMALLINT precision, SQLSMALLINT scale, SQLPOINTER data,
                                           SQLLEN *outLen, SQLLEN *ind) {
  return CallODBC(API_SetDescRec, desc, rec, type, subType, length, precision, scale, data, outLen, ind);
}
// Source comes before target, as in the signature.
KVD_EXPORT SQLRETURN SQL_API SQLCopyDesc(SQLHDESC source, SQLHDESC target) {
  return CallODBC(API_CopyDesc, source, target);
}

// ---- Diagnostics --------------------------------------------------------------------------------

KVD_EXPORT SQLRETURN SQL_API SQLError(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt, SQLCHAR *state, SQLINTEGER *native,
                                      SQLCHAR *msg, SQLSMALLINT bufLen, SQLSMALLINT *msgLen) {
  // The first non-null handle decides, whether or not it is valid: a statement wins over a
  // connection, which wins over an environment, and the lower handles are then ignored. If all
  // three are null, the call returns SQL_INVALID_HANDLE without dispatching.
  if (stmt) return CallODBC(API_Error_Stmt, stmt, state, native, msg, bufLen, msgLen);
  if (dbc) return CallODBC(API_Error_Dbc, dbc, state, native, msg, bufLen, msgLen);
  if (env) return CallODBC(API_Error_Env, env, state, native, msg, bufLen, msgLen);
  return SQL_INVALID_HANDLE;
}

KVD_EXPORT SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT rec, SQLCHAR *state,
                                           SQLINTEGER *native, SQLCHAR *msg, SQLSMALLINT bufLen, SQLSMALLINT *msgLen) {
  // Indexed by type - SQL_HANDLE_ENV, so the order must follow the handle type constants ENV, DBC,
  // STMT, DESC. For example, SQL_HANDLE_STMT (3) gives index 2, the statement record.
  static const ApiRecord *const kRecs[] = {&API_GetDiagRec_Env, &API_GetDiagRec_Dbc, &API_GetDiagRec_Stmt,
                                           &API_GetDiagRec_Desc};
  // The range check comes before indexing, so only the four listed types reach the table.
  if (type < SQL_HANDLE_ENV || type > SQL_HANDLE_DESC) return SQL_INVALID_HANDLE;
  return CallODBC(*kRecs[type - SQL_HANDLE_ENV], h, rec, state, native, msg, bufLen, msgLen);
}

namespace {
// Shared by both forms: recs supplies the four per-type records, and mode is appended after
// outLen. A type outside ENV to DESC returns SQL_INVALID_HANDLE before the array is read.
SQLRETURN GetDiagField(const ApiRecord *const recs[4], char mode, SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT rec,
                       SQLSMALLINT field, SQLPOINTER value, SQLSMALLINT bufLen, SQLSMALLINT *outLen) {
  if (type < SQL_HANDLE_ENV || type > SQL_HANDLE_DESC) return SQL_INVALID_HANDLE;
  return CallODBC(*recs[type - SQL_HANDLE_ENV], h, rec, field, value, bufLen, outLen, mode);
}
}  // namespace

KVD_EXPORT SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT rec, SQLSMALLINT field,
                                             SQLPOINTER value, SQLSMALLINT bufLen, SQLSMALLINT *outLen) {
  // The order must match the GetDiagRec table, since GetDiagField indexes it the same way.
  static const ApiRecord *const kRecs[] = {&API_GetDiagField_Env, &API_GetDiagField_Dbc, &API_GetDiagField_Stmt,
                                           &API_GetDiagField_Desc};
  return GetDiagField(kRecs, kNarrow, type, h, rec, field, value, bufLen, outLen);
}
KVD_EXPORT SQLRETURN SQL_API SQLGetDiagFieldW(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT rec, SQLSMALLINT field,
                                              SQLPOINTER value, SQLSMALLINT bufLen, SQLSMALLINT *outLen) {
  // The W table lists the W records in the same order, and kWide goes with them.
  static const ApiRecord *const kRecs[] = {&API_GetDiagFieldW_Env, &API_GetDiagFieldW_Dbc, &API_GetDiagFieldW_Stmt,
                                           &API_GetDiagFieldW_Desc};
  return GetDiagField(kRecs, kWide, type, h, rec, field, value, bufLen, outLen);
}

// ---- Catalog functions ------------------------------------------------------------------------

KVD_EXPORT SQLRETURN SQL_API SQLColumnPrivileges(SQLHSTMT stmt, SQLCHAR *cat, SQLSMALLINT catLen, SQLCHAR *sch,
                                                 SQLSMALLINT schLen, SQLCHAR *tab, SQLSMALLINT tabLen, SQLCHAR *col,
                                                 SQLSMALLINT colLen) {
  // Catalog calls pass each name and its length in signature order and add no mode character.
  return CallODBC(API_ColumnPrivileges, stmt, cat, catLen, sch, schLen, tab, tabLen, col, colLen);
}
KVD_EXPORT SQLRETURN SQL_API SQLColumns(SQLHSTMT stmt, SQLCHAR *cat, SQLSMALLINT catLen, SQLCHAR *sch,
                                        SQLSMALLINT schLen, SQLCHAR *tab, SQLSMALLINT tabLen, SQLCHAR *col,
                                        SQLSMALLINT colLen) {
  return CallODBC(API_Columns, stmt, cat, catLen, sch, schLen, tab, tabLen, col, colLen);
}
// The primary key name parts come before the foreign key name parts: six pairs of name and length
// in all.
KVD_EXPORT SQLRETURN SQL_API SQLForeignKeys(SQLHSTMT stmt, SQLCHAR *pkCat, SQLSMALLINT pkCatLen, SQLCHAR *pkSch,
                                            SQLSMALLINT pkSchLen, SQLCHAR *pkTab, SQLSMALLINT pkTabLen,
                                            SQLCHAR *fkCat, SQLSMALLINT fkCatLen, SQLCHAR *fkSch,
                                            SQLSMALLINT fkSchLen, SQLCHAR *fkTab, SQLSMALLINT fkTabLen) {
  return CallODBC(API_ForeignKeys, stmt, pkCat, pkCatLen, pkSch, pkSchLen, pkTab, pkTabLen, fkCat, fkCatLen, fkSch,
                  fkSchLen, fkTab, fkTabLen);
}
KVD_EXPORT SQLRETURN SQL_API SQLPrimaryKeys(SQLHSTMT stmt, SQLCHAR *cat, SQLSMALLINT catLen, SQLCHAR *sch,
                                            SQLSMALLINT schLen, SQLCHAR *tab, SQLSMALLINT tabLen) {
  return CallODBC(API_PrimaryKeys, stmt, cat, catLen, sch, schLen, tab, tabLen);
}
KVD_EXPORT SQLRETURN SQL_API SQLProcedureColumns(SQLHSTMT stmt, SQLCHAR *cat, SQLSMALLINT catLen, SQLCHAR *sch,
                                                 SQLSMALLINT schLen, SQLCHAR *proc, SQLSMALLINT procLen, SQLCHAR *col,
                                                 SQLSMALLINT colLen) {
  return CallODBC(API_ProcedureColumns, stmt, cat, catLen, sch, schLen, proc, procLen, col, colLen);
}
KVD_EXPORT SQLRETURN SQL_API SQLProcedures(SQLHSTMT stmt, SQLCHAR *cat, SQLSMALLINT catLen, SQLCHAR *sch,
                                           SQLSMALLINT schLen, SQLCHAR *proc, SQLSMALLINT procLen) {
  return CallODBC(API_Procedures, stmt, cat, catLen, sch, schLen, proc, procLen);
}
// idType comes before the names, and scope and nullable come after them, as in the signature.
KVD_EXPORT SQLRETURN SQL_API SQLSpecialColumns(SQLHSTMT stmt, SQLUSMALLINT idType, SQLCHAR *cat, SQLSMALLINT catLen,
                                               SQLCHAR *sch, SQLSMALLINT schLen, SQLCHAR *tab, SQLSMALLINT tabLen,
                                               SQLUSMALLINT scope, SQLUSMALLINT nullable) {
  return CallODBC(API_SpecialColumns, stmt, idType, cat, catLen, sch, schLen, tab, tabLen, scope, nullable);
}
// unique and accuracy follow the three name pairs.
KVD_EXPORT SQLRETURN SQL_API SQLStatistics(SQLHSTMT stmt, SQLCHAR *cat, SQLSMALLINT catLen, SQLCHAR *sch,
                                           SQLSMALLINT schLen, SQLCHAR *tab, SQLSMALLINT tabLen, SQLUSMALLINT unique,
                                           SQLUSMALLINT accuracy) {
  return CallODBC(API_Statistics, stmt, cat, catLen, sch, schLen, tab, tabLen, unique, accuracy);
}
KVD_EXPORT SQLRETURN SQL_API SQLTablePrivileges(SQLHSTMT stmt, SQLCHAR *cat, SQLSMALLINT catLen, SQLCHAR *sch,
                                                SQLSMALLINT schLen, SQLCHAR *tab, SQLSMALLINT tabLen) {
  return CallODBC(API_TablePrivileges, stmt, cat, catLen, sch, schLen, tab, tabLen);
}
// The table type list and its length come last, after the three name pairs.
KVD_EXPORT SQLRETURN SQL_API SQLTables(SQLHSTMT stmt, SQLCHAR *cat, SQLSMALLINT catLen, SQLCHAR *sch,
                                       SQLSMALLINT schLen, SQLCHAR *tab, SQLSMALLINT tabLen, SQLCHAR *types,
                                       SQLSMALLINT typesLen) {
  return CallODBC(API_Tables, stmt, cat, catLen, sch, schLen, tab, tabLen, types, typesLen);
}
