// The connection object.
#include "odbc/conn.h"

#include <cstdlib>
#include <cstring>

#include "odbc/agentx.h"
#include "odbc/dispatch.h"
#include "odbc/sqlstate.h"
#include "odbc/stmt.h"

namespace {

// Nulls the pointer after freeing, so a second release of the same field is harmless.
void FreeText(char **text) {
  free(*text);
  *text = nullptr;
}

// Moves the texts of the agent's list for a handle into a message list.
int MoveAgentMsgs(Conn *conn, uint32_t handle, DiagMsg **target) {
  // Each non-null text in the agent's list for the handle is checked for a lost link, then
  // appended with its native code. Null entries are skipped and not counted.
  DrvMsgList list{};
  int moved = 0;
  if (DrvCall<&DrvOps::DRV_GetErrors>(&conn->drv, handle, &list) == 0) {
    for (uint32_t i = 0; i < list.count; ++i) {
      if (list.messages && list.messages[i]) {
        ConnNoteAgentMsg(conn, list.messages[i]);
        MsgListAppend(target, list.messages[i], DrvMsgNative(list, i));
        ++moved;
      }
    }
  }
  // The list is freed whether or not the fetch succeeded.
  DrvMsgListFree(&list);
  return moved;
}

}  // namespace

Conn *ConnNew(Envr *env) {
  Conn *conn = ConnMemTake();
  if (!conn) {
    env->pending = E_S1001;
    return nullptr;
  }
  // The call lock is a semaphore of one count: the distributed-transaction
  // layer takes it on one thread and may give it back on another.
  if (!conn->callLock.Create(1, 1)) {
    // If the lock cannot be created, the memory goes back and the environment gets E_S1001; the
    // connection is never linked.
    ConnMemGive(conn);
    env->pending = E_S1001;
    return nullptr;
  }
  // The magic value and the list link are set only after every allocation has succeeded.
  conn->magic = MAGIC_CONN;
  conn->env = env;
  conn->next = env->connections;
  env->connections = conn;
  conn->state = CONN_ALLOCATED;
  conn->loginTimeout = 120;
  conn->flags = CONNF_AUTOCOMMIT;
  conn->id = ++env->connCounter;
  // Defaults for a new connection: autocommit on, a 120 login timeout and a fetch size of 60.
  conn->cn_fetchSize = 60;
  scs_CursorInit(&conn->cursorDefaults, 0, 0, nullptr, nullptr);
  conn->connLock.Init();
  ConnInfoCacheReset(conn);
  return conn;
}

void ConnFreeStrings(Conn *conn) {
  char **texts[] = {&conn->dsn,        &conn->user,          &conn->password, &conn->dbPath,
                    &conn->dbOptions,  &conn->dbHost,        &conn->port,     &conn->serverType,
                    &conn->serverOptions, &conn->extra,      &conn->optionTexts[0], &conn->optionTexts[1],
                    &conn->optionTexts[2], &conn->optionTexts[3]};
  for (char **t : texts) FreeText(t);
}

// -1 and 0xFFFF mark a cached number as not yet fetched; the cached texts are freed.
void ConnInfoCacheReset(Conn *conn) {
  for (int32_t &n : conn->infoNumbers) n = -1;
  for (uint16_t &n : conn->infoShorts) n = 0xFFFF;
  for (char *&t : conn->infoTexts) FreeText(&t);
}

void ConnDelete(Conn *conn) {
  ConnFreeStrings(conn);
  FreeText(&conn->programName);
  FreeText(&conn->furtherText);
  FreeText(&conn->translateLib);
  FreeText(&conn->traceFile);
  ConnInfoCacheReset(conn);
  // Unlinking takes the handle lock. Walking a pointer to each link removes the head and inner
  // entries alike.
  HandleLockGuard lock;
  for (Conn **p = &conn->env->connections; *p; p = &(*p)->next) {
    if (*p == conn) {
      *p = conn->next;
      break;
    }
  }
  MsgListFree(conn->messages);
  conn->messages = nullptr;
  conn->connLock.Delete();
  // The dead magic marks the object so that later handle checks reject it.
  conn->magic = MAGIC_DEAD;
  conn->state = 0;
  HandleTable_Remove(&g_odbc.conns, conn->handle);
}

void ConnAddMsg(Conn *conn, const char *text, int32_t native) { MsgListAppend(&conn->messages, text, native); }

void ConnNoteAgentMsg(Conn *conn, const char *text) {
  // The database's records of a lost link (ORA-03113, 03114, 03135,
  // 12571) carry 08S01: whatever the connection runs next fails too.
  if (conn != nullptr && strstr(text, "[SQLSTATE:08S01]") != nullptr) conn->linkLost = 1;
}

// Messages of the agent's server context always go to the connection's list.
int ConnGetSrvMsgs(Conn *conn) { return MoveAgentMsgs(conn, conn->agentServer, &conn->messages); }

// With a statement, the agent connection's messages go to that statement's list; without one, to
// the connection's.
int ConnGetMsgs(Conn *conn, Stmt *stmt) {
  return MoveAgentMsgs(conn, conn->agentConn, stmt ? &stmt->messages : &conn->messages);
}
