#pragma once
// The four ODBC handle objects: environment (Envr), connection (Conn),
// statement (Stmt) and descriptor (Desc), with the records they hold.
//
// Every object is a zero-filled heap record that begins with its magic word;
// the magic word becomes -1 when the object is destroyed, so a dispatcher
// that still holds the pointer can tell. Environments and descriptors are
// calloc/free records; statements and connections come from StmtMemTake and
// ConnMemTake (below), whose memory is reused and never given back. Applications only ever
// see the 32-bit handle values of the front end's handle tables (tags 1 to 4).
//
// Tree and ownership: the process's environments own their connections; a
// connection owns its statements and explicit descriptors; a statement owns
// its four implicit descriptors. Freeing a parent frees its children.
//
// Locks: the process-wide handle-table lock (odbc/dispatch.h) guards the
// destroy steps of the objects and the lists of environments and
// connections; busy slots are filled by compare-and-swap (a statement call
// does so without that lock, see "Memory of statements and connections").
// Each connection has a call lock that the dispatcher holds around every
// call of the connection and its children; it is a semaphore because the
// distributed-transaction layer may take it on one thread and give it back
// on another.
#include <atomic>
#include <cstdint>

#include "odbc/dataset.h"
#include "odbc/drvops.h"
#include "odbc/handlelock.h"
#include "scrs/sc_s.h"
#include "util/osthread.h"

struct HashTable;  // util/hashtab.h
struct COdbcResourceDispenser;  // xa/oletx.h
struct Envr;
struct Conn;
struct Stmt;
struct Desc;

// Magic words; every object's first field.
enum : int32_t {
  MAGIC_ENVR = 0x3144,
  MAGIC_CONN = 0x3244,
  MAGIC_STMT = 0x3344,
  MAGIC_DESC = 0x3444,
  MAGIC_DEAD = -1,
};

// Tags of the front end's handle tables.
enum : uint16_t { TAG_ENVR = 1, TAG_CONN = 2, TAG_STMT = 3, TAG_DESC = 4 };

// One diagnostic message of a handle: appended at the tail, popped at the head.
struct DiagMsg {
  DiagMsg *next;
  char *text;      // owned, NUL-terminated
  int32_t native;  // native error code
};

// Frees every node of a list and its text.
void MsgListFree(DiagMsg *first);
// Appends a node holding a copy of text to *head; nothing when out of memory.
void MsgListAppend(DiagMsg **head, const char *text, int32_t native);
// Pops the first node: returns its text (the caller frees it) and its native
// code through native (when given); NULL when the list is empty.
char *MsgListPop(DiagMsg **head, int32_t *native);

// ---------------------------------------------------------------------------
// Environment

enum : int32_t { ENVR_ALLOCATED = 1, ENVR_OPEN = 2 };

struct Envr {
  int32_t magic;            // MAGIC_ENVR
  uint32_t handle;          // own handle value (tag 1)
  int32_t pending;          // SqlStateTable row to report, 0 none
  int32_t state;            // ENVR_ALLOCATED, ENVR_OPEN; 0 once destroyed
  Envr *next KVD_GUARDED_BY(g_handleLock);  // next environment of the process
  Conn *connections KVD_GUARDED_BY(g_handleLock);  // first connection (list through Conn::next)
  DiagMsg *messages;
  int32_t id;
  int32_t connPooling;      // SQL_ATTR_CONNECTION_POOLING 0..2
  int32_t cpMatch;          // SQL_ATTR_CP_MATCH 0..1
  int32_t odbcVersion;      // 2 or 3
  int32_t outputNts;        // SQL_ATTR_OUTPUT_NTS 0..1
  int32_t connCounter;      // ids of the environment's connections
};

// ---------------------------------------------------------------------------
// Connection

enum : int32_t { CONN_ALLOCATED = 1, CONN_CONNECTED = 2 };

