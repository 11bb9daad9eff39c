// Dataset container: layout, storage, ColDesc arrays and the value-level
// operations (read, widen, narrow, truncate).
#include "odbc/dataset.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <climits>
#include <cstring>
#include <malloc.h>

#include "odbc/dsimpl.h"
#include "odbc/sqlstate.h"
#include "util/bytecopy.h"
#include "util/utf.h"

#ifdef KVD_DATASET_FAULT_INJECTION
long g_dsAllocFailAt = -1;
#endif

namespace {

constexpr uint64_t Up2(uint64_t x) { return (x + 1) & ~uint64_t(1); }
constexpr uint64_t Up4(uint64_t x) { return (x + 3) & ~uint64_t(3); }

constexpr uint64_t ElemSize64(int32_t type, uint64_t n) {
  switch (type) {
    case VT_NONE: return 1;
    case VT_CHAR: return n;
    case VT_BIT: case VT_STINYINT: case VT_UTINYINT: return 1;
    case VT_SSHORT: case VT_USHORT: return 2;
    case VT_SLONG: case VT_ULONG: case VT_FLOAT: return 4;
    case VT_DOUBLE: case VT_SBIGINT: return 8;
    case VT_DATE: case VT_TIME: return 6;
    case VT_TIMESTAMP: return 16;
    case VT_BINARY: return n;
    case VT_LONGCHAR: case VT_LONGBINARY: case VT_LONGWCHAR: return sizeof(LongValue);
    case VT_STRING: case VT_VARCHAR1: case VT_VARBIN1: return n + 1;
    case VT_VARCHAR2: case VT_VARBIN2: case VT_SCALED: return Up2(n + 2);
    case VT_VARCHAR4: case VT_VARBIN4: return Up4(n + 4);
    case VT_WCHAR: return 2 * n;
    case VT_WSTRING: return 2 * n + 2;
    case VT_WVARCHAR4: return Up4(2 * n + 4);
    default: return n;
  }
}

constexpr uint32_t MinElemSizeOf(int32_t type) {
  switch (type) {
    case VT_CHAR: case VT_BINARY: case VT_WCHAR: return 0;
    case VT_STRING: case VT_VARCHAR1: case VT_VARBIN1: return 1;
    case VT_VARCHAR2: case VT_VARBIN2: case VT_WSTRING: return 2;
    case VT_VARCHAR4: case VT_VARBIN4: case VT_WVARCHAR4: return 4;
    case VT_SCALED: return kScaledCellMin;
    case VT_NONE: case VT_BIT: case VT_STINYINT: case VT_SSHORT: case VT_SLONG: case VT_UTINYINT:
    case VT_USHORT: case VT_ULONG: case VT_FLOAT: case VT_DOUBLE: case VT_DATE: case VT_TIME:
    case VT_TIMESTAMP: case VT_LONGCHAR: case VT_LONGBINARY: case VT_LONGWCHAR: case VT_SBIGINT:
      return uint32_t(ElemSize64(type, 0));
    default: return 0;
  }
}

// Every read of a value checks its element against the type's minimum.
constexpr int32_t kValueTypes = VT_SCALED + 1;
constexpr auto kMinElemSizes = [] {
  std::array<uint32_t, kValueTypes> t{};
  for (int32_t v = 0; v < kValueTypes; ++v) t[size_t(v)] = MinElemSizeOf(v);
  return t;
}();

inline uint32_t MinElemSize(int32_t type) {
  return type >= 0 && type < kValueTypes ? kMinElemSizes[size_t(type)] : 0;
}

// Wide elements hold whole 16-bit units at even offsets (wide element sizes
// are even, storage comes from the allocator), so they are read in place.
inline const uint16_t *Units(const unsigned char *p) { return reinterpret_cast<const uint16_t *>(p); }

inline uint32_t UnitAt(const unsigned char *p, size_t i) { return DsGetLe16(p + 2 * i); }

// UTF-8 bytes of count units, converted as values are everywhere else
// (util/utf.h): a lone surrogate becomes U+FFFD, as the Unicode driver
// sends it, never bytes that are no UTF-8; at most 3 bytes per unit.
uint64_t Utf8Size(const unsigned char *units, uint32_t count) {
  return count ? utf16_value_bytes(units, count) : 0;
}

// Writes the UTF-8 form of count units to out (room for Utf8Size bytes);
// returns the bytes written.
uint32_t Utf8Encode(const unsigned char *units, uint32_t count, unsigned char *out) {
  if (!count) return 0;
  size_t consumed = 0;
  const size_t bytes = utf16_value_to_utf8(units, count, out, SIZE_MAX - 1, &consumed);
  assert(consumed == count);
  return uint32_t(bytes);
}

// Wide values this long are narrowed over their own units where they can
// be: no second copy of a large value. Shorter ones go through a buffer.
constexpr uint32_t kInPlaceUnits = 4096;

// Units converted to UTF-8 at a time in place.
constexpr uint32_t kWindow = 1024;

// Where the window starting at unit at ends: before a high surrogate whose
// partner is in the next window.
uint32_t WindowEnd(const unsigned char *units, uint32_t count, uint32_t at) {
  uint32_t end = count - at > kWindow ? at + kWindow : count;
  if (end < count && end > at + 1) {
    const uint32_t last = UnitAt(units, end - 1);
    if (last >= 0xD800 && last <= 0xDBFF) --end;
  }
  return end;
}

// Whether the UTF-8 form of count units can be written over them window by
// window: no window's form reaches units not yet read (ASCII and 2-byte
// characters never do; 3-byte characters may).
bool Utf8FitsInPlace(const unsigned char *units, uint32_t count) {
  uint64_t written = 0;
  for (uint32_t at = 0; at < count;) {
    const uint32_t end = WindowEnd(units, count, at);
    written += Utf8Size(units + 2 * size_t(at), end - at);
    if (written > 2 * uint64_t(end)) return false;
    at = end;
  }
  return true;
}

// Writes the UTF-8 form of count units over the units themselves, a window
// at a time through a small buffer. Returns the bytes written, or
// UINT32_MAX having changed nothing when it does not fit in place.
uint32_t Utf8EncodeInPlace(unsigned char *units, uint32_t count) {
  if (!Utf8FitsInPlace(units, count)) return UINT32_MAX;
  unsigned char window[3 * kWindow];
  uint32_t out = 0;
  for (uint32_t at = 0; at < count;) {
    const uint32_t end = WindowEnd(units, count, at);
    const uint32_t n = Utf8Encode(units + 2 * size_t(at), end - at, window);
    std::memcpy(units + out, window, n);
    out += n;
    at = end;
  }
  return out;
}

// Units before the first NUL unit among at most max units.
uint32_t UnitsBeforeNul(const unsigned char *p, uint32_t max) {
  uint32_t i = 0;
  while (i < max && UnitAt(p, i) != 0) ++i;
  return i;
}


// Narrow character types whose values are UTF-8 text.
inline bool IsNarrowText(int32_t t) {
  return t == VT_LONGCHAR || t == VT_STRING || t == VT_VARCHAR1 || t == VT_VARCHAR2 || t == VT_VARCHAR4;
}

// The largest k <= n that does not split a UTF-8 sequence of text (which has
// at least n + 1 readable bytes): backs off over continuation bytes.
inline uint32_t Utf8Boundary(const unsigned char *text, uint32_t n) {
  while (n > 0 && (text[n] & 0xC0) == 0x80) --n;
  return n;
}

}  // namespace

