// Registration of the agent: its own operation table and the three layers
// stacked above it (failover wrappers written into the agent's table in
// place, then the cursor layer, then the XA worker layer).
#include <mutex>

#include "drv_ora8/db-exec.h"
#include "drv_ora8/db-private.h"
#include "drv_ora8/o-reg.h"
#include "scrs/sc_ext.h"
#include "scrs/sc_install.h"
#include "scrs/sc_pos.h"
#include "scrs/sc_s.h"
#include "xa.h"
#include "xa/xaw.h"

namespace {

DrvOps MakeBase() {
  DrvOps t{};
  t.DRV_GetInfo = ORA_GetInfo;
  t.DRV_SetInfo = ORA_SetInfo;
  t.DRV_GetErrors = ORA_GetErrors;
  t.DRV_Init = ORA_Init;
  t.DRV_Term = ORA_Term;
  t.DRV_Connect = ORA_Connect;
  t.DRV_Disconnect = ORA_Disconnect;
  t.DRV_AllocCursor = ORA_AllocCursor;
  t.DRV_FreeCursor = ORA_FreeCursor;
  t.DRV_GetCursorName = ORA_GetCursorName;
  t.DRV_SetCursorName = ORA_SetCursorName;
  t.DRV_Prepare = ORA_Prepare;
  t.DRV_SetParams = ORA_SetParams;
  t.DRV_Execute = ORA_Execute;
  t.DRV_Reserved14 = ORA_Reserved14;
  t.DRV_DescribeColumns = ORA_DescribeColumns;
  t.DRV_DescribeParams = ORA_DescribeParams;
  t.DRV_NativeSql = ORA_NativeSql;
  t.DRV_SetParamInfo = ORA_SetParamInfo;
  t.DRV_Fetch = ORA_Fetch;
  t.DRV_CloseCursor = ORA_CloseCursor;
  t.DRV_Commit = ORA_Commit;
  t.DRV_Rollback = ORA_Rollback;
  t.DRV_GetOpTable = ORA_GetOpTable;
  t.DRV_MoreResults = ORA_MoreResults;
  t.DRV_DDColumnPrivileges = ORA_DDColumnPrivileges;
  t.DRV_DDColumns = ORA_DDColumns;
  t.DRV_DDForeignKeys = ORA_DDForeignKeys;
  t.DRV_DDPrimaryKeys = ORA_DDPrimaryKeys;
  t.DRV_DDProcedureColumns = ORA_DDProcedureColumns;
  t.DRV_DDProcedures = ORA_DDProcedures;
  t.DRV_DDSpecialColumns = ORA_DDSpecialColumns;
  t.DRV_DDStatistics = ORA_DDStatistics;
  t.DRV_DDTablePrivileges = ORA_DDTablePrivileges;
  t.DRV_DDTables = ORA_DDTables;
  t.DRV_DDTypeInfo = ORA_DDTypeInfo;
  t.DRV_ParamData = ORA_ParamData;
  t.DRV_PutData = ORA_PutData;
  t.DRV_GetDataChunk = ORA_GetDataChunk;
  t.DRV_ExecDirect = ORA_ExecDirect;
  t.DRV_Savepoint = ORA_Savepoint;
  t.DRV_DescribeColumns2 = ORA_DescribeColumns2;
  t.DRV_Cancel = ORA_Cancel;
  t.DRV_XaClose = ORA_XaClose;
  t.DRV_XaCommit = ORA_XaCommit;
  t.DRV_XaComplete = ORA_XaComplete;
  t.DRV_XaEnd = ORA_XaEnd;
  t.DRV_XaForget = ORA_XaForget;
  t.DRV_XaOpen = ORA_XaOpen;
  t.DRV_XaPrepare = ORA_XaPrepare;
  t.DRV_XaRecover = ORA_XaRecover;
  t.DRV_XaRollback = ORA_XaRollback;
  t.DRV_XaStart = ORA_XaStart;
  // The slots that only the cursor layer serves (scroll fetch, SetPos, bulk
  // operations, ...): "not capable" at this level.
  DrvOpsFillEmpty(t);
  return t;
}

DrvOps g_agentTable;                      // the agent's own table (wrappers written in)
DrvObject g_agentObject = {DRVOBJ_THREADSAFE, &g_agentTable};
std::once_flag g_tableOnce;

}  // namespace

const DrvOps &ORA_BaseOps() {
  static const DrvOps base = MakeBase();
  return base;
}

DrvOps *ORA_AgentTable() {
  std::call_once(g_tableOnce, [] { g_agentTable = ORA_BaseOps(); });
  return &g_agentTable;
}

DrvObject *ORA_AgentObject() {
  ORA_AgentTable();
  return &g_agentObject;
}

int32_t ORA_Register(DrvObject *obj) {
  if (!obj) return 0;
  // The agent's own table, failover wrappers in place.
  obj->flags = DRVOBJ_THREADSAFE;
  obj->table = ORA_AgentTable();
  TAF_InstallWrappers(obj);
  // The cursor layer stacks its table on top and keeps the object as it is
  // now for its own calls down; then the XA worker layer does the same.
  scs_SetCursorLookup([](DrvHandle h) -> ScsCursor * {
    AgentCursor *cur = Agent_Cursor(h);
    return cur ? &cur->scs : nullptr;
  });
  scs_SetSetPosStarter(DAE_StartSetPos);
  scs_SetParamsLookup([](DrvHandle h) -> const Dataset * {
    AgentCursor *cur = Agent_Cursor(h);
    return cur ? cur->params.get() : nullptr;
  });
  scs_SetErrorMover([](DrvHandle from, DrvHandle to) {
    AgentCursor *cur = Agent_Cursor(from);
    AgentConn *conn = Agent_Conn(to);
    if (!cur || !conn) return;
    ErrList_Free(&conn->errs);
    conn->errs.first = cur->errs.first;
    cur->errs.first = nullptr;
  });
  scs_Install(obj);
  xaw_SetAgentLookups(ORA_XaWorkerOfConn, ORA_XaWorkerOfCursor);
  xaw_Init(obj);
  return 0;
}
