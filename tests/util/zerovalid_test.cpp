// The zero-bytes check of records holders allocate zero-filled: it must
// refuse the fields a zero fill would leave broken, and take the rest.
#include "util/zerovalid.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "odbc/dataset.h"

namespace {

struct Plain {
  int32_t count;
  char *text;
  double ratio;
};
struct WithOwner {
  int32_t count;
  DatasetPtr rows;  // an empty owner is zero bytes
  const void *where;
};
struct Initialized {
  int32_t state = -6;  // a zero fill would leave 0, not -6
};
struct WithInitialized {
  int32_t count;
  Initialized inner;
};
struct WithInitializer {
  int32_t count;
  int32_t state = -6;
};
struct WithString {
  int32_t count;
  std::string name;  // zero bytes are no string
};
struct WithAtomics {
  std::atomic<int32_t> state;
  std::atomic<void *> busy;
  std::atomic<uint16_t> counts[2];
  int32_t count;
};
struct WithAtomicRecord {
  std::atomic<Plain *> plain;
  std::atomic<Initialized> inner;  // an atomic of a record: not a scalar's bytes
};
struct WithAtomicsAndString {
  std::atomic<int32_t> state;
  std::string name;
};
struct Nested {
  Plain plain;
  WithOwner owner;
};
struct NestedString {
  Plain plain;
  WithString inner;
};

TEST(ZeroValid, RecordsAreJudgedFieldByField) {
  static_assert(kZeroValidRecord<Plain>);
  static_assert(kZeroValidRecord<WithOwner>);
  static_assert(kZeroValidRecord<Nested>);
  static_assert(!kZeroValidRecord<WithInitializer>);
  static_assert(!kZeroValidRecord<WithInitialized>);
  static_assert(!kZeroValidRecord<WithString>);
  static_assert(!kZeroValidRecord<NestedString>);
  // Atomics of scalars are their scalars.
  static_assert(kZeroValidRecord<WithAtomics>);
  static_assert(!kZeroValidRecord<WithAtomicRecord>);
  static_assert(!kZeroValidRecord<WithAtomicsAndString>);
  static_assert(zero_valid_detail::FieldCount<WithOwner>() == 3);
  SUCCEED();
}

}  // namespace