// ---- internal helpers shared with the row operations ------------------------

bool DsLayoutOk(int32_t type, uint32_t size) {
  if (size < MinElemSize(type)) return false;
  // Wide elements hold whole units.
  if ((type == VT_WCHAR || type == VT_WSTRING || type == VT_WVARCHAR4) && size % 2) return false;
  return true;
}

namespace {

// Every value read goes through here: inlined into its two callers.
[[gnu::always_inline]] inline void ValueSpan(const DatasetCol &col, uint32_t row, const unsigned char **data,
                                             uint32_t *len) {
  const uint32_t e = col.size;
  const unsigned char *elem = col.values + size_t(row) * e;
  *data = elem;
  *len = 0;
  if (!DsLayoutOk(col.type, e)) return;
  switch (col.type) {
    case VT_LONGCHAR:
    case VT_LONGBINARY:
    case VT_LONGWCHAR: {
      LongValue lv = DsLongGet(elem);
      if (!lv.buffer) return;
      size_t bytes = DsLongBytes(col.type, lv.length);
      *data = static_cast<const unsigned char *>(lv.buffer);
      *len = bytes > UINT32_MAX ? UINT32_MAX - 1 : uint32_t(bytes);
      return;
    }
    case VT_STRING:
      *len = uint32_t(strnlen(reinterpret_cast<const char *>(elem), e));
      return;
    case VT_VARCHAR1:
    case VT_VARBIN1:
      *data = elem + 1;
      *len = std::min<uint32_t>(elem[0], e - 1);
      return;
    case VT_SCALED:
      // A number kept binary is its whole element; one kept as text, that text.
      if (DsGetLe16(elem) == kScaledTag) {
        *len = e;
        return;
      }
      [[fallthrough]];
    case VT_VARCHAR2:
    case VT_VARBIN2:
      *data = elem + 2;
      *len = std::min<uint32_t>(DsGetLe16(elem), e - 2);
      return;
    case VT_VARCHAR4:
    case VT_VARBIN4:
      *data = elem + 4;
      *len = std::min<uint32_t>(DsGetLe32(elem), e - 4);
      return;
    case VT_WSTRING:
      *len = 2 * UnitsBeforeNul(elem, e / 2);
      return;
    case VT_WVARCHAR4:
      *data = elem + 4;
      *len = 2 * std::min<uint32_t>(DsGetLe32(elem), (e - 4) / 2);
      return;
    default:
      *len = e;
      return;
  }
}

}  // namespace

void DsValueSpan(const DatasetCol &col, uint32_t row, const unsigned char **data, uint32_t *len) {
  ValueSpan(col, row, data, len);
}

// ---- layout and storage ------------------------------------------------------

uint32_t DatasetElemSize(int32_t type, uint32_t n) {
  uint64_t size = ElemSize64(type, n);
  return size > UINT32_MAX ? 0 : uint32_t(size);
}

uint32_t DatasetMinElemSize(int32_t type) { return MinElemSize(type); }

int DatasetInit(Dataset *ds, uint16_t slots) {
  if (!ds) return E_S1000;
  DatasetCol *cols = nullptr;
  if (slots) {
    cols = static_cast<DatasetCol *>(DsCalloc(slots, sizeof(DatasetCol)));
    if (!cols) return E_S1001;
  }
  ds->slots = slots;
  ds->capacity = 0;
  ds->columns = 0;
  ds->rows = 0;
  ds->cols = cols;
  return 0;
}

