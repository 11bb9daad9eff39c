// The keyset's life cycle.
#include "scrs/ks.h"

#include <cstdlib>
#include <new>

#include "odbc/dataset.h"
#include "odbc/sqlstate.h"
#include "scrs/ptree.h"

int KS_New(KeySet **out) {
  if (!out) return E_S1000;
  *out = nullptr;
  auto *ks = new (std::nothrow) KeySet{};
  if (!ks) return E_S1001;
  ks->keys = DatasetPtr::New();
  // A failed key Dataset deletes the keyset again, so 16 leaves nothing allocated and *out none.
  if (!ks->keys) {
    delete ks;
    return E_S1001;
  }
  DSC_Init(&ks->cache);
  *out = ks;
  return 0;
}

void KS_Close(KeySet *ks) {
  if (!ks) return;
  // A keyset holding nothing is left as it is; key columns are never touched here.
  if (KS_Closed(ks)) return;
  DatasetFree(ks->keys.get());
  free(ks->rowStatus);
  ks->rowStatus = nullptr;
  DSC_Close(&ks->cache);
}

void KS_Reset(KeySet *ks) {
  if (!ks) return;
  KS_Close(ks);
  VArray_Free(&ks->keyCols, nullptr);
}

void KS_Free(KeySet **ks) {
  if (!ks || !*ks) return;
  KS_Reset(*ks);
  // A second KS_Free on the same pointer then does nothing.
  delete *ks;
  *ks = nullptr;
}