// Conn::flags
enum : uint16_t {
  CONNF_NO_LOGIN_BOX = 0x01,
  CONNF_READ_ONLY = 0x02,
  CONNF_AUTOCOMMIT = 0x04,
  CONNF_ASYNC = 0x08,        // asynchronous enable (ODBC 2 environments)
  CONNF_DEFER_LONG = 0x20,   // defer long fetch
  CONNF_0x40 = 0x40,         // never set
  CONNF_INCLUDE_VIEWS = 0x100,
  CONNF_INCLUDE_ALL = 0x200,
};

constexpr int kConnInfoNumbers = 120;
constexpr int kConnInfoShorts = 40;
constexpr int kConnInfoTexts = 40;

// The application's failover callback (connection attribute 1280); called
// with (event, the failover context of attribute 1281, 0).
using FailoverCallbackFn = int (*)(int event, void *context, int reserved);

// The agent's conversion table of DRV_GetOpTable, kept while connected.
struct ConnTypeTable {
  int16_t valid;
  OpTableReq table;  // its rows are the agent's memory
};

struct Conn {
  int32_t magic;      // MAGIC_CONN
  uint32_t handle;    // own handle value (tag 2)
  int32_t pending;    // SqlStateTable row to report, 0 none
  int32_t state;      // CONN_ALLOCATED, CONN_CONNECTED; 0 once destroyed
  Conn *next KVD_GUARDED_BY(g_handleLock);  // next connection of the same environment
  Stmt *statements;   // first statement (list through Stmt::next)
  DiagMsg *messages;
  Envr *env;

  // What the connect logic gathered; all owned texts.
  char *dsn;
  char *user;
  char *password;
  char *dbPath;       // cn_dbpath
  char *dbOptions;    // cn_dbopts (the SQLNET attribute)
  char *dbHost;       // cn_dbhost
  char *port;
  char *serverType;   // cn_svtype
  char *serverOptions;  // the wide marker in front for W connections
  char *extra;        // extra request text
  uint16_t flags;     // CONNF_*
  char *programName;
  char *furtherText;
  char *optionTexts[4];
  char *traceFile;    // trace file name of SQL_OPT_TRACEFILE, freed at close

  int32_t loginTimeout;     // 120 when made
  int32_t bindTypeDefault;  // statement option 5
  int64_t maxLengthDefault; // statement option 3
  int64_t maxRowsDefault;   // statement option 1
  int32_t noScanDefault;    // statement option 2
  int32_t queryTimeoutDefault;  // statement option 0
  ScsCursor cursorDefaults; // statement options 6 to 12 for new statements
  char *translateLib;       // SQL_TRANSLATE_DLL
  int32_t translateOption;
  int32_t isolation;        // 0 until set
  int32_t linkLost;         // a call of this connection reported 08S01
  uint32_t cn_fetchSize;    // rows per fetch block

  DrvObject drv;            // filled by ORA_Register when connecting
  uint32_t agentServer;     // DRV_Init, 0 none
  uint32_t agentConn;       // DRV_Connect, 0 none
  int32_t id;               // sequence number within the environment
  int32_t stmtCounter;      // ids of the connection's statements
  ConnTypeTable typeTable;

  // The dispatcher's busy slot: the Conn itself, one of its Stmts or Descs,
  // or null. Filled by compare-and-swap from null (a statement call does so
  // without the handle-table lock); emptied with one atomic store after the
  // call.
  std::atomic<void *> busy;

  // Capability flags, set from the agent's capability mask at connect.
  int32_t cn_needbind;
  int32_t cn_hasMoreRes;
  int32_t cn_hasParamOp;
  int32_t cn_spOutDeferFetch;
  int32_t cn_hasScrlCurs;
  int32_t cn_hasDynMixCurs;
  int32_t cn_hasV2DAE;
  int32_t narrowOnly;       // a W connection whose agent has no wide mode
  int32_t asyncDefault;     // statement option 4 for new statements
  int32_t cn_hasExecute2;
  int32_t cn_getInfoCvt;    // mask bit 0x200
  int32_t cn_describe2;     // 0x400
  int32_t cn_execDirect2;   // 0x800
  int32_t cn_maxLength;     // 0x1000
  int32_t cn_failoverCb;    // 0x4000
  int32_t cn_dtc;           // 0x2000 (XA-capable)

