// float_bits.h: single-precision conversions on the IEEE bits, with integer
// instructions only, for kernel code that must leave the FPU alone. They give
// what the i386 FPU gives: round to nearest even from an integer, truncation
// toward zero to one, and the most negative integer for NaN and for values
// out of range.
#pragma once

#include <stdint.h>

constexpr int FLOAT_MANTISSA_BITS = 23;
constexpr uint32_t FLOAT_EXPONENT_BIAS = 127;
constexpr uint32_t FLOAT_SIGN = 0x80000000u;
constexpr uint32_t FLOAT_HIDDEN_BIT = 1u << FLOAT_MANTISSA_BITS;

static inline int32_t float_bits_to_int(uint32_t bits) {
  uint32_t exponent = (bits >> FLOAT_MANTISSA_BITS) & 0xff;
  if (exponent < FLOAT_EXPONENT_BIAS) return 0;  // below 1 in magnitude
  if (exponent >= FLOAT_EXPONENT_BIAS + 31) return INT32_MIN;  // 2^31 or more, infinity, NaN
  uint32_t mantissa = (bits & (FLOAT_HIDDEN_BIT - 1)) | FLOAT_HIDDEN_BIT;
  int shift = static_cast<int>(exponent - FLOAT_EXPONENT_BIAS) - FLOAT_MANTISSA_BITS;
  uint32_t magnitude = shift >= 0 ? mantissa << shift : mantissa >> -shift;
  return static_cast<int32_t>(bits & FLOAT_SIGN ? 0u - magnitude : magnitude);
}

static inline uint32_t int_to_float_bits(int32_t i) {
  if (i == 0) return 0;
  uint32_t sign = i < 0 ? FLOAT_SIGN : 0;
  uint32_t magnitude = i < 0 ? 0u - static_cast<uint32_t>(i) : static_cast<uint32_t>(i);
  int top = 31 - __builtin_clz(magnitude);  // the leading bit becomes the hidden one
  uint32_t exponent = FLOAT_EXPONENT_BIAS + static_cast<uint32_t>(top);
  uint32_t mantissa;
  if (top <= FLOAT_MANTISSA_BITS) {
    mantissa = magnitude << (FLOAT_MANTISSA_BITS - top);
  } else {
    int dropped = top - FLOAT_MANTISSA_BITS;
    uint32_t rest = magnitude & ((1u << dropped) - 1);
    uint32_t half = 1u << (dropped - 1);
    mantissa = magnitude >> dropped;
    if (rest > half || (rest == half && (mantissa & 1))) mantissa++;
    if (mantissa >> (FLOAT_MANTISSA_BITS + 1)) {  // rounded up to the next power of two
      mantissa >>= 1;
      exponent++;
    }
  }
  return sign | exponent << FLOAT_MANTISSA_BITS | (mantissa & (FLOAT_HIDDEN_BIT - 1));
}