int DatasetColAlloc(DatasetCol *col, int32_t n) {
  if (!col || n < 0) return E_S1000;
  if (n == 0) {
    col->values = nullptr;
    col->indicators = nullptr;
    return 0;
  }
  if (!DsLayoutOk(col->type, col->size)) return E_S1000;
  auto *values = static_cast<unsigned char *>(DsCalloc(size_t(n) * col->size + 1, 1));
  auto *ind = static_cast<int16_t *>(DsMalloc(size_t(n) * sizeof(int16_t)));
  if (!values || !ind) {
    std::free(values);
    std::free(ind);
    return E_S1001;
  }
  std::fill_n(ind, n, kIndNull);
  col->values = values;
  col->indicators = ind;
  return 0;
}

void DatasetColFree(DatasetCol *col, int32_t n) {
  if (!col) return;
  if (col->borrowed) {
    // The values are the lender's.
    col->values = nullptr;
    col->borrowed = false;
  }
  if (col->values && DsIsLong(col->type)) {
    for (int32_t r = 0; r < n; ++r) {
      LongValue lv = DsLongGet(col->values + size_t(r) * col->size);
      std::free(lv.buffer);
    }
  }
  std::free(col->values);
  std::free(col->indicators);
  col->values = nullptr;
  col->indicators = nullptr;
}

void DatasetFree(Dataset *ds) {
  if (!ds) return;
  for (uint16_t c = 0; c < ds->slots && ds->cols; ++c) DatasetColFree(&ds->cols[c], ds->capacity);
  std::free(ds->cols);
  ds->cols = nullptr;
  ds->slots = 0;
  ds->capacity = 0;
  ds->columns = 0;
  ds->rows = 0;
}

void DatasetDelete(Dataset *ds) {
  if (!ds) return;
  DatasetFree(ds);
  std::free(ds);
}

DatasetPtr DatasetPtr::New() { return DatasetPtr(static_cast<Dataset *>(std::calloc(1, sizeof(Dataset)))); }

void DatasetPtr::reset(Dataset *ds, uint16_t *cols) {
  Dataset *old = ds_;
  uint16_t *oldCols = cols_;
  ds_ = ds;
  cols_ = cols;
  if (old != ds) DatasetDelete(old);
  if (oldCols != cols) std::free(oldCols);
}

void DatasetPtr::resetCols(uint16_t *cols) {
  if (cols_ != cols) std::free(cols_);
  cols_ = cols;
}

int DatasetAllocRows(Dataset *ds, int32_t n) {
  if (!ds || n < 0) return E_S1000;
  if (ds->columns > ds->slots) return E_S1001;
  for (uint16_t c = 0; c < ds->columns; ++c)
    if (!DsLayoutOk(ds->cols[c].type, ds->cols[c].size)) return E_S1000;
  // All new storage first, so that a failure leaves the Dataset as it was.
  DatasetCol *fresh = nullptr;
  if (ds->columns && n) {
    fresh = static_cast<DatasetCol *>(DsCalloc(ds->columns, sizeof(DatasetCol)));
    if (!fresh) return E_S1001;
    for (uint16_t c = 0; c < ds->columns; ++c) {
      fresh[c].type = ds->cols[c].type;
      fresh[c].size = ds->cols[c].size;
      if (DatasetColAlloc(&fresh[c], n) != 0) {
        for (uint16_t k = 0; k < c; ++k) DatasetColFree(&fresh[k], 0);
        std::free(fresh);
        return E_S1001;
      }
    }
  }
  for (uint16_t c = 0; c < ds->columns; ++c) {
    DatasetColFree(&ds->cols[c], ds->capacity);
    if (fresh) {
      ds->cols[c].values = fresh[c].values;
      ds->cols[c].indicators = fresh[c].indicators;
    }
  }
  std::free(fresh);
  ds->capacity = n;
  if (ds->rows > n) ds->rows = n;
  assert(DatasetCheck(ds));
  return 0;
}

int DatasetFromColDescs(const ColDesc *descs, uint16_t count, int32_t capacity, Dataset *ds) {
  if (!ds || (count && !descs) || capacity < 0) return E_S1000;
  int rc = DatasetInit(ds, count);
  if (rc) return rc;
  for (uint16_t c = 0; c < count; ++c) {
    ds->cols[c].type = descs[c].valueType;
    ds->cols[c].size = DatasetElemSize(descs[c].valueType, descs[c].octetLength);
  }
  ds->columns = count;
  return DatasetAllocRows(ds, capacity);
}

int DatasetRelayFromColDescs(const ColDesc *descs, uint16_t count, int32_t capacity, Dataset *ds) {
  if (!ds || (count && !descs) || capacity <= 0) return DatasetFromColDescs(descs, count, capacity, ds);
  bool same = ds->cols && ds->slots == count && ds->columns == count && ds->capacity == capacity;
  for (uint16_t c = 0; same && c < count; ++c) {
    const DatasetCol &col = ds->cols[c];
    same = col.type == descs[c].valueType && !DsIsLong(col.type) && col.values && col.indicators && !col.borrowed &&
           col.size == DatasetElemSize(descs[c].valueType, descs[c].octetLength);
  }
  if (!same) {
    DatasetFree(ds);
    return DatasetFromColDescs(descs, count, capacity, ds);
  }
  for (uint16_t c = 0; c < count; ++c) std::fill_n(ds->cols[c].indicators, capacity, kIndNull);
  ds->rows = 0;
  return 0;
}

