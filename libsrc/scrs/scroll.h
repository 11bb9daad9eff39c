#pragma once
// The scroll orientation logic of SQLExtendedFetch and SQLFetchScroll on the
// statement's cursor state (scs_ScrollFetch, declared in scrs/sc_s.h), and
// the pieces it is made of.
#include <cstdint>

struct ScsCursor;

// Where the block cursor stands, as ODBC's cursor positioning rules see it.
enum class ScsSpot : int {
  kBefore,  // before the start: no current rowset
  kOn,      // on a rowset
  kAfter,   // after the end
};

// The cursor's place: the spot and, on a rowset of a keyset-driven or
// static cursor, its first row (1-based). The first row is 0 where it is not
// known: dynamic and mixed cursors keep their place below, and a bulk
// operation loses it.
struct ScsPlace {
  ScsSpot spot;
  int64_t first;
};

// What an orientation asks for from a place.
struct ScsMove {
  enum Kind : int {
    kFetch,   // fetch the rowset at `first`
    kBefore,  // no data; the cursor goes before the start
    kAfter,   // no data; the cursor goes after the end
    kRefuse,  // S1106: this orientation cannot start from this place
  };
  Kind kind;
  // kFetch: the wanted rowset's first row, >= 1; or, while the result is
  // not counted yet, counted from the end: 0 the last rowset, -n the rowset
  // starting n rows before the end (the layer below counts and places it).
  int64_t first;
  // The rowset was asked for before row 1 and starts there instead: 01S06.
  bool warn;
};

// ODBC's positioning rules for keyset-driven and static cursors: the move
// an orientation and offset make from a place over count rows (-1 while
// not counted) with the rowset size (the previous one for NEXT).
ScsMove scs_p_ScrollMove(uint16_t orientation, int64_t offset, ScsPlace place, int64_t count, int32_t rowsetSize,
                         int32_t prevRowsetSize);
// The place a cursor's position and first row stand for.
ScsPlace scs_p_PlaceOf(const ScsCursor *cur);
// The fetch below: DRV_FetchScroll with the orientation when the owner's
// connection has dynamic and mixed cursors, else DRV_ExtendedFetch; the new
// Rowset replaces the cursor's, and the one put aside goes down for its
// storage. A failure's agent messages go to the statement.
int scs_p_ScrollCallDown(ScsCursor *cur, uint16_t orientation, int32_t value, uint32_t *rows);
