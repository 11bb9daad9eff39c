#pragma once
// The transaction-coordinator enlistment layer (the resource dispenser): an
// application enlists an open connection in a coordinator's transaction
// (SQL_ATTR_ENLIST_IN_DTC), and the connection joins it as an XA branch
// through the coordinator's XA helper; the coordinator then drives prepare,
// commit and abort of that branch through the dispenser's resource object.
// The coordinator is reached through libtxcoord.so, loaded by name when the
// layer starts.
#include <cstdint>

#include "xa/front.h"

struct DrvObject;
struct OsCritSec;
struct OsSemaphore;
struct COdbcResourceDispenser;

// The XA switch record for the coordinator (its GetXaSwitch): starts the
// layer; an HRESULT.
int32_t OleTx_GetXaSwitch(uint32_t flags, void **out);
