#pragma once
// Dataset: the one container in which every layer passes rows (fetched
// results, parameter rows, keysets, rowsets, static result sets), and
// ColDesc, the description of a result column or parameter from which result
// Datasets are laid out.
//
// A Dataset is column-major: each column is an array of fixed-size elements
// of one ValueType plus a parallel array of 16-bit indicators. Row r of a
// column starts at values + r * size.
//
// Ownership:
// - The Dataset record belongs to its holder; the operations here manage the
//   column array and the storage it points to.
// - A borrowed column's values are someone else's bytes (see "Borrowed
//   values"): the operations read them and never free or write them.
// - Every storage block (column array, values, indicators) and every long
//   value buffer is a malloc/calloc block released with free().
// - A long value (types 15, 16, 26) owns its buffer; the column owns the
//   element. No operation ever leaves one buffer reachable from two cells:
//   it copies the buffer or moves it and clears the source pointer. Freeing
//   a column frees every non-NULL buffer of its first capacity rows, whatever
//   the indicator says (a NULL row may own a buffer).
//
// Invariants after every operation (DatasetCheck tests them):
// - slots is the length of the column array (NULL when slots is 0);
// - 0 <= rows <= capacity and columns <= slots;
// - every column in use has storage for at least capacity rows (both
//   pointers set when capacity > 0; values and indicators set or NULL
//   together);
// - slots beyond the columns in use have no storage.
//
// Results are SqlStateTable rows: 0 success, E_S1000 (15) for a NULL
// argument, an index out of range or a layout that does not fit, E_S1001
// (16) when memory runs out. Row indexes are 0-based unsigned 32-bit, column
// indexes 0-based unsigned 16-bit.
#include <cstddef>
#include <cstdint>
#include <utility>

#include "odbc/valuetype.h"
#include "util/zerovalid.h"

// Indicator values. Only kIndNull is given a meaning by the container; the
// others are conventions of the layers that fill it.
constexpr int16_t kIndNull = -1;      // NULL value
constexpr int16_t kIndDataAtExec = -2;  // parameter value sent later in pieces
constexpr int16_t kIndDeferred = -3;  // long value left with the agent, read in pieces
constexpr int16_t kIndCut = 1;        // value the database cut on its way (ORA-01406)
// Values and row marks of positioned and bulk operations:
constexpr int16_t kIndRowIgnored = -4;     // the row is not acted on
constexpr int16_t kIndColumnIgnored = -6;  // this column of this row is left as it is

struct DatasetCol {
  int32_t type;          // ValueType of every value in the column
  uint32_t size;         // element size in bytes
  int16_t *indicators;   // one per row of the capacity; -1 = NULL
  unsigned char *values; // capacity * size + 1 bytes, zero-filled when allocated
  // values are not the column's own (see "Borrowed values" below): never
  // freed, never written.
  bool borrowed;
};

struct Dataset {
  uint16_t slots;     // number of DatasetCol records in cols
  int32_t capacity;   // rows for which every column in use has storage
  uint16_t columns;   // columns in use, at most slots
  int32_t rows;       // rows filled, at most capacity
  DatasetCol *cols;   // slots records, zero-filled when allocated
};

// ColDesc flags: nullability in bits 0-3 (SQL_NO_NULLS 0, SQL_NULLABLE 1),
// updatability plus one in bits 4-7 (1 read-only, 2 writable, 3 unknown; 0 =
// not given, read as unknown).
constexpr uint32_t kColDescNullableMask = 0x0Fu;
constexpr uint32_t kColDescUpdatableShift = 4;
constexpr uint32_t kColDescUpdatableMask = 0xF0u;

struct ColDesc {
  char name[41];        // column name cut to 40 bytes, NUL-terminated
  char *catalog;        // owned strings or NULL
  char *schema;
  char *table;
  char *fullName;       // the column name uncut
  int16_t oraType;      // Oracle data type code
  int32_t sqlType;      // ODBC SQL data type
  uint32_t flags;       // see kColDesc* above
  uint32_t columnSize;  // ODBC column size
  int16_t decimalDigits;
  int32_t displaySize;
  int32_t valueType;    // ValueType of the column's values in a Dataset
  uint32_t octetLength; // declared size from which the element size is computed
  uint32_t textOctets;  // text sized in characters: the bytes of its largest value
                        // in the C encoding handed out (SQL_DESC_OCTET_LENGTH);
                        // 0 when the column size gives them
};

