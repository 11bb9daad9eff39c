// Oracle's NUMBER form of the stand-in's stored integers and doubles: the
// quick roads of the common values give exactly the bytes of the general one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "oci_int.h"

namespace number_form_test {

std::vector<ub1> RealForm(double d) {
  std::vector<ub1> out(22);
  const int n = ocl::real_to_oracle(d, out.data());
  out.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return out;
}

std::vector<ub1> GeneralForm(double d) {
  std::vector<ub1> out(22);
  const int n = ocl::double_to_oracle(d, out.data());
  out.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return out;
}

// The form of a whole number as Oracle writes it: exponent byte, base-100
// digits without those zero at the end, the closing byte of a negative one.
std::vector<ub1> WholeForm(int64_t i) {
  if (i == 0) return {0x80};
  const bool neg = i < 0;
  uint64_t u = neg ? 0 - static_cast<uint64_t>(i) : static_cast<uint64_t>(i);
  std::vector<int> low;  // least significant first
  for (; u; u /= 100) low.push_back(static_cast<int>(u % 100));
  const int exponent = static_cast<int>(low.size()) - 1;
  size_t zeros = 0;
  while (low[zeros] == 0) ++zeros;
  std::vector<ub1> out{static_cast<ub1>(neg ? 62 - exponent : 193 + exponent)};
  for (size_t k = low.size(); k-- > zeros;) out.push_back(static_cast<ub1>(neg ? 101 - low[k] : low[k] + 1));
  if (neg) out.push_back(102);
  return out;
}

std::string Hex(const std::vector<ub1>& v) {
  std::string s;
  char b[4];
  for (ub1 c : v) {
    std::snprintf(b, sizeof b, "%02x ", c);
    s += b;
  }
  return s;
}

// Around every power of 100 and of 10 (v-1, v, v+1), in units of a whole
// number and of decimals down to 10^-7, both signs; around 2^32 and 10^15,
// where the quick roads end; zero, and doubles too large or small for them.
TEST(NumberForm, DoublesOfEveryRoadGiveTheGeneralBytes) {
  std::vector<double> cases{0.0, -0.0, 1e-7, 1e-8, 1e-130, 1e-131, 1e125, 9.99e125, 1e15, 1e15 - 1, 1e15 + 1,
                            999999999999999.0, 123456789012345.6, 0.1, 0.3, 2.0 / 3, 1.0 / 3, 12.25, 100.5,
                            4294967295.0, 4294967296.0, 4294967297.0, 42949672.95, 42949672.96, 429496.7295,
                            0.0001, 0.00999, 1e-7 * 3, 5e-324, 1.7976931348623157e308, 1234567.125, 3.0517578125e-05};
  for (int p = 0; p <= 15; ++p) {
    const double v = std::pow(10.0, p);
    for (double unit : {1.0, 1e-1, 1e-2, 1e-3, 1e-4, 1e-7}) {
      for (double w : {v - 1, v, v + 1}) cases.push_back(w * unit);
      cases.push_back((v - 1) / std::pow(10.0, p % 8));
    }
  }
  std::mt19937_64 rng(81);
  for (int i = 0; i < 20000; ++i) {
    const double t = static_cast<double>(rng() % 1000000000000000ULL >> (rng() % 50));
    cases.push_back(t / std::pow(10.0, static_cast<int>(rng() % 9)));
    cases.push_back(t * 0.25);
  }
  for (double d : cases) {
    for (double x : {d, -d}) {
      const auto general = GeneralForm(x);
      ASSERT_EQ(Hex(RealForm(x)), Hex(general)) << "value " << x;
    }
  }
}

// Integers over the whole of 64 bits, most around the powers of 100 and
// 2^32 where the number of digits and the road change.
TEST(NumberForm, IntegersGiveOraclesBytes) {
  std::vector<int64_t> cases{0, 1, 99, 100, 101, INT64_MAX, INT64_MIN, INT64_MIN + 1, 4294967295LL, 4294967296LL,
                             4294967297LL, 429496729600LL, 100000000000000000LL, 1000000000000000000LL};
  for (uint64_t p = 1; p <= UINT64_C(1000000000000000000); p *= 10)
    for (int64_t w : {static_cast<int64_t>(p) - 1, static_cast<int64_t>(p), static_cast<int64_t>(p) + 1}) {
      cases.push_back(w);
      cases.push_back(w * 7);
    }
  for (int64_t i : cases) {
    for (int64_t x : {i, i == INT64_MIN ? i : -i}) {
      std::vector<ub1> out(22);
      out.resize(static_cast<size_t>(ocl::int_to_oracle(x, out.data())));
      ASSERT_EQ(Hex(out), Hex(WholeForm(x))) << "value " << x;
      // Below 10^15 a double holds it, and its road gives the same bytes.
      if (x > -1000000000000000LL && x < 1000000000000000LL) {
        ASSERT_EQ(Hex(RealForm(static_cast<double>(x))), Hex(out)) << "value " << x;
      }
    }
  }
}

}  // namespace number_form_test