  COdbcResourceDispenser *dtcDispenser;  // null when none
  int32_t dtcEnlisted;
  OsCritSec connLock;       // handed to the distributed-transaction layer
  OsSemaphore callLock;     // binary semaphore; any thread may give it back
  // Set, and never cleared, once the call lock has been handed to the
  // distributed-transaction layer, whose thread may then hold it between
  // calls. Until then only the connection's own calls take the lock, and
  // the busy slot keeps those apart already, so statement and descriptor
  // calls leave it alone. Written during a connection call; read by the
  // dispatcher after it has filled the busy slot.
  int32_t callLockLent;

  int32_t infoNumbers[kConnInfoNumbers];  // -1 = not asked yet
  uint16_t infoShorts[kConnInfoShorts];   // 0xFFFF = not asked yet
  char *infoTexts[kConnInfoTexts];        // null = not asked yet

  FailoverCallbackFn failoverCallback;
  void *failoverContext;
  int32_t odbc3Async;       // ODBC 3 asynchronous value of SQLSetConnectAttr
  // The error of a connection call the busy rule refused, posted here
  // atomically: the call that holds the slot may be writing `pending` at
  // that moment. The next connection call that holds the slot makes it its
  // pending error (as Stmt::refused).
  std::atomic<int32_t> refused;
};

// ---------------------------------------------------------------------------
// Statement

enum : int32_t { STMT_IDLE = 1, STMT_PREPARED = 2 };

// Stmt::flags
enum : uint16_t {
  STMTF_PREPARED = 0x1,
  STMTF_RESULT_OPEN = 0x2,
  STMTF_NEEDBIND = 0x4,      // the connection's cn_needbind
  STMTF_PARAMINFO_SENT = 0x8,
  STMTF_INHERITED_SENT = 0x10,  // the connection's statement options reached the agent cursor
  STMTF_PIECE_WARNED = 0x20,    // a piece of the value being read came with the database's warning
  STMTF_GETDATA = 0x40,          // the conversion under way is SQLGetData's: a cut fills the buffer
};

constexpr uint16_t kMaxParams = 1024;

// What GetColumn converts into. Every BoundCol carries one right after its
// link.
struct ColumnBinding {
  uint16_t column;      // 1-based; 0 is the bookmark column
  int16_t cType;        // ODBC C type, 99 SQL_C_DEFAULT, -99 SQL_ARD_TYPE
  int16_t scale;        // read only in parameter mode
  void *data;
  uint64_t bufferLength;
  int64_t *lengthPtr;
  int64_t *indicatorPtr;
  uint16_t param;       // parameter mode: the parameter's number (0: not known)
};

struct BoundCol {
  BoundCol *next;
  ColumnBinding bind;
  int32_t pieceCount;
  void **pieces;          // per-row data-at-execution buffers
  int64_t *pieceLengths;  // per-row lengths
};

struct ParamBinding {
  uint16_t number;
  int16_t cType;
  int64_t elemSize;     // -3 for CHAR, WCHAR and BINARY, else the C type's size
  int16_t sqlType;
  uint64_t columnSize;
  int16_t decimalDigits;
  void *data;
  int64_t *lengthPtr;
  int64_t *indicatorPtr;
  int64_t bufferLength;
  int16_t paramType;    // ParamDir; 1 when the buffer length is -1
  int32_t pieceCount;
  void **pieces;
  int64_t *pieceLengths;
};