namespace {

// One recycled Dataset per thread, freed with the thread. The slot itself
// has no destructor, so that using it costs one look-up of the thread's
// storage and no initialisation check; a slot that held a Dataset has
// registered the exit hook that frees what it holds then.
struct RecycledSlot {
  Dataset *ds;
  bool hooked;
};
thread_local RecycledSlot t_recycled;
struct RecycledExit {
  ~RecycledExit() {
    DatasetDelete(t_recycled.ds);
    t_recycled.ds = nullptr;
  }
};
thread_local RecycledExit t_recycledExit;

// The address of the thread's slot, looked up once per use: the compiler
// would look it up again at each access (a call in a library).
RecycledSlot *RecycledHere() {
  RecycledSlot *slot = &t_recycled;
  asm("" : "+r"(slot));
  return slot;
}

// Bytes the block at p has room for (the allocator's own count).
size_t RoomOf(const void *p) { return p ? malloc_usable_size(const_cast<void *>(p)) : 0; }

}  // namespace

void DatasetRecycle(Dataset *ds) {
  if (!ds) return;
  // Long cells own buffers, and a borrowed column's values are not the
  // Dataset's to reuse: such a Dataset is not kept.
  bool keep = ds->cols != nullptr;
  for (uint16_t c = 0; keep && c < ds->slots; ++c) keep = !DsIsLong(ds->cols[c].type) && !ds->cols[c].borrowed;
  if (!keep) {
    DatasetDelete(ds);
    return;
  }
  RecycledSlot &slot = *RecycledHere();
  if (!slot.hooked) {
    slot.hooked = true;
    [[maybe_unused]] RecycledExit *hook = &t_recycledExit;  // made, and so registered, on first use
  }
  Dataset *old = slot.ds;
  slot.ds = ds;
  if (old) DatasetDelete(old);
}

Dataset *DatasetTakeRecycled() {
  RecycledSlot &slot = *RecycledHere();
  Dataset *ds = slot.ds;
  slot.ds = nullptr;
  if (ds) {
    ds->capacity = 0;
    ds->rows = 0;
  }
  return ds;
}

int DatasetAllocRowsReusing(Dataset *ds, int32_t n) {
  if (!ds || n < 0 || ds->capacity != 0) return E_S1000;
  if (ds->columns > ds->slots) return E_S1001;
  for (uint16_t c = 0; c < ds->columns; ++c)
    if (!DsLayoutOk(ds->cols[c].type, ds->cols[c].size)) return E_S1000;
  if (n == 0) return DatasetAllocRows(ds, 0);
  for (uint16_t c = 0; c < ds->columns; ++c) {
    DatasetCol &col = ds->cols[c];
    const size_t bytes = size_t(n) * col.size + 1;
    // Indicators that exist were made for at least one row: one row always
    // fits them without asking the allocator.
    if (col.values && col.indicators && !col.borrowed && RoomOf(col.values) >= bytes &&
        (n == 1 || RoomOf(col.indicators) >= size_t(n) * 2)) {
      std::memset(col.values, 0, bytes);
      // A single row (every row-by-row execute) without a call to memset.
      if (n == 1)
        col.indicators[0] = kIndNull;
      else
        std::fill_n(col.indicators, n, kIndNull);
      continue;
    }
    DatasetCol fresh{col.type, col.size, nullptr, nullptr};
    if (DatasetColAlloc(&fresh, n) != 0) return E_S1001;
    DatasetColFree(&col, 0);
    col.values = fresh.values;
    col.indicators = fresh.indicators;
  }
  ds->capacity = n;
  ds->rows = 0;
  assert(DatasetCheck(ds));
  return 0;
}

int DatasetPutRow(Dataset *ds, uint16_t columns, const DatasetRowCell *cells) {
  if (!ds || columns != ds->slots || ds->capacity != 0 || !ds->cols || !cells) return E_S1000;
  for (uint16_t c = 0; c < columns; ++c) {
    const DatasetRowCell &cell = cells[c];
    if (cell.n > cell.size || DsIsLong(cell.type) || !DsLayoutOk(cell.type, cell.size)) return E_S1000;
    DatasetCol &col = ds->cols[c];
    const size_t bytes = size_t(cell.size) + 1;
    // Indicators that exist were made for at least one row.
    size_t room = col.values && col.indicators && !col.borrowed ? RoomOf(col.values) : 0;
    if (room < bytes) {
      DatasetCol fresh{cell.type, cell.size, nullptr, nullptr};
      if (DatasetColAlloc(&fresh, 1) != 0) return E_S1001;
      DatasetColFree(&col, 0);
      col.values = fresh.values;
      col.indicators = fresh.indicators;
      room = bytes;
    }
    col.type = cell.type;
    col.size = cell.size;
    const uint32_t n = cell.value ? cell.n : 0;
    BytesCopy(col.values, cell.value, n);
    // Mostly only a terminator or two is left, cleared with one store where
    // the block has room for it.
    constexpr uint64_t kZero = 0;
    if (bytes - n <= sizeof kZero && room - n >= sizeof kZero)
      std::memcpy(col.values + n, &kZero, sizeof kZero);
    else
      std::memset(col.values + n, 0, bytes - n);
    col.indicators[0] = cell.value ? 0 : kIndNull;
  }
  ds->columns = columns;
  ds->capacity = 1;
  ds->rows = 1;
  return 0;
}

