#pragma once
// Small routines shared by the front end and the agent for what passes
// between them: date, time and timestamp literal parsers, the release of an
// error list handed up by the agent, and two
// copy-out routines with ODBC's truncation rules. All work on memory the
// caller owns and keep no state.
#include <sqltypes.h>

#include <cstdint>

struct DrvMsgList;  // odbc/drvops.h

// The literal parsers zero the record, skip one leading "'", then take each
// field from the next token of the text (split in place; runs of separators
// are skipped) as a decimal number read up to the first character that is
// not part of one (leading blanks and a sign allowed; no digits is 0). A
// missing token leaves its field and the later ones 0.
//   date:      year, month, day, each ending at "-" or "/"
//   time:      hour, minute, second, each ending at ":"
//   timestamp: year and month ending at "-" or "/", day at "-", "/" or a
//              blank, hour and minute at ":", second at ":" or ".", then the
//              fraction as the plain integer after the point ("5" -> 5).
void ParseDateLiteral(SQL_DATE_STRUCT *out, char *text);
void ParseTimeLiteral(SQL_TIME_STRUCT *out, char *text);
void ParseTimestampLiteral(SQL_TIMESTAMP_STRUCT *out, char *text);

// Frees the first count texts, the array and the natives array; count 0,
// arrays null; the native code is left. A null list is ignored.
void DrvMsgListFree(DrvMsgList *list);

// Adds a copy of text (null: an empty entry) with its native code at the
// end of a list; the first entry's code becomes the list's. 0, or -1 with
// the list as it was when memory runs out.
int DrvMsgListAppend(DrvMsgList *list, const char *text, int32_t native);

// The native code of entry i of a list, as its maker set it (0 for a
// record of the driver's own, IM500, IM501, ..., which has none). A list
// without per-entry codes gives the list's code for the first entry and 0
// for the others; an entry past the count 0.
int32_t DrvMsgNative(const DrvMsgList &list, uint32_t i);

// Strict copy. -1 with nothing written for a null source or buffer, or a
// buffer size of 0; 0 when the text fits with its NUL (*len = its length);
// else -1 with the first size - 1 bytes and a NUL, *len = size - 1. Lengths
// are reported in 16 bits.
int StrCopyOut(const char *src, char *buf, uint16_t size, int16_t *len);

// ODBC-style copy: *len (when given) always receives the full length of the
// source (in 16 bits). -1 for a null source (nothing written); 0 for a null
// buffer (a length query) or a text that fits with its NUL; -1 for a buffer
// size of 0 (nothing copied) or a cut text (first size - 1 bytes and a NUL).
int StrCopyOutLen(const char *src, char *buf, uint16_t size, int16_t *len);