// The statement's record of the cell last converted, so that repeated
// SQLGetData calls return the rest of a value.
struct GetDataContinuation {
  uint16_t column;      // 1-based, 0 none
  uint32_t row;         // 0-based row + 1, 0 none
  void *value;          // the unreturned rest, or the current piece buffer
  uint32_t valueType;
  uint32_t remaining;   // bytes
  int32_t total;        // for pieces: bytes still to come; -1 NULL long value
  int32_t cType;        // resolved C type of the last cut conversion
  int32_t pieceOwned;   // 1 while value holds a piece buffer of the statement
  // Text read in the other encoding: the bytes of a character that a small
  // buffer took only in part, and whether anything follows them.
  uint8_t spill[4];
  uint8_t spillLen;
  uint8_t spillMore;
  // 1 until the first piece of a deferred cell is asked for: that call
  // asks the agent for the value from its beginning.
  uint8_t fromStart;
  // A value held whole and read in the other encoding: the bytes still to
  // come in the C type, counted once; -1 not counted.
  int64_t outLeft;
  // The exact text of a whole number kept binary (VT_SBIGINT), for the
  // readings that convert its text (and continue it when it was cut).
  char wholeText[24];
};

// How a column's cells reach the application's buffers: which copier
// (odbc/data/cellcopy.h) takes them, or GetColumn. One choice (ChooseCopy,
// getdata.cpp) from the cell's layout, the column's description and the C
// type, made once per block for the rowset fill, the bound-cell copy and
// SQLGetData alike.
enum CopyKind : uint8_t {
  kCopyGetColumn = 0,  // none of the copiers': GetColumn's road
  // Kinds the copier takes in one reading, or leaves to GetColumn whole.
  kCopyWhole,        // a whole number kept binary, as SQL_C_LONG
  kCopyScaled,       // a number kept binary with its power of ten, as a double
  kCopyText,         // narrow text as SQL_C_CHAR
  kCopyWideText,     // UTF-16 text as SQL_C_WCHAR
  kCopyWideNarrow,   // UTF-16 text of plain ASCII as SQL_C_CHAR
  // Kinds whose readings a number's general store takes where the copier
  // leaves them, before any text.
  kCopyNumberText,   // a number's exact text, as an integer or a double
  kCopyWholeStored,  // a whole number kept binary, as another integer, a double or text
  kCopyScaledStored, // a number kept binary with its power of ten, as an integer or text
};
// The copier a rowset fill takes a column's cells to a column at a time:
// the kinds the copier takes in one reading.
constexpr bool CopiedInOneReading(uint8_t kind) { return kind != kCopyGetColumn && kind < kCopyNumberText; }

// A column's copy, and the C type it was chosen for.
// Zero bytes are the copy of none (kCopyGetColumn): a statement holds some
// and is zero-filled, so it takes no member initializer.
struct ColumnCopy {
  uint8_t kind;
  uint8_t prefix;         // bytes of the length in front of the value (0: the cell is the value)
  int16_t cType;
  uint32_t maxUnits;      // the most units (of the kind's text) the cell holds after that length
};

struct ParamPlanMemo;

// Columns of a result that SQLGetData settles once per fetch block.
constexpr uint32_t kStmtQuickColumns = 64;

// What running a statement does to its connection's transaction, as its
// text tells.
enum class RunTran : uint8_t {
  kNone,
  kDdl,        // commits before and after it (before it even when it then fails)
  kCommits,    // COMMIT
  kRollsBack,  // ROLLBACK
  kMayCommit,  // a PL/SQL block or a procedure call, which may commit inside
};

