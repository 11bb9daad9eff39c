#pragma once
// GetColumn: the one road by which a Dataset cell reaches an application
// buffer (bound columns of fetched rows, SQLGetData, output parameters), and
// SQLGetData with its continuation, so that a value that does not fit comes
// back in parts over repeated calls.
//
// Results are SQLRETURNs; SQLSTATEs are left as the statement's pending code
// (SqlStateTable rows).
#include <sql.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "odbc/objects.h"

struct Dataset;

// Converts the cell at (row, binding's column) of ds into the binding's
// buffer. row is 0-based in ds. Column 0 is the bookmark column. A caller
// that converts an output parameter stores E_IM906 (80) in the statement's
// pending code just before the call (parameter mode). A binding with
// SQL_C_DEFAULT and buffer length 0 gets the resolved C type's size as its
// buffer length. A piece of a long value that came with the database's
// warning makes a success SQL_SUCCESS_WITH_INFO, with the warning's records.
SQLRETURN GetColumn(Stmt *stmt, uint32_t row, ColumnBinding *binding, const Dataset *ds);

// What GetColumn does with a bound column's cells, chosen once for the
// rows of a rowset (ChooseCopy: ColumnCopy, odbc/objects.h): text that the
// cell holds whole, read in its own encoding (narrow text as SQL_C_CHAR,
// UTF-16 as SQL_C_WCHAR), is copied straight out when it fits the buffer,
// UTF-16 that is plain ASCII read as SQL_C_CHAR is packed a byte a unit,
// and a number (its exact text read as an integer or a double, a whole
// number kept binary in the readings that need no text) goes straight to
// its reading; anything else goes through GetColumn.
ColumnCopy GetColumnCopy(Stmt *stmt, const ColumnBinding *binding, const Dataset *ds);
// GetColumn of one cell by the column's copy, with the same result, buffer
// contents, lengths and continuation.
SQLRETURN GetColumnCopied(Stmt *stmt, uint32_t row, ColumnBinding *binding, const Dataset *ds, ColumnCopy copy);
// GetColumnCopied's function for the copy's kind, for a caller that copies
// many cells of one column: the same result without the kind's switch.
using ColumnCopier = SQLRETURN (*)(Stmt *stmt, uint32_t row, ColumnBinding *binding, const Dataset *ds,
                                   ColumnCopy copy);
ColumnCopier GetColumnCopier(ColumnCopy copy);

#ifdef KVD_CHECK_ROADS
// Builds that check themselves (KVD_CHECK_ROADS, the sanitizer builds): a
// cell a quick copier took (cellcopy.h) is read again by GetColumn, from the
// state the copier started from, into scratch laid out as the application's
// buffers (a length inside the buffer stays inside it); the process stops,
// saying what differs, when the bytes, the lengths, the result or the
// pending code do, and for a reader that keeps a continuation, where it
// leaves the cell. The statement then goes on from the copier's state.
enum RoadKind : uint8_t {
  ROAD_FILL,     // the rowset fill: no continuation kept
  ROAD_COPY,     // CopyCell, in its caller's reading
  ROAD_GETDATA,  // SQLGetData's own road: GetColumn read as SQLGetData's
};
class RoadCheck {
 public:
  RoadCheck(Stmt *stmt, uint32_t row, const ColumnBinding &binding, const Dataset *ds, RoadKind road);
  ~RoadCheck();
  RoadCheck(const RoadCheck &) = delete;
  RoadCheck &operator=(const RoadCheck &) = delete;
  void Check(int rc);

 private:
  Stmt *stmt_;
  uint32_t row_;
  ColumnBinding b_;
  const Dataset *ds_;
  RoadKind road_;
  unsigned char *lo_ = nullptr;  // the application's bytes copied: [lo_, lo_ + bytes_)
  size_t bytes_ = 0;
  unsigned char *before_ = nullptr;
  int64_t length_ = 0, indicator_ = 0;
  int pending_;
  uint16_t flags_;
  GetDataContinuation g_;
};
#endif

// The C type GetColumn would convert a column into for a binding's C type
// (SQL_C_DEFAULT and SQL_ARD_TYPE resolved from the column's description and
// the ARD; BINARY on a BIGINT column is SBIGINT); the binding's own type
// when it cannot be resolved. For the strides of bound arrays.
int16_t GetColumnCType(Stmt *stmt, uint16_t column, int16_t cType);

// The next piece of the deferred long value of the continuation's cell, of
// at most maxLen units (bytes, or UTF-16 units for wide values), into the
// continuation. Bytes of the previous piece that the application's buffer
// could not take yet come first. 0 (a piece, or with maxLen 0 only the
// total), 82 (nothing more) or the agent's code (its messages collected).
int GetColumnPiece(Stmt *stmt, uint32_t maxLen, int16_t cType);
// Frees a piece buffer the continuation owns; the value pointer becomes null.
void FreeColumnPiece(GetDataContinuation *g);
// Zeroes the application buffer of a NULL value (the C type's size, or the
// buffer length for variable-length types).
void ClearTarget(const ColumnBinding *binding, int16_t cType);

// SQLGetData on the current row: of the cursor's rowset when there is one,
// else the row last handed out of the fetch block.
SQLRETURN GetDataCol(Stmt *stmt, uint16_t column, int16_t cType, void *data, int64_t bufferLength,
                     int64_t *strLenOrInd);
// The same for a caller that has just found no trace on (the entry point's
// typed road): a trace turned on meanwhile starts with the next call. The
// caller has cleared the call's diagnostics (nothing is pending). The
// column and the C type come widened to 32 bits, as the entry point has
// them: they are not widened again.
SQLRETURN GetDataColUntraced(Stmt *stmt, uint32_t column, int32_t cType, void *data, int64_t bufferLength,
                             int64_t *strLenOrInd);
