/*
 * Lists every dispatched ODBC function once in KVD_API_RECORDS and expands that list several
 * times, so the records, their declarations, their compile-time clear flags and the address table
 * cannot drift apart. Here it is expanded for the extern declarations and the kApiClears_<ident>
 * constants; apirec.cpp expands it again to define each record and to fill g_apiRecords in list
 * order. One implementation can serve several records: each narrow and W pair shares one, while
 * the per-kind records of SQLFreeHandle, SQLAllocHandle, SQLTransact and the diagnostic functions
 * each name their own.
 */
#pragma once
// The constant ApiRecord of every dispatched ODBC function: one per function,
// per handle kind where one function serves several (SQLFreeHandle,
// SQLAllocHandle, SQLTransact, SQLError and the diagnostic functions), and
// per form where the narrow and the W entry point are traced apart. 127
// records; SQLCancel has none (it does not pass through the dispatcher).
//
// KVD_API_RECORDS(X) lists them as X(ident, name, kind, clearsDiag, flag,
// traceFormat, implementation); each becomes `extern const ApiRecord
// API_<ident>`.
#include "odbc/dispatch.h"

// clang-format off
#define KVD_API_RECORDS(X) \
  X(DriverConnect, "DriverConnect", HK_DBC, 1, 1, "HWND=%p szConnStrIn=%lX cbConnStrIn=%d szConnStrOut=%lX cbConnStrOutMax=%d pcbConnStrOutMax=%lX fDriverCompletion=%u", odbc_DriverConnect) \
  X(DriverConnectW, "DriverConnectW", HK_DBC, 1, 1, "HWND=%x szConnStrIn=%lX cbConnStrIn=%d szConnStrOut=%lX cbConnStrOutMax=%d pcbConnStrOutMax=%lX fDriverCompletion=%u", odbc_DriverConnect) \
  X(FreeHandle_Env, "FreeHandle", HK_ENV, 1, 0, "handleType=1", odbc_FreeHandle_Env) \
  X(FreeHandle_Dbc, "FreeHandle", HK_DBC, 1, 0, "handleType=2", odbc_FreeHandle_Dbc) \
  X(FreeHandle_Stmt, "FreeHandle", HK_STMT, 1, 0, "handleType=3", odbc_FreeHandle_Stmt) \
  X(FreeHandle_Desc, "FreeHandle", HK_DESC, 1, 0, "handleType=4", odbc_FreeHandle_Desc) \
  X(SetEnvAttr, "SetEnvAttr", HK_ENV, 1, 0, "Attribute=%ld ValuePtr=%lX StringLength=%ld", odbc_SetEnvAttr) \
  X(GetEnvAttr, "GetEnvAttr", HK_ENV, 1, 0, "Attribute=%ld ValuePtr=%lX BufferLength=%ld, StringLengthPtr=%lX", odbc_GetEnvAttr) \
  X(AllocHandle_Env, "AllocHandle", HK_NONE, 0, 0, "handleType=1", odbc_AllocHandle_Env) \
  X(AllocHandle_Dbc, "AllocHandle", HK_ENV, 1, 0, "handleType=2", odbc_AllocHandle_Dbc) \
  X(AllocHandle_Stmt, "AllocHandle", HK_DBC, 1, 0, "handleType=3", odbc_AllocHandle_Stmt) \
  X(AllocHandle_Desc, "AllocHandle", HK_DBC, 1, 0, "handleType=4", odbc_AllocHandle_Desc) \
  X(Disconnect, "Disconnect", HK_DBC, 1, 0, "", odbc_Disconnect) \
  X(Fetch, "Fetch", HK_STMT, 1, 1, "", odbc_Fetch) \
  X(GetData, "GetData", HK_STMT, 1, 1, "icol=%u fCType=%d rgbValue=%lX cbValueMax=%ld pcbValue=%lX", odbc_GetData) \
  X(SetParam, "SetParam", HK_STMT, 1, 0, "ipar=%u fCType=%d fSqlType=%d cbColDef=%lu ibScale=%d rgbValue=%lX pcbValue=%lX", odbc_SetParam) \
  X(BindParameter, "BindParameter", HK_STMT, 1, 0, "ipar=%u fParamType=%d fCType=%d fSqlType=%d cbColDef=%lu ibScale=%d rgbValue=%lX cbValueMax=%lu pcbValue=%lX", odbc_BindParameter) \
  X(ParamData, "ParamData", HK_STMT, 1, 1, "prgbValue=%lX", odbc_ParamData) \
  X(PutData, "PutData", HK_STMT, 1, 1, "rgbValue=%lX cbValue=%ld", odbc_PutData) \
  X(DescribeParam, "DescribeParam", HK_STMT, 1, 1, "ipar=%u pfSqlType=%lX pcbColDef=%lX pibScale=%lX pfNullable=%lX", odbc_DescribeParam) \
  X(GetDescField, "GetDescField", HK_DESC, 1, 0, "RecNumber=%d FieldIdentifier=%d\nValuePtr=%lX BufferLength=%d StringLengthPtr=%lX", odbc_GetDescField) \
  X(GetDescFieldW, "GetDescFieldW", HK_DESC, 1, 0, "RecNumber=%d FieldIdentifier=%d\nValuePtr=%lX BufferLength=%d StringLengthPtr=%lX", odbc_GetDescField) \
  X(SetDescField, "SetDescField", HK_DESC, 1, 0, "RecNumber=%d FieldIdentifier=%d\nValuePtr=%lX StringLength=%d", odbc_SetDescField) \
  X(SetDescFieldW, "SetDescFieldW", HK_DESC, 1, 0, "RecNumber=%d FieldIdentifier=%d\nValuePtr=%lX StringLength=%d", odbc_SetDescField) \
  X(SetStmtOption, "SetStmtOption", HK_STMT, 1, 0, "fOption=%u vParam=%08lX", odbc_SetStmtOption) \
  X(GetStmtOption, "GetStmtOption", HK_STMT, 1, 0, "fOption=%u pvParam=%08lX", odbc_GetStmtOption) \
  X(GetStmtAttr, "GetStmtAttr", HK_STMT, 1, 0, "Attribute=%ld ValuePtr=%08lX BufferLength=%ld StringLengthPtr=%08lX", odbc_GetStmtAttr) \
  X(GetStmtAttrW, "GetStmtAttrW", HK_STMT, 1, 0, "Attribute=%ld ValuePtr=%08lX BufferLength=%ld StringLengthPtr=%08lX", odbc_GetStmtAttr) \
  X(SetStmtAttr, "SetStmtAttr", HK_STMT, 1, 0, "Attribute=%ld ValuePtr=%08lX StringLength=%ld", odbc_SetStmtAttr) \
  X(SetStmtAttrW, "SetStmtAttrW", HK_STMT, 1, 0, "Attribute=%ld ValuePtr=%08lX StringLength=%ld", odbc_SetStmtAttr) \
  X(BindCol, "BindCol", HK_STMT, 1, 0, "icol=%u fCType=%d rgbValue=%lX cbValueMax=%ld pcbValue=%lX", odbc_BindCol) \
  X(Error_Env, "Error", HK_ENV, 0, 1, "szSqlState=%lX pfNativeError=%lX\nszErrorMsg=%lX cbErrorMsgMax=%d pcbErrorMsg=%lX", odbc_Error_Env) \
  X(Error_Dbc, "Error", HK_DBC, 0, 1, "szSqlState=%lX pfNativeError=%lX\nszErrorMsg=%lX cbErrorMsgMax=%d pcbErrorMsg=%lX", odbc_Error_Dbc) \
  X(Error_Stmt, "Error", HK_STMT, 0, 1, "szSqlState=%lX pfNativeError=%lX\nszErrorMsg=%lX cbErrorMsgMax=%d pcbErrorMsg=%lX", odbc_Error_Stmt) \
  X(ErrorW_Env, "ErrorW", HK_ENV, 0, 1, "szSqlState=%lX pfNativeError=%lX\nszErrorMsg=%lX cbErrorMsgMax=%d pcbErrorMsg=%lX", odbc_Error_Env) \
  X(ErrorW_Dbc, "ErrorW", HK_DBC, 0, 1, "szSqlState=%lX pfNativeError=%lX\nszErrorMsg=%lX cbErrorMsgMax=%d pcbErrorMsg=%lX", odbc_Error_Dbc) \
  X(ErrorW_Stmt, "ErrorW", HK_STMT, 0, 1, "szSqlState=%lX pfNativeError=%lX\nszErrorMsg=%lX cbErrorMsgMax=%d pcbErrorMsg=%lX", odbc_Error_Stmt) \
  X(FetchScroll, "FetchScroll", HK_STMT, 1, 1, "fOrient=%d, fOffset=%ld", odbc_FetchScroll) \
  X(SetPos, "SetPos", HK_STMT, 1, 1, "irow=%u fOption=%u fLock=%u", odbc_SetPos) \
  X(BulkOperations, "BulkOperations", HK_STMT, 1, 1, "op=%u", odbc_BulkOperations) \
  X(Execute, "Execute", HK_STMT, 1, 1, "", odbc_Execute) \
  X(GetTypeInfo, "GetTypeInfo", HK_STMT, 1, 1, "fSqlType=%d", odbc_GetTypeInfo) \
  X(GetTypeInfoW, "GetTypeInfoW", HK_STMT, 1, 1, "fSqlType=%d", odbc_GetTypeInfo) \
  X(ExtendedFetch, "ExtendedFetch", HK_STMT, 1, 1, "fFetchType=%u irow=%ld pcrow=%lX rgfRowStatus=%lX", odbc_ExtendedFetch) \
  X(AllocConnect, "AllocConnect", HK_ENV, 1, 0, "phdbc=%08lX", odbc_AllocConnect) \
  X(AllocEnv, "AllocEnv", HK_NONE, 1, 0, "phenv=%lX", odbc_AllocEnv) \
  X(AllocStmt, "AllocStmt", HK_DBC, 1, 0, "phstmt=%lX", odbc_AllocStmt) \
  X(CloseCursor, "CloseCursor", HK_STMT, 1, 0, "", odbc_CloseCursor) \
  X(ColAttributes, "ColAttributes", HK_STMT, 1, 1, "icol=%u fDescType=%u rgbDesc=%08lX cbDescMax=%u pcbDesc=%08lX pfDesc=%08lX", odbc_ColAttributes) \
  X(ColAttributesW, "ColAttributesW", HK_STMT, 1, 1, "icol=%u fDescType=%u rgbDesc=%08lX cbDescMax=%u pcbDesc=%08lX pfDesc=%08lX", odbc_ColAttributes) \
  X(ColAttribute, "ColAttribute", HK_STMT, 1, 1, "icol=%u fDescType=%u rgbDesc=%08lX cbDescMax=%u pcbDesc=%08lX pfDesc=%08lX", odbc_ColAttribute) \
  X(ColAttributeW, "ColAttributeW", HK_STMT, 1, 1, "icol=%u fDescType=%u rgbDesc=%08lX cbDescMax=%u pcbDesc=%08lX pfDesc=%08lX", odbc_ColAttribute) \
  X(ColumnPrivileges, "ColumnPrivileges", HK_STMT, 1, 1, "szTableQualifier=%lX cbTableQualifier=%d szTableOwner=%lX cbTableOwner=%d szTableName=%lX cbTableName=%d szColumnName=%lX cbColumnName=%d", odbc_ColumnPrivileges) \
  X(ColumnPrivilegesW, "ColumnPrivilegesW", HK_STMT, 1, 1, "szTableQualifier=%lX cbTableQualifier=%d szTableOwner=%lX cbTableOwner=%d szTableName=%lX cbTableName=%d szColumnName=%lX cbColumnName=%d", odbc_ColumnPrivileges) \
  X(Columns, "Columns", HK_STMT, 1, 1, "szTableQualifier=%lX cbTableQualifier=%d szTableOwner=%lX cbTableOwner=%d szTableName=%lX cbTableName=%d szColumnName=%lX cbColumnName=%d", odbc_Columns) \
  X(ColumnsW, "ColumnsW", HK_STMT, 1, 1, "szTableQualifier=%lX cbTableQualifier=%d szTableOwner=%lX cbTableOwner=%d szTableName=%lX cbTableName=%d szColumnName=%lX cbColumnName=%d", odbc_Columns) \
  X(Connect, "Connect", HK_DBC, 1, 1, "szDSN=%lX cbDSN=%d szUID=%lX cbUID=%d szPWD=%lX cbPWD=%d", odbc_Connect) \
  X(ConnectW, "ConnectW", HK_DBC, 1, 1, "szDSN=%lX cbDSN=%d szUID=%lX cbUID=%d szPWD=%lX cbPWD=%d", odbc_Connect) \
  X(CopyDesc, "CopyDesc", HK_DESC, 1, 0, "TargetDescHandle=%lX", odbc_CopyDesc) \
  X(DescribeCol, "DescribeCol", HK_STMT, 1, 1, "icol=%u szColName=%lX cbColNameMax=%d pcbColName=%lX pfSqlType=%lX pcbColDef=%lX pibScale=%lX pfNullable=%lX", odbc_DescribeCol) \
  X(DescribeColW, "DescribeColW", HK_STMT, 1, 1, "icol=%u szColName=%lX cbColNameMax=%d pcbColName=%lX pfSqlType=%lX pcbColDef=%lX pibScale=%lX pfNullable=%lX", odbc_DescribeCol) \
  X(Transact_Env, "Transact", HK_ENV, 1, 0, "fType=%u", odbc_Transact_Env) \
  X(Transact_Dbc, "Transact", HK_DBC, 1, 0, "fType=%u", odbc_Transact_Dbc) \
  X(ExecDirect, "ExecDirect", HK_STMT, 1, 1, "szSqlStr=%lX cbSqlStr=%ld", odbc_ExecDirect) \
  X(ExecDirectW, "ExecDirectW", HK_STMT, 1, 1, "szSqlStr=%lX cbSqlStr=%ld", odbc_ExecDirect) \
  X(ForeignKeys, "ForeignKeys", HK_STMT, 1, 1, "szPkTQual=%lX cbPkTQual=%d szPkTOwn=%lX cbPkTOwn=%d szPkTName=%lX cbPkTName=%d szFkTQual=%lX cbFkTQual=%d szFkTOwn=%lX cbFkTOwn=%d szFkTName=%lX cbFkTName=%d", odbc_ForeignKeys) \
  X(ForeignKeysW, "ForeignKeysW", HK_STMT, 1, 1, "szPkTQual=%lX cbPkTQual=%d szPkTOwn=%lX cbPkTOwn=%d szPkTName=%lX cbPkTName=%d szFkTQual=%lX cbFkTQual=%d szFkTOwn=%lX cbFkTOwn=%d szFkTName=%lX cbFkTName=%d", odbc_ForeignKeys) \
  X(FreeConnect, "FreeConnect", HK_DBC, 1, 0, "", odbc_FreeConnect) \
  X(FreeEnv, "FreeEnv", HK_ENV, 1, 0, "", odbc_FreeEnv) \
  X(FreeStmt, "FreeStmt", HK_STMT, 1, 0, "fOption=%u", odbc_FreeStmt) \
  X(SetConnectOption, "SetConnectOption", HK_DBC, 1, 0, "fOption=%u vParam=%lu", odbc_SetConnectOption) \
  X(SetConnectOptionW, "SetConnectOptionW", HK_DBC, 1, 0, "fOption=%u vParam=%lu", odbc_SetConnectOption) \
  X(GetConnectOption, "GetConnectOption", HK_DBC, 1, 0, "fOption=%u pvParam=%lX", odbc_GetConnectOption) \
  X(GetConnectOptionW, "GetConnectOptionW", HK_DBC, 1, 0, "fOption=%u pvParam=%lX", odbc_GetConnectOption) \
  X(SetConnectAttr, "SetConnectAttr", HK_DBC, 1, 0, "Attribute=%u ValuePtr=%lX StringLength=%d", odbc_SetConnectAttr) \
  X(SetConnectAttrW, "SetConnectAttrW", HK_DBC, 1, 0, "Attribute=%u ValuePtr=%lX StringLength=%d", odbc_SetConnectAttr) \
  X(GetConnectAttr, "GetConnectAttr", HK_DBC, 1, 0, "Attribute=%u ValuePtr=%lX BufferLength=%d StringLengthPtr=%lX", odbc_GetConnectAttr) \
  X(GetConnectAttrW, "GetConnectAttrW", HK_DBC, 1, 0, "Attribute=%u ValuePtr=%lX BufferLength=%d StringLengthPtr=%lX", odbc_GetConnectAttr) \
  X(GetCursorName, "GetCursorName", HK_STMT, 1, 0, "szCursor=%lX cbCursorMax=%d pcbCursor=%lX", odbc_GetCursorName) \
  X(GetCursorNameW, "GetCursorNameW", HK_STMT, 1, 0, "szCursor=%lX cbCursorMax=%d pcbCursor=%lX", odbc_GetCursorName) \
  X(SetDescRec, "SetDescRec", HK_DESC, 1, 0, "RecNumber=%d\nType=%d SubType=%d Length=%d Precision=%d Scale=%d\nDataPtr=%lX StringLengthPtr=%lX IndicatorPtr=%lX", odbc_SetDescRec) \
  X(GetDescRec, "GetDescRec", HK_DESC, 1, 0, "RecNumber=%d\nName=%lX BufferLength=%d StringLengthPtr=%lX\nTypePtr=%lX SubTypePtr=%lX LengthPtr=%lX\nPrecisionPtr=%lX ScalePtr=%lX NullablePtr=%lX", odbc_GetDescRec) \
  X(GetDescRecW, "GetDescRecW", HK_DESC, 1, 0, "RecNumber=%d\nName=%lX BufferLength=%d StringLengthPtr=%lX\nTypePtr=%lX SubTypePtr=%lX LengthPtr=%lX\nPrecisionPtr=%lX ScalePtr=%lX NullablePtr=%lX", odbc_GetDescRec) \
  X(GetDiagField_Env, "GetDiagField", HK_ENV, 0, 0, "RecNumber=%d DiagIdentifier=%d\nDiagInfoPtr=%lX BufferLength=%d StringLengthPtr=%lX", odbc_GetDiagField_Env) \
  X(GetDiagField_Dbc, "GetDiagField", HK_DBC, 0, 0, "RecNumber=%d DiagIdentifier=%d\nDiagInfoPtr=%lX BufferLength=%d StringLengthPtr=%lX", odbc_GetDiagField_Dbc) \
  X(GetDiagField_Stmt, "GetDiagField", HK_STMT, 0, 0, "RecNumber=%d DiagIdentifier=%d\nDiagInfoPtr=%lX BufferLength=%d StringLengthPtr=%lX", odbc_GetDiagField_Stmt) \
  X(GetDiagField_Desc, "GetDiagField", HK_DESC, 0, 0, "RecNumber=%d DiagIdentifier=%d\nDiagInfoPtr=%lX BufferLength=%d StringLengthPtr=%lX", odbc_GetDiagField_Desc) \
  X(GetDiagFieldW_Env, "GetDiagFieldW", HK_ENV, 0, 0, "RecNumber=%d DiagIdentifier=%d\nDiagInfoPtr=%lX BufferLength=%d StringLengthPtr=%lX", odbc_GetDiagField_Env) \
  X(GetDiagFieldW_Dbc, "GetDiagFieldW", HK_DBC, 0, 0, "RecNumber=%d DiagIdentifier=%d\nDiagInfoPtr=%lX BufferLength=%d StringLengthPtr=%lX", odbc_GetDiagField_Dbc) \
  X(GetDiagFieldW_Stmt, "GetDiagFieldW", HK_STMT, 0, 0, "RecNumber=%d DiagIdentifier=%d\nDiagInfoPtr=%lX BufferLength=%d StringLengthPtr=%lX", odbc_GetDiagField_Stmt) \
  X(GetDiagFieldW_Desc, "GetDiagFieldW", HK_DESC, 0, 0, "RecNumber=%d DiagIdentifier=%d\nDiagInfoPtr=%lX BufferLength=%d StringLengthPtr=%lX", odbc_GetDiagField_Desc) \
  X(GetDiagRec_Env, "GetDiagRec", HK_ENV, 0, 0, "RecNumber=%d, SqlState=%lX, NativeErrorPtr=%lX, MessageText=%lX, BufferLength=%d, TextLengthPtr=%lX", odbc_GetDiagRec_Env) \
  X(GetDiagRec_Dbc, "GetDiagRec", HK_DBC, 0, 0, "RecNumber=%d, SqlState=%lX, NativeErrorPtr=%lX, MessageText=%lX, BufferLength=%d, TextLengthPtr=%lX", odbc_GetDiagRec_Dbc) \
  X(GetDiagRec_Stmt, "GetDiagRec", HK_STMT, 0, 0, "RecNumber=%d, SqlState=%lX, NativeErrorPtr=%lX, MessageText=%lX, BufferLength=%d, TextLengthPtr=%lX", odbc_GetDiagRec_Stmt) \
  X(GetDiagRec_Desc, "GetDiagRec", HK_DESC, 0, 0, "RecNumber=%d, SqlState=%lX, NativeErrorPtr=%lX, MessageText=%lX, BufferLength=%d, TextLengthPtr=%lX", odbc_GetDiagRec_Desc) \
  X(GetDiagRecW_Env, "GetDiagRecW", HK_ENV, 0, 0, "RecNumber=%d, SqlState=%lX, NativeErrorPtr=%lX, MessageText=%lX, BufferLength=%d, TextLengthPtr=%lX", odbc_GetDiagRec_Env) \
  X(GetDiagRecW_Dbc, "GetDiagRecW", HK_DBC, 0, 0, "RecNumber=%d, SqlState=%lX, NativeErrorPtr=%lX, MessageText=%lX, BufferLength=%d, TextLengthPtr=%lX", odbc_GetDiagRec_Dbc) \
  X(GetDiagRecW_Stmt, "GetDiagRecW", HK_STMT, 0, 0, "RecNumber=%d, SqlState=%lX, NativeErrorPtr=%lX, MessageText=%lX, BufferLength=%d, TextLengthPtr=%lX", odbc_GetDiagRec_Stmt) \
  X(GetDiagRecW_Desc, "GetDiagRecW", HK_DESC, 0, 0, "RecNumber=%d, SqlState=%lX, NativeErrorPtr=%lX, MessageText=%lX, BufferLength=%d, TextLengthPtr=%lX", odbc_GetDiagRec_Desc) \
  X(GetFunctions, "GetFunctions", HK_DBC, 1, 0, "fFunction=%u pfExists=%lX", odbc_GetFunctions) \
  X(GetInfo, "GetInfo", HK_DBC, 1, 0, "fInfoType=%u rgbInfoValue=%lX cbInfoValueMax=%d pcbInfoValue=%lX", odbc_GetInfo) \
  X(GetInfoW, "GetInfoW", HK_DBC, 1, 0, "fInfoType=%u rgbInfoValue=%lX cbInfoValueMax=%d pcbInfoValue=%lX", odbc_GetInfo) \
  X(MoreResults, "MoreResults", HK_STMT, 1, 1, "", odbc_MoreResults) \
  X(NativeSql, "NativeSql", HK_DBC, 1, 0, "szSqlIn=%lX cbSqlIn=%ld szSqlStr=%lX cbSqlStrMax=%ld pcbSqlStr=%lX", odbc_NativeSql) \
  X(NativeSqlW, "NativeSqlW", HK_DBC, 1, 0, "szSqlIn=%lX cbSqlIn=%ld szSqlStr=%lX cbSqlStrMax=%ld pcbSqlStr=%lX", odbc_NativeSql) \
  X(NumParams, "NumParams", HK_STMT, 1, 1, "pcpar=%lX", odbc_NumParams) \
  X(NumResultCols, "NumResultCols", HK_STMT, 1, 1, "pccol=%lX", odbc_NumResultCols) \
  X(ParamOptions, "ParamOptions", HK_STMT, 1, 0, "crow=%lu pirow=%lX", odbc_ParamOptions) \
  X(Prepare, "Prepare", HK_STMT, 1, 1, "szSqlStr=%lX cbSqlStr=%ld", odbc_Prepare) \
  X(PrepareW, "PrepareW", HK_STMT, 1, 1, "szSqlStr=%lX cbSqlStr=%ld", odbc_Prepare) \
  X(PrimaryKeys, "PrimaryKeys", HK_STMT, 1, 1, "szTableQualifier=%lX cbTableQualifier=%d szTableOwner=%lX cbTableOwner=%d szTableName=%lX cbTableName=%d", odbc_PrimaryKeys) \
  X(PrimaryKeysW, "PrimaryKeysW", HK_STMT, 1, 1, "szTableQualifier=%lX cbTableQualifier=%d szTableOwner=%lX cbTableOwner=%d szTableName=%lX cbTableName=%d", odbc_PrimaryKeys) \
  X(ProcedureColumns, "ProcedureColumns", HK_STMT, 1, 1, "szProcQualifier=%lX cbProcQualifier=%d szProcOwner=%lX cbProcOwner=%d szProcName=%lX cbProcName=%d szColumnName=%lX cbColumnName=%d", odbc_ProcedureColumns) \
  X(ProcedureColumnsW, "ProcedureColumnsW", HK_STMT, 1, 1, "szProcQualifier=%lX cbProcQualifier=%d szProcOwner=%lX cbProcOwner=%d szProcName=%lX cbProcName=%d szColumnName=%lX cbColumnName=%d", odbc_ProcedureColumns) \
  X(Procedures, "Procedures", HK_STMT, 1, 1, "szProcQualifier=%lX cbProcQualifier=%d szProcOwner=%lX cbProcOwner=%d szProcName=%lX cbProcName=%d", odbc_Procedures) \
  X(ProceduresW, "ProceduresW", HK_STMT, 1, 1, "szProcQualifier=%lX cbProcQualifier=%d szProcOwner=%lX cbProcOwner=%d szProcName=%lX cbProcName=%d", odbc_Procedures) \
  X(RowCount, "RowCount", HK_STMT, 1, 0, "pcrow=%lX", odbc_RowCount) \
  X(SetCursorName, "SetCursorName", HK_STMT, 1, 0, "szCursor=%lX cbCursor=%d", odbc_SetCursorName) \
  X(SetCursorNameW, "SetCursorNameW", HK_STMT, 1, 0, "szCursor=%lX cbCursor=%d", odbc_SetCursorName) \
  X(SpecialColumns, "SpecialColumns", HK_STMT, 1, 1, "fColType=%u szTableQual=%lX cbTableQual=%d szTableOwner=%lX cbTableOwner=%d szTableName=%lX cbTableName=%d fScope=%u fNullable==%u", odbc_SpecialColumns) \
  X(SpecialColumnsW, "SpecialColumnsW", HK_STMT, 1, 1, "fColType=%u szTableQual=%lX cbTableQual=%d szTableOwner=%lX cbTableOwner=%d szTableName=%lX cbTableName=%d fScope=%u fNullable==%u", odbc_SpecialColumns) \
  X(Statistics, "Statistics", HK_STMT, 1, 1, "szTableQualifier=%lX cbTableQualifier=%d szTableOwner=%lX cbTableOwner=%d szTableName=%lX cbTableName=%d fUnique=%u fAccuracy=%u", odbc_Statistics) \
  X(StatisticsW, "StatisticsW", HK_STMT, 1, 1, "szTableQualifier=%lX cbTableQualifier=%d szTableOwner=%lX cbTableOwner=%d szTableName=%lX cbTableName=%d fUnique=%u fAccuracy=%u", odbc_Statistics) \
  X(TablePrivileges, "TablePrivileges", HK_STMT, 1, 1, "szTableQualifier=%lX cbTableQualifier=%d szTableOwner=%lX cbTableOwner=%d szTableName=%lX cbTableName=%d", odbc_TablePrivileges) \
  X(TablePrivilegesW, "TablePrivilegesW", HK_STMT, 1, 1, "szTableQualifier=%lX cbTableQualifier=%d szTableOwner=%lX cbTableOwner=%d szTableName=%lX cbTableName=%d", odbc_TablePrivileges) \
  X(Tables, "Tables", HK_STMT, 1, 1, "szTableQualifier=%lX cbTableQualifier=%d szTableOwner=%lX cbTableOwner=%d szTableName=%lX cbTableName=%d szTableType=%lX cbTableType=%d", odbc_Tables) \
  X(TablesW, "TablesW", HK_STMT, 1, 1, "szTableQualifier=%lX cbTableQualifier=%d szTableOwner=%lX cbTableOwner=%d szTableName=%lX cbTableName=%d szTableType=%lX cbTableType=%d", odbc_Tables)