struct Stmt {
  // magic, handle and conn are read by a statement call before it holds
  // the busy slot (see "Memory of statements and connections" below).
  std::atomic<int32_t> magic;   // MAGIC_STMT
  std::atomic<uint32_t> handle; // own handle value (tag 3)
  int32_t pending;    // SqlStateTable row to report, 0 none
  std::atomic<int32_t> state;   // STMT_IDLE, STMT_PREPARED; 0 once destroyed (StmtStateStore)
  DiagMsg *messages;
  Stmt *next;         // next statement of the same connection
  std::atomic<Conn *> conn;
  int32_t id;
  DrvObject *drv;     // the connection's DrvObject
  uint32_t agentCursor;
  int32_t queryTimeout;   // statement option 0
  int64_t maxLength;      // option 3
  int64_t maxRows;        // option 1
  int32_t bindType;       // option 5 (row bind type; 0 column-wise)
  int32_t noScan;         // option 2
  int32_t asyncEnable;    // option 4
  uint16_t flags;         // STMTF_*
  int32_t isSelect;
  RunTran tranOnRun;      // what the statement prepared does to the transaction when it runs
  int32_t paramDescsRead;
  uint16_t paramCount;
  ColDesc *paramDescs;
  uint16_t resultCount;
  ColDesc *resultDescs;
  Dataset fetched;        // the current block of fetched rows
  uint16_t rowsPerBlock;
  uint16_t rowsInBlock;
  BoundCol *boundCols;    // in the order of first binding
  ParamBinding *params;   // indexed by parameter number - 1
  uint16_t paramCapacity;
  ParamInfo *paramShadow; // one per parameter entry

  // Data at execution.
  std::atomic<uint16_t> daeState;  // 0 none (StmtDaeStore)
  uint16_t daeScanIndex, daeCurIndex;
  int32_t daeScanRow, daeCurRow;
  int32_t daeAgentIndex, daeAgentRow;
  int16_t *setPosStatus;  // agent SetPos path, kept between calls
  int32_t setPosStatusCount;  // the entries of setPosStatus the layer wrote
  uint16_t *setPosColumns;  // the statement's own copy of the column list
  uint16_t setPosColumnCount;
  int16_t bulkOp;         // saved bulk operation
  int32_t *bulkBookmarks;
  uint16_t *bulkColumns;
  uint16_t bulkColumnCount;
  Dataset *paramData;     // built at execution, handed to the agent
  uint16_t daeCounters[3];  // pieces of the cell; a held digit, surrogate or flag; a held byte
  // The rows a SetPos or bulk dialogue scans end here: its own count, so
  // that the paramset size of the statement's parameter arrays stays.
  int32_t daeRowEnd;
  // The dialogue in progress collects its pieces here (the generic path)
  // rather than in the agent: fixed when it starts, so that a connection
  // switching paths meanwhile does not strand it.
  uint8_t daeLocal;
  char *daeText;          // date/time text of the current cell, converted once whole
  int64_t daeTextLen;
  uint64_t paramsetSize;  // 1 when made
  uint64_t *rowsProcessed;
  GetDataContinuation getData;
  // SQLGetData's quick readings of the fetch block in hand: the road of
  // each of its first columns (getdata.cpp's ColumnRoadIndex of its copy,
  // quickCopies below), settled for the block `quickBlock` names (and
  // chosen again for a column read as another C type). blockSeq counts the
  // times `fetched` was refilled or let go (StmtBlockRenewed), so roads
  // settled for an earlier block are never taken for a later one.
  uint64_t blockSeq;
  uint64_t quickBlock;
  uint8_t quickRoads[kStmtQuickColumns];
  // Nonzero once a call has found, for the row in hand, what SQLGetData's
  // quick readings need before they look at a column: the statement holds
  // a result (STMT_PREPARED), the forward road handed out a row of
  // `fetched` (rowsInBlock != 0, no cursor rowset) and quickRoads are
  // settled for that block. What changes one of these clears it:
  // StmtBlockRenewed (each refill or letting go of the block: every close,
  // cancel, new result, rowset fetch or bulk operation passes through it
  // before a cursor rowset is set, and rowsInBlock returns to 0 only beside
  // it or a state change) and StmtStateStore (every change of state).
  uint8_t quickRow;
  // quickRoads and quickCopies from this index on hold the copy of none
  // (zero bytes): what a settling clears past a result's columns.
  uint8_t quickKept;
  uint16_t inCount, outCount, inOutCount;
  int32_t hasUnknownParam;  // a "*U" parameter
  int32_t classU;