// ---- Layout and storage ---------------------------------------------------

// Element size in bytes of a value type for a declared size n. 0 when the
// size cannot be represented in 32 bits.
uint32_t DatasetElemSize(int32_t type, uint32_t n);

// The smallest element size that holds one value of the type (its fixed
// width, or its length prefix / terminator). Columns smaller than this, and
// wide columns (24, 25, 27) of an odd size, are refused with E_S1000, so that
// no read or write leaves the element.
uint32_t DatasetMinElemSize(int32_t type);

// slots zeroed column records, all counts 0. Does not free earlier contents.
int DatasetInit(Dataset *ds, uint16_t slots);

// Storage for n rows in every column in use; capacity = n. All or nothing:
// on failure the Dataset is unchanged. Storage the columns held before is
// freed once the new storage is in place.
int DatasetAllocRows(Dataset *ds, int32_t n);

// values = n * size + 1 zeroed bytes, indicators = n entries of -1; n = 0
// leaves both NULL. Does not free earlier storage. On failure neither
// pointer changes.
int DatasetColAlloc(DatasetCol *col, int32_t n);

// Frees the long buffers of the first n rows (long types), then both arrays.
void DatasetColFree(DatasetCol *col, int32_t n);

// Frees every slot's storage and the column array; all counts become 0.
void DatasetFree(Dataset *ds);

// Frees a Dataset taken from the heap (malloc) and its cells; none is fine.
void DatasetDelete(Dataset *ds);

// ---- Heap Datasets and their owner -------------------------------------------

// DatasetPtr: the one owner of a heap Dataset record (malloc/calloc) and of
// the column list (malloc'd uint16_t, as the DrvOps slots take it) that goes
// with it. Move-only, so that handing a Dataset on is a move: what the holder
// still owns when it goes is freed (DatasetDelete, free), once. release()
// and releaseCols() give them up only where ownership really passes, at a
// slot that keeps what it is handed.
class DatasetPtr {
 public:
  DatasetPtr() = default;
  explicit DatasetPtr(Dataset *ds, uint16_t *cols = nullptr) noexcept : ds_(ds), cols_(cols) {}
  DatasetPtr(DatasetPtr &&o) noexcept : ds_(o.release()), cols_(o.releaseCols()) {}
  DatasetPtr &operator=(DatasetPtr &&o) noexcept {
    if (this != &o) reset(o.release(), o.releaseCols());
    return *this;
  }
  DatasetPtr(const DatasetPtr &) = delete;
  DatasetPtr &operator=(const DatasetPtr &) = delete;
  ~DatasetPtr() { reset(); }

  // A new empty record (every count 0); an empty holder when memory runs out.
  static DatasetPtr New();

  Dataset *get() const { return ds_; }
  Dataset *operator->() const { return ds_; }
  explicit operator bool() const { return ds_ != nullptr; }
  uint16_t *cols() const { return cols_; }

  // Frees what is held and holds ds and cols instead.
  void reset(Dataset *ds = nullptr, uint16_t *cols = nullptr);
  // Frees the column list held and holds cols instead; the Dataset stays.
  void resetCols(uint16_t *cols = nullptr);
  // Where a function that hands a new column list out writes it: what was
  // held goes first, what is written is held.
  uint16_t **colsOut() {
    resetCols();
    return &cols_;
  }
  Dataset *release() {
    Dataset *d = ds_;
    ds_ = nullptr;
    return d;
  }
  uint16_t *releaseCols() {
    uint16_t *c = cols_;
    cols_ = nullptr;
    return c;
  }

 private:
  Dataset *ds_ = nullptr;
  uint16_t *cols_ = nullptr;
};
// Its empty state is two null pointers: records allocated zero-filled hold
// empty owners.
template <>
inline constexpr bool kZeroValid<DatasetPtr> = true;

// Lays ds out from count descriptions (type and octet length of each) with
// storage for capacity rows.
int DatasetFromColDescs(const ColDesc *descs, uint16_t count, int32_t capacity, Dataset *ds);

// Makes ds as DatasetFromColDescs would, keeping its storage when it already
// has that layout (and no long column, whose cells own buffers, nor a
// borrowed one): the rows
// go (every indicator NULL), the bytes of the cells stay until they are
// written again. A block fetched after a block of the same result then
// neither allocates nor clears its storage.
int DatasetRelayFromColDescs(const ColDesc *descs, uint16_t count, int32_t capacity, Dataset *ds);

