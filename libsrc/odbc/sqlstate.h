#pragma once
// The SQLSTATE and message of each of the driver's error codes
// (util/errcodes.h): the codes are the rows of SqlStateTable. Every layer
// reports a failure as such a code (a statement's or connection's pending
// code, an agent's answer); the front end turns it into the diagnostic record
// the application reads, "[Driver]message[SQLSTATE:state]".
#include <cstdint>

#include "util/errcodes.h"

struct SqlStateRow {
  const char *state;    // five characters, "" for row 0
  const char *message;
};

constexpr int kSqlStateRows = 185;
extern const SqlStateRow SqlStateTable[kSqlStateRows];

// The row for an error code, or nullptr for a code outside the table.
const SqlStateRow *SqlStateLookup(int code);

// The agent answers 183 for an operation that succeeded while a failover
// completed on the way. For the caller the operation succeeded (0); the code
// stays pending on the handle, so that the call reports a success with
// information and the application hears of the failover. Any other code
// passes through untouched.
inline int32_t AgentDone(int32_t code, int32_t *pending) {
  if (code != E_IM500) return code;
  *pending = E_IM500;
  return 0;
}