  ScsCursor cursor;       // cursor options, position and rowsets
  Desc *implicitArd;
  Desc *implicitApd;
  Desc *ard;              // current application descriptors
  Desc *apd;
  Desc *ird;
  Desc *ipd;
  int64_t rowNumber;      // SQL_ROW_NUMBER, forward-only row counter
  HashTable *colAttrs;    // ColAttr records by key, null when none
  uint64_t *rowsFetched;  // SQL_ATTR_ROWS_FETCHED_PTR target
  void *fetchBookmark;    // SQL_ATTR_FETCH_BOOKMARK_PTR
  ParamPlanMemo *planMemo;  // owned: the last execute's parameter plans (execute.cpp)
  // The error of a call the busy rule refused (another object's call held
  // the connection), posted here atomically: a statement call may be taking
  // the slot for this statement at that moment without the handle-table
  // lock, so the refusing thread must not write `pending`. The next call
  // that holds the slot for the statement makes it its pending error.
  std::atomic<int32_t> refused;
  // The columns (bit n-1 of column n, the first 256) SQLGetData has read as
  // SQL_C_CHAR, and as any other C type, on this handle (kept across its
  // statements: applications run the same text again): the forward fetch
  // asks for narrow text cells where only SQL_C_CHAR was read. It chooses
  // the cells' form only; every reading gives the same from either form.
  uint64_t readChar[4];
  uint64_t readOther[4];
  // A narrow text cell of a column described as UTF-16, read as
  // SQL_C_BINARY: its UTF-16 bytes, which the reading and its continuation
  // hand out (the statement's, grown as needed, freed with it).
  unsigned char *wideCell;
  uint32_t wideCellCap;
  // The copy of each column quickRoads holds a road for, and the C type it
  // was chosen for: last, as a call reads quickRoads and seldom these, and
  // the fields the per-cell calls read keep their places and cache lines.
  ColumnCopy quickCopies[kStmtQuickColumns];
};

static_assert(kZeroValidRecord<Conn>, "a field of the connection record is not valid as zero bytes");
static_assert(kZeroValidRecord<Stmt>, "a field of the statement record is not valid as zero bytes");

// Every refill of a statement's fetch block, and every letting go of it,
// passes here first: what was settled for the rows in hand is settled again.
inline void StmtBlockRenewed(Stmt *s) {
  ++s->blockSeq;
  s->quickRow = 0;
}

// SQLCancel reads a statement's state and ends its data-at-execution
// sequence from another thread while a call runs on the statement, without
// the connection's call lock: every write of these two fields, and every
// read of daeState, goes through these.
inline int32_t StmtStateLoad(const Stmt *s) { return s->state.load(std::memory_order_acquire); }
inline void StmtStateStore(Stmt *s, int32_t v) {
  s->quickRow = 0;
  s->state.store(v, std::memory_order_release);
}
inline uint16_t StmtDaeLoad(const Stmt *s) { return s->daeState.load(std::memory_order_acquire); }
inline void StmtDaeStore(Stmt *s, uint16_t v) { s->daeState.store(v, std::memory_order_release); }

// ---------------------------------------------------------------------------
// Descriptor

enum : int16_t {
  DESC_EXPLICIT_KIND = 0,  // application descriptor of any use
  DESC_IRD = 1,
  DESC_ARD = 2,
  DESC_IPD = 3,
  DESC_APD = 4,
};
enum : int16_t { DESC_ALLOC_AUTO = 1, DESC_ALLOC_USER = 2 };

struct DescRecord {
  int16_t conciseType;
  void *dataPtr;
  int16_t datetimeIntervalCode;
  int32_t datetimeIntervalPrecision;
  int64_t *indicatorPtr;
  int64_t length;
  char *name;                 // owned
  int32_t numPrecRadix;
  int64_t octetLength;
  int64_t *octetLengthPtr;
  int16_t parameterType;
  int16_t precision;
  int16_t scale;
  int16_t type;
  int16_t unnamed;
  int16_t fixedPrecScale;
  int16_t isUnsigned;
  int16_t nullable;
};

struct DescRec {
  DescRec *next;
  DescRecord rec;
};

