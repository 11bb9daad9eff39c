#pragma once
// What the files of the cursor layer share among themselves (installation,
// preparation, fetch): the layer's record of each lower cursor, the object
// it calls down through, and the few steps more than one of them takes.
// Nothing here is for the rest of the driver; sc_install.h is the layer's face.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "odbc/dataset.h"
#include "odbc/drvops.h"
#include "scrs/ksfetch.h"
#include "scrs/sc_s.h"
#include "scrs/staticset.h"

namespace scs_layer {

extern DrvObject g_lower;  // the object below, as it stood at the first installation

// What the layer keeps of one lower cursor: the kind of its statement and
// the static snapshot of its result. Kept by handle, so that the layer serves
// every agent below it alike.
// The layer instance of the cursor state (scs) lives here too, not in the
// agent's record: the layer outlives no agent record that way, and serves
// an agent without such records alike. The agent's record is read for the
// statement options it keeps and told when column information is ready.
enum StmtKind : uint8_t { KIND_NONE, KIND_SELECT, KIND_CALL, KIND_OTHER };
struct LayerCursor {
  StmtKind kind = KIND_NONE;
  bool cached = false;    // the static set holds the whole result
  int32_t rowCount = -1;  // rows of the cached result
  bool forcedStatic = false;  // a catalog result on a keyset-driven or dynamic cursor
  bool paramsSent = false;    // the caller sent parameter values since the last close
  bool awaitingValues = false;  // the execute waits for values sent at execution (SQLParamData)
  // The application's query locks the rows it reads (FOR UPDATE): with
  // autocommit on, its cursor's end is its transaction's end.
  bool locksRows = false;
  // Key columns that end every row of the static set: a static cursor
  // that changes rows reads each row with its key (0: none).
  uint16_t staticKeys = 0;
  // ss and fetch hold nothing since the last Uncache: every execute
  // uncaches, and only the layer's static and by-key fetches fill them.
  bool idle = false;
  StaticSet *ss = nullptr;
  ScsCursor *scs = nullptr;   // the layer instance of the cursor state
  // Records of the layer's own statements, for the application: text and native code.
  struct AuxError {
    std::string text;
    int32_t native;
  };
  std::vector<AuxError> auxErrors;
  KsFetchState fetch;  // keys held and statements prepared by keyset-driven, mixed and dynamic fetches
  // The bookmarks of the rows of the cursor's last insert (0: none), for
  // the front end to hand to the application.
  std::vector<int32_t> addedMarks;
  // Rows this cursor changed in the open transaction, each with its status
  // before the first change and, under values concurrency, its compared
  // values then: a rollback puts them back, a commit keeps the changes.
  // A static or keyset-driven cursor's rows go by their row of the keyset;
  // a mixed or dynamic cursor's by their key's values (KeyText), by which a
  // rollback finds each among the keys held then, whatever blocks were
  // fetched since. Looked up, never searched: a transaction may change
  // many rows.
  struct OwnChange {
    int16_t before;
    DatasetPtr values;  // one row, or none
  };
  struct OwnChanges {
    std::unordered_map<int64_t, OwnChange> byRow;
    std::unordered_map<std::string, OwnChange> byKey;
    bool empty() const { return byRow.empty() && byKey.empty(); }
    void clear() {
      byRow.clear();
      byKey.clear();
    }
  } ownChanges;
};

// The statement options the layer acts on, as the cursor holds them: read
// straight from the agent's record when it keeps one (no call per fetch),
// else asked of the cursor.
struct Options {
  int32_t type, concurrency, rowsetSize, retrieve, keysetSize, p1050, p1052, p1054;
};

// Analysis kinds of SCR_AnalyseSQL.
constexpr int32_t kKindSelect = 74;
constexpr int32_t kKindCall = 61;
constexpr int32_t kKindOther = 0;
constexpr int32_t kKindPosDelete = 18;
constexpr int32_t kKindPosUpdate = 96;

// The agent's own record of a cursor, when the agent keeps one.
ScsCursor *AgentRecord(DrvHandle cursor);
// The cursor's record, made on first use; none when memory runs out.
LayerCursor *CursorState(DrvHandle cursor);
// The cursor's record; none before its first use.
LayerCursor *FindCursorState(DrvHandle cursor);
// Drops the cached result: the next result is read again.
void Uncache(LayerCursor *lc);
// A new statement of the kind on the cursor.
void NewStatement(LayerCursor *lc, StmtKind kind);
Options OptionsOf(DrvHandle cursor);
// The cursor type alone.
int32_t CursorTypeOf(DrvHandle cursor);
// The cursor type the layer serves the cursor's result with.
int32_t EffectiveType(DrvHandle cursor, int32_t type);

// Preparation.
void MarkColumnInfo(DrvHandle cursor, bool on);
bool StaticLocked(const ScsCursor *cur);
// Prepares a scrollable cursor closed since its preparation again.
int32_t PrepareAgainAfterClose(DrvHandle cursor, LayerCursor *lc, bool valuesGiven);

// The static set.
// Moves the last n columns of rows into keys.
int32_t SplitKeys(Dataset *rows, uint16_t n, Dataset *keys);
// Reads the whole result into the static set, once per result.
int32_t CacheResult(DrvHandle cursor, LayerCursor *lc);
// A static cursor that changes rows by key reads its result, with its keys, at execute.
int32_t ReadStaticWithKeys(DrvHandle cursor, LayerCursor *lc);

}  // namespace scs_layer