// A heap Dataset its holder is done with, kept for the next
// DatasetTakeRecycled on the same thread (the one kept before goes), or
// freed when it has a long or a borrowed column. A parameter Dataset replaced at every
// execution is built again in the storage of the one before.
void DatasetRecycle(Dataset *ds);

// The Dataset of this thread's last DatasetRecycle, or NULL: its column
// records and their storage stay, without rows (capacity 0), for the
// caller to lay out and give rows with DatasetAllocRowsReusing.
Dataset *DatasetTakeRecycled();

// As DatasetAllocRows for a Dataset of capacity 0, but a column keeps the
// storage it has when that is large enough, cleared as new storage is. On
// failure the capacity stays 0.
int DatasetAllocRowsReusing(Dataset *ds, int32_t n);

// One cell of DatasetPutRow: a column's type and element size and the first
// n bytes of its value (n <= size; value NULL for a NULL row).
struct DatasetRowCell {
  int32_t type;
  uint32_t size;
  const void *value;
  uint32_t n;
};

// Lays out a Dataset that has `columns` column records and no rows
// (capacity 0, as DatasetTakeRecycled leaves it) as one row of those
// cells: each element holds its value's bytes, the rest of it cleared as
// new storage is. A column keeps its storage when that has room, so that
// row-by-row executes fill a recycled Dataset without clearing it or
// asking the allocator. Types with long buffers are refused. On failure
// (E_S1000 for a layout that does not fit, E_S1001) the Dataset has no
// rows, its columns' storage freed or kept as it was.
int DatasetPutRow(Dataset *ds, uint16_t columns, const DatasetRowCell *cells);

// ---- Borrowed values ----------------------------------------------------------
// A large value of a one-row Dataset may stay where its owner keeps it (an
// application's parameter buffer, for the one execution it is bound for)
// instead of being copied into the column. The column is marked borrowed
// and its values point at those bytes, exactly size of them (no byte after
// them is read). Every operation honours the mark:
// - freeing (DatasetColFree, DatasetFree, DatasetDelete, re-laying storage)
//   leaves the bytes, and DatasetRecycle does not keep such a Dataset;
// - widening and narrowing lay the column out in storage of its own;
// - operations that would write into the column's elements in place
//   (DatasetTruncate, DatasetRowInsert, DatasetRowCopy into it,
//   DatasetAppend to it) first make it own a copy (DatasetColOwn);
// - copies (DatasetClone, DatasetColCopy, DatasetRowCopy from it) own theirs.
// Code outside these operations that writes into a column's elements calls
// DatasetColOwn first. A long column (15, 16, 26) never borrows.

// Column col of a Dataset of one row (capacity 1, rows 1) holds, as its
// present value, the size bytes at bytes as a value of type (not a long
// type; a wide type's size is even), without copying them. The storage
// the column had goes. E_S1000 when the Dataset, the column or the layout
// does not qualify; nothing changes then.
int DatasetColLend(Dataset *ds, uint16_t col, int32_t type, const void *bytes, uint32_t size);

// Whether any column in use is borrowed.
bool DatasetHasLoans(const Dataset *ds);

// Gives every loan back: each borrowed column becomes an empty column of
// its type whose rows are NULL, holding no byte of the lender's. Allocates
// nothing, so it cannot fail; the Dataset stays valid for every operation.
void DatasetEndLoans(Dataset *ds);

// A borrowed column gets storage of its own holding a copy of its values
// (a column that is not borrowed is left as it is). E_S1001 when memory
// runs out, the column unchanged.
int DatasetColOwn(Dataset *ds, uint16_t col);

// true when the invariants above hold (used by asserts and tests).
bool DatasetCheck(const Dataset *ds);

// ---- ColDesc arrays --------------------------------------------------------

// n zero-filled records (one when n is 0); NULL when out of memory.
ColDesc *ColDescAlloc(uint32_t n);
// Frees the four owned strings of each of the n records, then the array.
void ColDescFree(ColDesc *descs, uint32_t n);

// ---- Values ----------------------------------------------------------------

int DatasetColInfo(const Dataset *ds, uint16_t col, int32_t *type, uint32_t *size);