bool DatasetCheck(const Dataset *ds) {
  if (!ds) return false;
  if ((ds->slots == 0) != (ds->cols == nullptr)) return false;
  if (ds->columns > ds->slots) return false;
  if (ds->capacity < 0 || ds->rows < 0 || ds->rows > ds->capacity) return false;
  for (uint16_t c = 0; c < ds->slots; ++c) {
    const DatasetCol &col = ds->cols[c];
    bool hasValues = col.values != nullptr, hasInd = col.indicators != nullptr;
    if (hasValues != hasInd) return false;
    if (c >= ds->columns) {
      if (hasValues) return false;
      continue;
    }
    if (ds->capacity > 0 && !hasValues) return false;
    if (hasValues && !DsLayoutOk(col.type, col.size)) return false;
    if (col.borrowed && (DsIsLong(col.type) || ds->capacity > 1)) return false;
  }
  return true;
}

// ---- ColDesc arrays ------------------------------------------------------------

ColDesc *ColDescAlloc(uint32_t n) {
  return static_cast<ColDesc *>(DsCalloc(n ? n : 1, sizeof(ColDesc)));
}

void ColDescFree(ColDesc *descs, uint32_t n) {
  if (!descs) return;
  for (uint32_t i = 0; i < n; ++i) {
    std::free(descs[i].catalog);
    std::free(descs[i].schema);
    std::free(descs[i].table);
    std::free(descs[i].fullName);
  }
  std::free(descs);
}

// ---- values ----------------------------------------------------------------------

int DatasetColInfo(const Dataset *ds, uint16_t col, int32_t *type, uint32_t *size) {
  if (!ds || !type || !size || col >= ds->columns) return E_S1000;
  *type = ds->cols[col].type;
  *size = ds->cols[col].size;
  return 0;
}

int DatasetValueRef(const Dataset *ds, uint32_t row, uint16_t col, const void **data, uint32_t *len) {
  if (!ds || !data || !len || col >= ds->columns || ds->rows < 0 || row >= uint32_t(ds->rows))
    return E_S1000;
  const DatasetCol &c = ds->cols[col];
  if (!c.values) return E_S1000;
  if (c.indicators[row] == kIndNull) {
    *data = nullptr;
    *len = 0;
    return 0;
  }
  const unsigned char *p;
  ValueSpan(c, row, &p, len);
  *data = p;
  return 0;
}

int DatasetValueGet(const Dataset *ds, uint32_t row, uint16_t col, void *buf, uint32_t *len) {
  if (!ds || !buf || !len || col >= ds->columns || ds->rows < 0 || row >= uint32_t(ds->rows))
    return E_S1000;
  if (*len == 0) return 0;
  const void *data;
  uint32_t have;
  int rc = DatasetValueRef(ds, row, col, &data, &have);
  if (rc) return rc;
  uint32_t n = std::min(*len, have);
  if (n) std::memcpy(buf, data, n);
  *len = n;
  return 0;
}

int DatasetColWiden(Dataset *ds, uint16_t col, uint32_t size, int countText) {
  if (!ds || col >= ds->columns) return E_S1000;
  DatasetCol &c = ds->cols[col];
  const int32_t t = c.type;
  const uint32_t e = c.size;
  int32_t newType = t;
  uint64_t newSize = 0;
  switch (t) {
    case VT_CHAR:
      if (e >= size) return 0;
      newType = VT_VARCHAR4;
      newSize = ElemSize64(VT_VARCHAR4, size);
      break;
    case VT_BINARY:
      if (e >= size) return 0;
      newType = VT_VARBIN4;
      newSize = ElemSize64(VT_VARBIN4, size);
      break;
    case VT_WCHAR:
      newType = VT_WVARCHAR4;
      newSize = ElemSize64(VT_WVARCHAR4, size);
      if (newSize <= e) return 0;
      // The old element goes whole behind the 4-byte prefix.
      newSize = std::max(newSize, Up4(uint64_t(e) + 4));
      break;
    case VT_STRING: case VT_VARCHAR1: case VT_VARCHAR2: case VT_VARCHAR4: case VT_VARBIN1:
    case VT_VARBIN2: case VT_VARBIN4: case VT_WSTRING: case VT_WVARCHAR4:
      newSize = ElemSize64(t, size);
      if (newSize <= e) return 0;
      break;
    case VT_LONGCHAR:
    case VT_LONGBINARY:
    case VT_LONGWCHAR: {
      if (!c.values) return 0;
      for (int32_t r = 0; r < ds->rows; ++r) {
        unsigned char *elem = c.values + size_t(r) * e;
        LongValue lv = DsLongGet(elem);
        size_t have = DsLongBytes(t, lv.length);
        if (have >= size) continue;
        auto *grown = static_cast<unsigned char *>(DsCalloc(size, 1));
        if (!grown) return E_S1001;
        if (c.indicators[r] != kIndNull && lv.length && lv.buffer) std::memcpy(grown, lv.buffer, have);
        std::free(lv.buffer);
        lv.buffer = grown;
        DsLongSet(elem, lv);
      }
      return 0;
    }
    default:
      return 0;
  }
  if (newSize > UINT32_MAX) return E_S1000;

  DatasetCol fresh{newType, uint32_t(newSize), nullptr, nullptr};
  int rc = DatasetColAlloc(&fresh, ds->capacity);
  if (rc) return rc == E_S1000 ? E_S1000 : E_S1001;
  if (ds->capacity > 0) std::memcpy(fresh.indicators, c.indicators, size_t(ds->capacity) * sizeof(int16_t));
  for (int32_t r = 0; r < ds->rows; ++r) {
    if (c.indicators[r] == kIndNull) continue;
    const unsigned char *from = c.values + size_t(r) * e;
    unsigned char *to = fresh.values + size_t(r) * fresh.size;
    switch (t) {
      case VT_CHAR:
        DsPutLe32(to, countText ? uint32_t(strnlen(reinterpret_cast<const char *>(from), e)) : e);
        std::memcpy(to + 4, from, e);
        break;
      case VT_WCHAR:
        DsPutLe32(to, countText ? UnitsBeforeNul(from, e / 2) : e / 2);
        std::memcpy(to + 4, from, e);
        break;
      case VT_BINARY:
        DsPutLe32(to, e);
        std::memcpy(to + 4, from, e);
        break;
      default:
        std::memcpy(to, from, e);
        break;
    }
  }
  DatasetColFree(&c, ds->rows);
  c = fresh;
  assert(DatasetCheck(ds));
  return 0;
}