// clang-format on

#define KVD_API_DECLARE(ident, name, kind, clears, flag, format, impl) extern const ApiRecord API_##ident;
// Expanding X(Disconnect, "Disconnect", HK_DBC, 1, 0, "", odbc_Disconnect) gives extern const
// ApiRecord API_Disconnect; and, below, kApiClears_Disconnect = true. kApiRecordCount has to
// follow the list's length: with fewer entries g_apiRecords ends in null pointers, and with more
// its initializer does not compile.
KVD_API_RECORDS(KVD_API_DECLARE)
#undef KVD_API_DECLARE

// Whether a record clears the diagnostic area, known while compiling: the
// typed roads of the calls made once a row or a cell (dispatch_child.h) pay
// no read and no test of it.
#define KVD_API_CLEARS(ident, name, kind, clears, flag, format, impl) \
  inline constexpr bool kApiClears_##ident = (clears) != 0;
KVD_API_RECORDS(KVD_API_CLEARS)
#undef KVD_API_CLEARS

constexpr int kApiRecordCount = 127;
// Every record, in the order of the list above.
extern const ApiRecord *const g_apiRecords[kApiRecordCount];

// The record implementations, each defined by the module that owns it.

SQLRETURN odbc_DriverConnect(void *object, const ApiArgs &args);
// Serves the single Disconnect record, HK_DBC, which clears the diagnostic area and traces no
// arguments (its format is empty).
SQLRETURN odbc_Disconnect(void *object, const ApiArgs &args);
// Backs only the SetStmtOption record (HK_STMT); the attribute form SetStmtAttr is routed to its
// own implementation, odbc_SetStmtAttr.
SQLRETURN odbc_SetStmtOption(void *object, const ApiArgs &args);
// Backs only GetStmtOption; its record traces the output pointer pvParam as %08lX.
SQLRETURN odbc_GetStmtOption(void *object, const ApiArgs &args);
// Shared by GetStmtAttr and GetStmtAttrW, whose records carry the same kind, flags and trace
// format, so only the record name tells the two apart in a trace.
SQLRETURN odbc_GetStmtAttr(void *object, const ApiArgs &args);
// Shared by SetStmtAttr and SetStmtAttrW, both HK_STMT records that clear the diagnostic area.
SQLRETURN odbc_SetStmtAttr(void *object, const ApiArgs &args);
// Serves Error_Env and ErrorW_Env; like every Error, GetDiagField and GetDiagRec record, they are
// marked not to clear the diagnostic area, so dispatch leaves in place the records these calls
// read.
SQLRETURN odbc_Error_Env(void *object, const ApiArgs &args);
// Serves Error_Dbc and ErrorW_Dbc, the HK_DBC pair of the same call.
SQLRETURN odbc_Error_Dbc(void *object, const ApiArgs &args);
// Serves Error_Stmt and ErrorW_Stmt, the HK_STMT pair.
SQLRETURN odbc_Error_Stmt(void *object, const ApiArgs &args);
// Serves ColAttributes and ColAttributesW; it is a separate implementation from odbc_ColAttribute
// even though the four records share one trace format.
SQLRETURN odbc_ColAttributes(void *object, const ApiArgs &args);
// Serves ColAttribute and ColAttributeW (HK_STMT).
SQLRETURN odbc_ColAttribute(void *object, const ApiArgs &args);
// Passes catalog, schema, table and column names (slots 0, 2, 4 and 6, each length in the next
// slot) to DRV_DDColumnPrivileges. The table is required, and a null one fails with S1009; a null
// column becomes "%". Like every catalog entry, it first closes an open result and needs
// STMT_IDLE, otherwise failing with S1010.
SQLRETURN odbc_ColumnPrivileges(void *object, const ApiArgs &args);
// Needs no name: a null schema, table or column is sent as "%" and a null catalog as an empty
// name. DRV_DDColumns then runs, and on success the statement becomes STMT_PREPARED with its
// result open.
SQLRETURN odbc_Columns(void *object, const ApiArgs &args);
// Serves Connect and ConnectW (HK_DBC); the trace format logs the DSN, UID and PWD arguments only
// as pointers and lengths.
SQLRETURN odbc_Connect(void *object, const ApiArgs &args);
// Backs CopyDesc, dispatched on HK_DESC; the target handle appears only as a traced argument
// (TargetDescHandle).
SQLRETURN odbc_CopyDesc(void *object, const ApiArgs &args);
// Serves DescribeCol and DescribeColW (HK_STMT).
SQLRETURN odbc_DescribeCol(void *object, const ApiArgs &args);
// Backs the HK_ENV Transact record; the connection form has its own implementation below.
SQLRETURN odbc_Transact_Env(void *object, const ApiArgs &args);
// Backs the HK_DBC Transact record; both Transact records trace only fType.
SQLRETURN odbc_Transact_Dbc(void *object, const ApiArgs &args);
// Serves ExecDirect and ExecDirectW; the SQL length is traced with %ld.
SQLRETURN odbc_ExecDirect(void *object, const ApiArgs &args);
// Sends six names (catalog, schema and table of the primary side, then of the foreign side, slots
// 0 to 10) to DRV_DDForeignKeys; none is required. The keep mask starts with bits 2, 3 and 5 (44),
// and Begin adds bit 0, giving 45. A side whose table is null or given empty also gets its schema
// bit (1 or 4), so an empty schema there means "any". For example, a null primary table gives 47.
SQLRETURN odbc_ForeignKeys(void *object, const ApiArgs &args);
// Serves SetConnectOption and SetConnectOptionW (HK_DBC); vParam is traced as an unsigned value,
// not a pointer.
SQLRETURN odbc_SetConnectOption(void *object, const ApiArgs &args);
// Serves GetConnectOption and GetConnectOptionW; pvParam is traced as a pointer.
SQLRETURN odbc_GetConnectOption(void *object, const ApiArgs &args);
// Serves SetConnectAttr and SetConnectAttrW (HK_DBC).
SQLRETURN odbc_SetConnectAttr(void *object, const ApiArgs &args);
// Serves GetConnectAttr and GetConnectAttrW (HK_DBC).
SQLRETURN odbc_GetConnectAttr(void *object, const ApiArgs &args);
// Serves GetCursorName and GetCursorNameW, HK_STMT records that clear the diagnostic area.
SQLRETURN odbc_GetCursorName(void *object, const ApiArgs &args);
// Backs only the narrow SetDescRec record; the list has no SetDescRecW.
SQLRETURN odbc_SetDescRec(void *object, const ApiArgs &args);
// Serves GetDescRec and GetDescRecW (HK_DESC).
SQLRETURN odbc_GetDescRec(void *object, const ApiArgs &args);
// Serves GetDiagField_Env and GetDiagFieldW_Env. There is one GetDiagField implementation per
// handle kind, and all their records leave the diagnostic area uncleared.
SQLRETURN odbc_GetDiagField_Env(void *object, const ApiArgs &args);
// Serves the HK_DBC pair of GetDiagField.
SQLRETURN odbc_GetDiagField_Dbc(void *object, const ApiArgs &args);
// Serves the HK_STMT pair of GetDiagField.
SQLRETURN odbc_GetDiagField_Stmt(void *object, const ApiArgs &args);
// Serves the HK_DESC pair; Error has no descriptor record, so descriptors are read only through
// this and odbc_GetDiagRec_Desc.
SQLRETURN odbc_GetDiagField_Desc(void *object, const ApiArgs &args);
// Serves GetDiagRec_Env and GetDiagRecW_Env, one of four per-kind GetDiagRec implementations whose
// records do not clear the diagnostic area.
SQLRETURN odbc_GetDiagRec_Env(void *object, const ApiArgs &args);
// Serves the HK_DBC pair of GetDiagRec.
SQLRETURN odbc_GetDiagRec_Dbc(void *object, const ApiArgs &args);
// Serves the HK_STMT pair of GetDiagRec.
SQLRETURN odbc_GetDiagRec_Stmt(void *object, const ApiArgs &args);
// Serves the HK_DESC pair of GetDiagRec.
SQLRETURN odbc_GetDiagRec_Desc(void *object, const ApiArgs &args);
// Backs only GetFunctions, dispatched on a connection (HK_DBC).
SQLRETURN odbc_GetFunctions(void *object, const ApiArgs &args);
// Serves GetInfo and GetInfoW (HK_DBC).
SQLRETURN odbc_GetInfo(void *object, const ApiArgs &args);
// Backs MoreResults (HK_STMT); no arguments are traced.
SQLRETURN odbc_MoreResults(void *object, const ApiArgs &args);
// Serves NativeSql and NativeSqlW, dispatched on the connection rather than on a statement.
SQLRETURN odbc_NativeSql(void *object, const ApiArgs &args);
// Backs NumParams (HK_STMT); only the output pointer is traced.
SQLRETURN odbc_NumParams(void *object, const ApiArgs &args);
// Backs NumResultCols (HK_STMT); only the output pointer is traced.
SQLRETURN odbc_NumResultCols(void *object, const ApiArgs &args);
// Backs ParamOptions (HK_STMT); crow is traced as unsigned.
SQLRETURN odbc_ParamOptions(void *object, const ApiArgs &args);
// Serves Prepare and PrepareW (HK_STMT).
SQLRETURN odbc_Prepare(void *object, const ApiArgs &args);
// Sends catalog, schema and table (slots 0, 2 and 4) to DRV_DDPrimaryKeys. The table is required
// and no name defaults to "%", so a null schema goes as an empty name, which the agent takes as
// "any".
SQLRETURN odbc_PrimaryKeys(void *object, const ApiArgs &args);
// Sends catalog, schema, procedure and column names; any null name after the catalog becomes "%".
// It writes no trace line of the names.
SQLRETURN odbc_ProcedureColumns(void *object, const ApiArgs &args);
// Sends catalog, schema and procedure names, with nulls after the catalog sent as "%". As in every
// catalog entry's Run, an agent code of E_IM500 still opens the result and returns
// SQL_SUCCESS_WITH_INFO; any other nonzero code fetches the agent's messages and returns
// SQL_ERROR.
SQLRETURN odbc_Procedures(void *object, const ApiArgs &args);
// Backs RowCount (HK_STMT).
SQLRETURN odbc_RowCount(void *object, const ApiArgs &args);
// Serves SetCursorName and SetCursorNameW (HK_STMT).
SQLRETURN odbc_SetCursorName(void *object, const ApiArgs &args);
// Names sit at slots 1, 3 and 5 here, after the identifier type in slot 0. The table is required,
// and the identifier type, scope and nullable values (slots 0, 7 and 8) pass as options 0 to 2.
SQLRETURN odbc_SpecialColumns(void *object, const ApiArgs &args);
// Requires the table; unique and accuracy (slots 6 and 7) go as options 0 and 1 and are traced
// with the names.
SQLRETURN odbc_Statistics(void *object, const ApiArgs &args);
// Sends catalog, schema and table, with nulls after the catalog sent as "%"; unlike
// odbc_ColumnPrivileges, it requires no table.
SQLRETURN odbc_TablePrivileges(void *object, const ApiArgs &args);
// Takes any negative length as SQL_NTS, then keeps empty names as "any" (mask 7) only in the
// listing forms, such as schema "%" with catalog and table empty. The types text is quoted and
// sent as a fourth name: "TABLE, VIEW" becomes "'TABLE','VIEW'". With CONNF_INCLUDE_VIEWS,
// "'TABLE'" gains ",'VIEW'", and CONNF_INCLUDE_ALL empties the list.
SQLRETURN odbc_Tables(void *object, const ApiArgs &args);