// The bytes of one value: copies at most *len bytes into buf and sets *len
// to the number copied; a NULL value gives *len = 0; *len = 0 on entry does
// nothing. Nothing is terminated. Character types give the text without its
// length prefix or terminator, long types their buffer's bytes.
int DatasetValueGet(const Dataset *ds, uint32_t row, uint16_t col, void *buf, uint32_t *len);

// Where the defined bytes of one stored value are (the bytes DatasetValueGet
// copies), without copying. A NULL value gives *len = 0. Index checks as for
// DatasetValueGet.
int DatasetValueRef(const Dataset *ds, uint32_t row, uint16_t col, const void **data, uint32_t *len);

// Re-lays one column so that it holds values of `size` (bytes; units for the
// wide types). Fixed character, binary and wide types become their 4-byte
// length-prefixed twins (20, 23, 27); with countText set, the new length of a
// fixed character value stops at its first NUL. Long types grow their
// buffers. On failure the column is unchanged (long types: rows grown before
// keep their bigger buffers).
int DatasetColWiden(Dataset *ds, uint16_t col, uint32_t size, int countText);

// Converts every wide column (24, 25, 26, 27) to narrow UTF-8 text (17, 17,
// 15, 20), with the converters of util/utf.h (a surrogate pair becomes one
// 4-byte sequence). A value whose UTF-8 form does not fit its element makes the
// column's elements wider; a long value gets a bigger buffer and its length
// counts bytes. Nothing is cut. Columns finished before a failure stay
// converted; the failing column is unchanged.
int DatasetToNarrow(Dataset *ds);

// Cuts every character and binary value to at most n bytes (units for the
// wide types), widening fixed-width columns first. Narrow character values
// are cut at a UTF-8 character boundary.
int DatasetTruncate(Dataset *ds, uint32_t n);

// ---- Row and column operations ---------------------------------------------

// Inserts an all-NULL row at position a (a <= rows), moving later rows down;
// needs rows < capacity.
int DatasetRowInsert(Dataset *ds, uint32_t a);

// *equal = 1 when every pair of values of left row a and right row b is
// equal: both NULL, or both present with the same defined bytes (those of
// DatasetValueRef). A NULL never equals a present value.
int DatasetRowCompare(const Dataset *left, uint32_t a, const Dataset *right, uint32_t b, int *equal);

// Copies source row b into destination row a; a = destination rows appends
// (a < capacity). Long buffers are deep-copied, or moved with move set (the
// source pointer is cleared). The layout is checked for all columns first.
int DatasetRowCopy(Dataset *dst, Dataset *src, uint32_t a, uint32_t b, int move);

// Deep copy in a new heap record, which *out holds (what it held goes);
// on failure *out is left as it was.
int DatasetClone(DatasetPtr *out, const Dataset *src);

// ds (emptied first; src itself keeps its layout) gets src's layout and
// storage for capacity rows, no rows.
int DatasetLayoutAs(Dataset *ds, const Dataset *src, int32_t capacity);
// DatasetLayoutAs on the Dataset *pds holds, or on a new one when it holds
// none (held only once it is laid out).
int DatasetCloneLayout(DatasetPtr *pds, const Dataset *src, int32_t capacity);

// Appends every src row to dst (same layout), moving src's long buffers
// (their pointers in src are cleared). All or nothing on failure.
int DatasetAppend(Dataset *dst, Dataset *src);

// Puts other's columns in front of ds's own, moving their storage. other
// must have the same rows and at least ds's capacity; it is left with no
// columns in use, rows and capacity 0 (the caller still frees it).
int DatasetJoinCols(Dataset *ds, Dataset *other);

// Replaces the Dataset *pds holds by a new one holding its rows in reverse
// order (long values deep-copied); the old one goes. On failure *pds keeps
// the old one.
int DatasetReverse(DatasetPtr *pds);

int DatasetColDelete(Dataset *ds, uint16_t c);

// Inserts an all-NULL column of the type and element size at position c
// (c <= columns), with storage for the capacity.
int DatasetColInsert(Dataset *ds, uint16_t c, int32_t type, uint32_t size);

// Deep copy of source column cs into destination column cd (same type and
// element size). A destination without rows takes the source's row count;
// when that needs a larger capacity, its other columns in use get all-NULL
// storage for it, so that a Dataset can be filled column by column. The
// capacity never shrinks below storage the columns already have.
int DatasetColCopy(Dataset *dst, const Dataset *src, uint16_t cd, uint16_t cs);