namespace {

// Narrows one wide column in place or, when some value's UTF-8 form does not
// fit the element, into a new wider column. On failure the column is
// unchanged.
int NarrowColumn(Dataset *ds, DatasetCol &c) {
  const int32_t t = c.type;
  const uint32_t e = c.size;
  if (!c.values) {
    c.type = t == VT_LONGWCHAR ? VT_LONGCHAR : t == VT_WVARCHAR4 ? VT_VARCHAR4 : VT_STRING;
    return 0;
  }
  if (!DsLayoutOk(t, e)) return E_S1000;
  // Units of the value at row r, and where they start.
  auto units = [&](int32_t r, const unsigned char **p) -> uint32_t {
    const unsigned char *elem = c.values + size_t(r) * e;
    switch (t) {
      case VT_WCHAR: *p = elem; return e / 2;
      case VT_WSTRING: *p = elem; return UnitsBeforeNul(elem, e / 2);
      case VT_WVARCHAR4: *p = elem + 4; return std::min<uint32_t>(DsGetLe32(elem), (e - 4) / 2);
      default: {  // VT_LONGWCHAR
        LongValue lv = DsLongGet(elem);
        *p = static_cast<const unsigned char *>(lv.buffer);
        return lv.buffer ? lv.length : 0;
      }
    }
  };

  // Pass 1: the longest UTF-8 form, and the longest of those written
  // through the buffer (a long value that fits is written over itself).
  uint64_t maxBytes = 0, scratchBytes = 0;
  auto inPlace = [](const unsigned char *p, uint32_t n) { return n >= kInPlaceUnits && Utf8FitsInPlace(p, n); };
  for (int32_t r = 0; r < ds->rows; ++r) {
    if (c.indicators[r] == kIndNull) continue;
    const unsigned char *p;
    uint32_t n = units(r, &p);
    if (n > INT32_MAX) return E_S1000;
    uint64_t bytes = Utf8Size(p, n);
    if (t == VT_LONGWCHAR && bytes > DsLongBytes(t, n)) continue;  // gets a buffer of its own
    maxBytes = std::max(maxBytes, bytes);
    if (!inPlace(p, n)) scratchBytes = std::max(scratchBytes, bytes);
  }

  if (t == VT_LONGWCHAR) {
    // Values that grow get new buffers, allocated before anything changes.
    unsigned char *scratch = static_cast<unsigned char *>(DsMalloc(size_t(scratchBytes)));
    void **grown = static_cast<void **>(DsCalloc(size_t(ds->rows), sizeof(void *)));
    bool ok = scratch && grown;
    for (int32_t r = 0; ok && r < ds->rows; ++r) {
      if (c.indicators[r] == kIndNull) continue;
      const unsigned char *p;
      uint32_t n = units(r, &p);
      uint64_t bytes = Utf8Size(p, n);
      if (bytes <= DsLongBytes(t, n)) continue;
      if (bytes + 2 > UINT32_MAX || !(grown[r] = DsCalloc(size_t(bytes) + 2, 1))) ok = false;
    }
    if (!ok) {
      for (int32_t r = 0; grown && r < ds->rows; ++r) std::free(grown[r]);
      std::free(grown);
      std::free(scratch);
      return E_S1001;
    }
    for (int32_t r = 0; r < ds->rows; ++r) {
      if (c.indicators[r] == kIndNull) continue;
      unsigned char *elem = c.values + size_t(r) * e;
      LongValue lv = DsLongGet(elem);
      if (!lv.buffer) continue;
      const unsigned char *p;
      uint32_t n = units(r, &p);
      if (grown[r]) {
        lv.length = Utf8Encode(p, n, static_cast<unsigned char *>(grown[r]));
        std::free(lv.buffer);
        lv.buffer = grown[r];
      } else if (uint32_t bytes = n >= kInPlaceUnits ? Utf8EncodeInPlace(static_cast<unsigned char *>(lv.buffer), n) : UINT32_MAX;
                 bytes != UINT32_MAX) {
        // The units' room beyond the text (and its terminator) goes back.
        lv.length = bytes;
        if (void *shrunk = DsRealloc(lv.buffer, size_t(bytes) + 2)) {
          lv.buffer = shrunk;
          std::memset(static_cast<unsigned char *>(shrunk) + bytes, 0, 2);
        }
      } else {
        // In place through scratch: the UTF-8 form may overtake the units
        // still to be read.
        lv.length = Utf8Encode(p, n, scratch);
        std::memcpy(lv.buffer, scratch, lv.length);
      }
      DsLongSet(elem, lv);
    }
    std::free(grown);
    std::free(scratch);
    c.type = VT_LONGCHAR;
    return 0;
  }

  const int32_t newType = t == VT_WVARCHAR4 ? VT_VARCHAR4 : VT_STRING;
  const uint64_t need = ElemSize64(newType, maxBytes);
  if (need > e || c.borrowed) {
    // Some value does not fit, or the units are not the column's to write
    // over: a new column, written directly.
    if (need > UINT32_MAX) return E_S1001;
    DatasetCol fresh{newType, uint32_t(need), nullptr, nullptr};
    if (DatasetColAlloc(&fresh, ds->capacity) != 0) return E_S1001;
    if (ds->capacity > 0)
      std::memcpy(fresh.indicators, c.indicators, size_t(ds->capacity) * sizeof(int16_t));
    for (int32_t r = 0; r < ds->rows; ++r) {
      if (c.indicators[r] == kIndNull) continue;
      const unsigned char *p;
      uint32_t n = units(r, &p);
      unsigned char *to = fresh.values + size_t(r) * fresh.size;
      if (newType == VT_VARCHAR4)
        DsPutLe32(to, Utf8Encode(p, n, to + 4));
      else
        Utf8Encode(p, n, to);  // the zero-filled element terminates it
    }
    DatasetColFree(&c, ds->rows);
    c = fresh;
    return 0;
  }

  unsigned char *scratch = static_cast<unsigned char *>(DsMalloc(size_t(scratchBytes)));
  if (!scratch) return E_S1001;
  for (int32_t r = 0; r < ds->rows; ++r) {
    if (c.indicators[r] == kIndNull) continue;
    unsigned char *elem = c.values + size_t(r) * e;
    const unsigned char *p;
    uint32_t n = units(r, &p);
    unsigned char *text = newType == VT_VARCHAR4 ? elem + 4 : elem;
    // The text starts where its units do (after the same prefix).
    uint32_t bytes = n >= kInPlaceUnits ? Utf8EncodeInPlace(text, n) : UINT32_MAX;
    if (bytes == UINT32_MAX) {
      bytes = Utf8Encode(p, n, scratch);
      std::memcpy(text, scratch, bytes);
    }
    // The rest of the element is cleared: no stale UTF-16 bytes behind the
    // text (and the terminator of type 17).
    std::memset(text + bytes, 0, size_t(elem + e - (text + bytes)));
    if (newType == VT_VARCHAR4) DsPutLe32(elem, bytes);
  }
  std::free(scratch);
  c.type = newType;
  // Elements sized for long wide values are laid out again at the narrow
  // size, so that the units' room does not stay with the value.
  const uint64_t narrow = ElemSize64(newType, maxBytes);
  if (e - narrow >= kInPlaceUnits && ds->capacity > 0 && DsLayoutOk(newType, uint32_t(narrow))) {
    const auto ne = uint32_t(narrow);
    for (int32_t r = 1; r < ds->rows; ++r)
      std::memmove(c.values + size_t(r) * ne, c.values + size_t(r) * e, ne);
    const size_t used = size_t(ds->rows > 0 ? ds->rows : 0) * ne;
    std::memset(c.values + used, 0, size_t(ds->capacity) * ne + 1 - used);
    if (void *shrunk = DsRealloc(c.values, size_t(ds->capacity) * ne + 1))
      c.values = static_cast<unsigned char *>(shrunk);
    c.size = ne;
  }
  return 0;
}

// The columns from first on narrowed (first is wide).
[[gnu::noinline]] int NarrowFrom(Dataset *ds, uint16_t first) {
  for (uint16_t col = first; col < ds->columns; ++col) {
    if (!VtIsWide(ds->cols[col].type)) continue;
    int rc = NarrowColumn(ds, ds->cols[col]);
    if (rc) return rc;
  }
  assert(DatasetCheck(ds));
  return 0;
}

}  // namespace