struct Desc {
  int32_t magic;       // MAGIC_DESC
  DiagMsg *messages;
  int32_t pending;     // SqlStateTable row to report, 0 none
  uint32_t handle;     // own handle value (tag 4)
  Conn *conn;          // owner of an explicit descriptor
  Stmt *stmt;          // owner of an implicit descriptor
  int16_t kind;        // DESC_EXPLICIT_KIND, DESC_IRD .. DESC_APD
  int16_t alloc;       // DESC_ALLOC_AUTO, DESC_ALLOC_USER
  uint64_t arraySize;  // 1 when made
  uint16_t *arrayStatus;
  int64_t *bindOffset;
  int32_t bindType;
  uint16_t count;      // records after record 0
  uint64_t *rowsProcessed;
  DescRec *records;    // record 0 (the bookmark record) first
};

// The connection whose call lock covers a descriptor: its owner, or for an
// implicit descriptor its statement's connection.
inline Conn *DescConn(const Desc *d) { return d->stmt ? d->stmt->conn.load(std::memory_order_relaxed) : d->conn; }

// ---------------------------------------------------------------------------
// Memory of statements and connections
//
// A statement call finds its statement and takes its connection's busy slot
// without the handle-table lock, so a handle freed on another thread at the
// same moment may still lead it to the statement's memory and from there to
// a connection's. That memory is therefore never given back to the system:
// a freed statement or connection is kept for the next one made, and reads
// as a dead or different object, which the checks made once the busy slot
// is held reject. The fields read without the busy slot or the handle-table
// lock (a statement's magic word, handle value and connection, a
// connection's busy slot) are atomic members, so they are only ever written
// atomically, also when the memory is cleared for reuse.

// Zero-filled memory for one object; null when out of memory.
Stmt *StmtMemTake();
Conn *ConnMemTake();
// Keeps the memory of an object that is destroyed (or was never published).
void StmtMemGive(Stmt *stmt);
void ConnMemGive(Conn *conn);
// Gives the kept memory back to the system: only once no call can run, at
// the layer's end.
void HandleMemTrim();

// The fields read before the busy slot is held, read and written whole.
inline int32_t StmtMagicLoad(const Stmt *s) { return s->magic.load(std::memory_order_relaxed); }
inline void StmtMagicStore(Stmt *s, int32_t magic) { s->magic.store(magic, std::memory_order_relaxed); }
// The handle value, written once the statement is in the handle table (and
// cleared with the memory): a statement call that took the busy slot checks
// with it that its handle still names this statement.
inline uint32_t StmtHandleLoad(const Stmt *s) { return s->handle.load(std::memory_order_relaxed); }
inline void StmtHandleStore(Stmt *s, uint32_t handle) { s->handle.store(handle, std::memory_order_relaxed); }
inline Conn *StmtConnLoad(const Stmt *s) { return s->conn.load(std::memory_order_relaxed); }
inline void StmtConnStore(Stmt *s, Conn *conn) { s->conn.store(conn, std::memory_order_relaxed); }
// The ODBC version the application's environment declared (3 when the
// statement has no connection yet).
inline int StmtOdbcVersion(const Stmt *s) {
  const Conn *c = StmtConnLoad(s);
  return c && c->env ? c->env->odbcVersion : 3;
}
inline void ConnRefusedStore(Conn *c, int32_t code) { c->refused.store(code, std::memory_order_relaxed); }
inline int32_t StmtRefusedLoad(const Stmt *s) { return s->refused.load(std::memory_order_relaxed); }
inline void StmtRefusedStore(Stmt *s, int32_t code) { s->refused.store(code, std::memory_order_relaxed); }
// A refusal taken whole: one posted meanwhile is taken with it, never
// cleared unseen.
inline int32_t ConnRefusedTake(Conn *c) { return c->refused.exchange(0, std::memory_order_relaxed); }
inline int32_t StmtRefusedTake(Stmt *s) { return s->refused.exchange(0, std::memory_order_relaxed); }
