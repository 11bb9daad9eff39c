#pragma once
// The handle-table lock: handle lookup, busy slots, the lists of
// environments and of each environment's connections (odbc/dispatch.h tells
// the lock order; HandleLockGuard holds it for a scope). All-zero storage is
// a free section. Declared apart so that the objects it guards can name it.
#include "util/osthread.h"

extern OsQuickSection g_handleLock;
