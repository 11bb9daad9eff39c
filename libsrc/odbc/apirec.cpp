// The 127 ApiRecords.
#include "odbc/apirec.h"

#include "odbc/data/services.h"
#include "odbc/envr.h"
#include "odbc/objects.h"
#include "odbc/sqlstate.h"
#include "odbc/stmt.h"

// Reorders the X arguments into ApiRecord's member order for aggregate initialisation: name, trace
// format, flag, clears, kind, implementation.
#define KVD_API_DEFINE(ident, name, kind, clears, flag, format, impl) \
  const ApiRecord API_##ident = {name, format, flag, clears, kind, impl};
// Defines each API_<ident>; the header's extern declaration gives these const objects external
// linkage.
KVD_API_RECORDS(KVD_API_DEFINE)
#undef KVD_API_DEFINE

#define KVD_API_ADDRESS(ident, name, kind, clears, flag, format, impl) &API_##ident,
const ApiRecord *const g_apiRecords[kApiRecordCount] = {KVD_API_RECORDS(KVD_API_ADDRESS)};
#undef KVD_API_ADDRESS
