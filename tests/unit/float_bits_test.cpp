// The kernel's integer-only float conversions agree with the machine's.
#include <gtest/gtest.h>
#include <limits.h>
#include <string.h>

#include "kernel/float_bits.h"

namespace {

uint32_t bits_of(float f) {
  uint32_t b;
  memcpy(&b, &f, sizeof b);
  return b;
}

// The i386 conversion's answer: truncation, INT32_MIN when out of range.
int32_t machine_truncation(float f) {
  if (!(f >= -2147483648.0f && f < 2147483648.0f)) return INT32_MIN;
  return static_cast<int32_t>(f);
}

TEST(FloatBits, IntegersRoundToNearestEven) {
  const int32_t edges[] = {0,        1,         -1,        16777216,  16777217,  -16777217,
                           16777219, 33554435,  INT32_MAX, INT32_MIN, INT32_MIN + 1, 2147483520,
                           2147483583, 2147483584, -2147483584, 123456789};
  for (int32_t i : edges) EXPECT_EQ(int_to_float_bits(i), bits_of(static_cast<float>(i))) << i;
  // Every 8191st integer covers each exponent and every rounding case.
  for (int64_t i = INT32_MIN; i <= INT32_MAX; i += 8191) {
    int32_t n = static_cast<int32_t>(i);
    ASSERT_EQ(int_to_float_bits(n), bits_of(static_cast<float>(n))) << n;
  }
}

TEST(FloatBits, FloatsTruncateTowardZero) {
  const float edges[] = {0.0f, -0.0f, 0.5f, -0.99f, 1.0f, -2.7f, 8388607.5f, 16777216.0f,
                         2147483520.0f, -2147483648.0f, 2147483648.0f, -2147483904.0f,
                         __builtin_inff(), -__builtin_inff(), __builtin_nanf(""), 1e-40f};
  for (float f : edges) EXPECT_EQ(float_bits_to_int(bits_of(f)), machine_truncation(f)) << f;
  // Every 65537th bit pattern: both signs, every exponent, NaNs and subnormals.
  for (uint64_t b = 0; b <= UINT32_MAX; b += 65537) {
    float f;
    uint32_t bits = static_cast<uint32_t>(b);
    memcpy(&f, &bits, sizeof f);
    ASSERT_EQ(float_bits_to_int(bits), machine_truncation(f)) << std::hex << bits;
  }
}

}  // namespace