int DatasetToNarrow(Dataset *ds) {
  if (!ds) return E_S1000;
  // Most Datasets have no wide column: found out before any work is set up.
  uint16_t first = 0;
  while (first < ds->columns && !VtIsWide(ds->cols[first].type)) ++first;
  if (first == ds->columns) return 0;
  return NarrowFrom(ds, first);
}

int DatasetTruncate(Dataset *ds, uint32_t n) {
  if (!ds) return E_S1000;
  for (uint16_t col = 0; col < ds->columns; ++col) {
    DatasetCol *c = &ds->cols[col];
    const uint32_t e = c->size;
    switch (c->type) {
      case VT_CHAR:
      case VT_BINARY:
        if (n >= e) continue;
        if (int rc = DatasetColWiden(ds, col, e + 1, 0)) return rc;
        break;
      case VT_WCHAR:
        if (n >= e / 2) continue;
        if (int rc = DatasetColWiden(ds, col, e / 2 + 1, 0)) return rc;
        break;
      case VT_STRING:
        if (uint64_t(n) + 1 >= e) continue;
        break;
      case VT_WSTRING:
        if (uint64_t(n) + 1 >= e / 2) continue;
        break;
      case VT_LONGCHAR: case VT_LONGBINARY: case VT_LONGWCHAR: case VT_VARCHAR1: case VT_VARCHAR2:
      case VT_VARCHAR4: case VT_VARBIN1: case VT_VARBIN2: case VT_VARBIN4: case VT_WVARCHAR4:
        break;
      default:
        continue;
    }
    c = &ds->cols[col];  // widening re-laid the column
    if (!c->values || !DsLayoutOk(c->type, c->size)) continue;
    if (c->borrowed) {
      // Cut values are cut in a copy of the column's own.
      bool longer = false;
      for (int32_t r = 0; r < ds->rows && !longer; ++r) {
        if (c->indicators[r] == kIndNull) continue;
        const unsigned char *p;
        uint32_t len;
        ValueSpan(*c, uint32_t(r), &p, &len);
        longer = (VtIsWide(c->type) ? len / 2 : len) > n;
      }
      if (!longer) continue;
      if (int rc = DatasetColOwn(ds, col)) return rc;
    }
    const bool text = IsNarrowText(c->type);
    for (int32_t r = 0; r < ds->rows; ++r) {
      if (c->indicators[r] == kIndNull) continue;
      unsigned char *elem = c->values + size_t(r) * c->size;
      switch (c->type) {
        case VT_LONGCHAR: case VT_LONGBINARY: case VT_LONGWCHAR: {
          LongValue lv = DsLongGet(elem);
          if (lv.length <= n) break;
          lv.length = text && lv.buffer ? Utf8Boundary(static_cast<unsigned char *>(lv.buffer), n) : n;
          DsLongSet(elem, lv);
          break;
        }
        case VT_VARCHAR4: case VT_VARBIN4: case VT_WVARCHAR4: {
          uint32_t len = DsGetLe32(elem);
          if (len <= n) break;
          // Bytes present behind the prefix bound where the boundary is looked for.
          DsPutLe32(elem, text && n < c->size - 4 ? Utf8Boundary(elem + 4, n) : n);
          break;
        }
        case VT_VARCHAR2: case VT_VARBIN2: {
          uint32_t len = DsGetLe16(elem);
          if (len <= n) break;
          DsPutLe16(elem, text && n < c->size - 2 ? Utf8Boundary(elem + 2, n) : n);
          break;
        }
        case VT_VARCHAR1: case VT_VARBIN1: {
          uint32_t len = elem[0];
          if (len <= n) break;
          elem[0] = uint8_t(text && n < c->size - 1 ? Utf8Boundary(elem + 1, n) : n);
          break;
        }
        case VT_STRING:
          elem[Utf8Boundary(elem, n)] = 0;
          break;
        case VT_WSTRING:
          DsPutLe16(elem + 2 * size_t(n), 0);
          break;
        default:
          break;
      }
    }
  }
  assert(DatasetCheck(ds));
  return 0;
}

