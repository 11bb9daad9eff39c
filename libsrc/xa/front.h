#pragma once
// What the front end calls of the distributed-transaction layer, and all it
// calls: the enlistment services behind a connection's DtcService table
// (SQL_ATTR_ENLIST_IN_DTC) and the ends of the layer and of the XA switch at
// library detach. The rest of libsrc/xa sits above the front end and calls
// down into it; this header is the one way back up.
#include <cstdint>

struct DrvObject;
struct OsCritSec;
struct OsSemaphore;
struct COdbcResourceDispenser;

// Starts the layer once per process: 0; a value with low 16 bits 0xFFFF
// when the coordinator library or its task allocator cannot be had.
int32_t OleTx_Init();
// A dispenser for the connection, referenced once; NULL when none could be
// made. dtcTransaction is the coordinator's transaction the application
// handed over; connectText "DSN=..;UID=..;PWD=..;" is copied.
COdbcResourceDispenser *OleTx_CreateDispenser(void *dtcTransaction, uint32_t agentServer, uint32_t agentConn,
                                              DrvObject *drv, OsCritSec *connLock, OsSemaphore *callLock,
                                              const char *connectText);
// 0 on success; a value with low 16 bits 0xFFFF on failure or for NULL.
int32_t OleTx_RMConnect(COdbcResourceDispenser *dispenser);
int32_t OleTx_RMEnlist(COdbcResourceDispenser *dispenser);
// References left after releasing the connection's one; -1 for NULL.
int32_t OleTx_ReleaseDispenser(COdbcResourceDispenser *dispenser);
// True while a reference other than the connection's is held (the
// coordinator has not let the transaction go yet).
bool OleTx_DispenserHeld(COdbcResourceDispenser *dispenser);
// Where the dispenser stands towards a transaction the application enlists
// in: 1 it works in that one still, -1 in another one still, 0 its
// transaction has ended (or it has none) and it may be replaced.
int32_t OleTx_EnlistedIn(COdbcResourceDispenser *dispenser, void *dtcTransaction);
// Ends the layer at library detach; nothing when it never started.
void OleTx_Term();
// Ends the XA switch at library detach (after the DTC layer): writes
// "** normal end **" in the XA trace and closes it when the switch was
// started; otherwise does nothing.
void xa_switch_term();