// ---- borrowed values ---------------------------------------------------------------

namespace {

// What an ended loan leaves a column: no bytes at all. Never written (a
// column of it is borrowed and has elements of 0 bytes).
unsigned char g_noBytes[8];

}  // namespace

int DatasetColLend(Dataset *ds, uint16_t col, int32_t type, const void *bytes, uint32_t size) {
  if (!ds || col >= ds->columns || ds->capacity != 1 || ds->rows != 1 || !bytes || DsIsLong(type) ||
      !DsLayoutOk(type, size))
    return E_S1000;
  DatasetCol &c = ds->cols[col];
  if (!c.indicators) return E_S1000;
  if (!c.borrowed) std::free(c.values);
  c.type = type;
  c.size = size;
  c.values = static_cast<unsigned char *>(const_cast<void *>(bytes));
  c.borrowed = true;
  c.indicators[0] = 0;
  assert(DatasetCheck(ds));
  return 0;
}

bool DatasetHasLoans(const Dataset *ds) {
  if (!ds || !ds->cols) return false;
  for (uint16_t c = 0; c < ds->columns; ++c)
    if (ds->cols[c].borrowed) return true;
  return false;
}

void DatasetEndLoans(Dataset *ds) {
  if (!ds || !ds->cols) return;
  for (uint16_t c = 0; c < ds->columns; ++c) {
    DatasetCol &col = ds->cols[c];
    if (!col.borrowed) continue;
    col.values = g_noBytes;
    col.size = 0;
    if (col.indicators) std::fill_n(col.indicators, ds->capacity, kIndNull);
  }
  assert(DatasetCheck(ds));
}

int DatasetColOwn(Dataset *ds, uint16_t col) {
  if (!ds || col >= ds->columns) return E_S1000;
  DatasetCol &c = ds->cols[col];
  if (!c.borrowed) return 0;
  const size_t bytes = size_t(ds->capacity > 0 ? ds->capacity : 0) * c.size;
  auto *own = static_cast<unsigned char *>(DsMalloc(bytes + 1));
  if (!own) return E_S1001;
  if (bytes) std::memcpy(own, c.values, bytes);
  own[bytes] = 0;
  c.values = own;
  c.borrowed = false;
  return 0;
}
