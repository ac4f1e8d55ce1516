#include "PlainValues.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ASM2ROM_X86_SIMD 1
#endif

namespace {

// The bytes of a block of 64 by kind; bit I stands for byte I.
struct TClasses {
  std::uint64_t Digit = 0, Zero = 0, X = 0, HexLetter = 0, Comma = 0, Blank = 0;
};

// What the rules look back on, from the block before.
struct TCarry {
  std::uint64_t Word = 0, Start = 0, Zero = 0, StartZero = 0, X = 0, SecondDigit = 0, Comma = 0;
};

// Bit I: byte I - K was in M, or in Before (the block before) for I < K.
#if defined(__GNUC__) || defined(__clang__)
__attribute__((always_inline))
#endif
inline std::uint64_t
Back(std::uint64_t M, std::uint64_t Before, int K) {
  return (M << K) | (Before >> (64 - K));
}

// The bits of the bytes that break a rule; every rule looks only backwards,
// so that the bytes after a value's end are checked as the next value's own.
#if defined(__GNUC__) || defined(__clang__)
__attribute__((always_inline))
#endif
inline std::uint64_t
Broken(const TClasses& C, TCarry& Carry) {
  const std::uint64_t Hex = C.Digit | C.HexLetter;
  const std::uint64_t Word = Hex | C.X;
  const std::uint64_t Start = Word & ~Back(Word, Carry.Word, 1);
  const std::uint64_t StartZero = Start & C.Zero;
  const std::uint64_t FirstDigit = Back(C.X, Carry.X, 1);
  const std::uint64_t SecondDigit = Back(C.X, Carry.X, 2) & Word;
  std::uint64_t Bad = ~(Word | C.Comma | C.Blank);
  Bad |= Start & ~C.Digit;                                                           // a value starts with a digit,
  Bad |= Back(Start, Carry.Start, 1) & Word & ~(Back(C.Zero, Carry.Zero, 1) & C.X);  // is one digit or 0x,
  Bad |= C.X & ~Back(StartZero, Carry.StartZero, 1);
  Bad |= FirstDigit & ~Hex;                               // then one
  Bad |= Back(SecondDigit, Carry.SecondDigit, 1) & Word;  // or two hex digits
  Bad |= Word & ~(Start | C.X | FirstDigit | SecondDigit);
  Bad |= C.Comma & ~Back(Word, Carry.Word, 1);      // a comma right after a value
  Bad |= C.Blank & ~Back(C.Comma, Carry.Comma, 1);  // a blank right after a comma
  Carry = {Word, Start, C.Zero, StartZero, C.X, SecondDigit, C.Comma};
  return Bad;
}

#ifdef ASM2ROM_X86_SIMD

inline std::uint64_t Bits128(__m128i M, int At) {
  return static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(M))) << At;
}

inline void ClassifySse2(const char* Bytes, TClasses& C) {
  for (int At = 0; At < 64; At += 16) {
    const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Bytes + At));
    const __m128i D = _mm_sub_epi8(V, _mm_set1_epi8('0'));
    const __m128i L = _mm_sub_epi8(_mm_or_si128(V, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    C.Digit |= Bits128(_mm_cmpeq_epi8(_mm_min_epu8(D, _mm_set1_epi8(9)), D), At);
    C.Zero |= Bits128(_mm_cmpeq_epi8(D, _mm_setzero_si128()), At);
    C.HexLetter |= Bits128(_mm_cmpeq_epi8(_mm_min_epu8(L, _mm_set1_epi8(5)), L), At);
    C.X |= Bits128(_mm_cmpeq_epi8(L, _mm_set1_epi8('x' - 'a')), At);
    C.Comma |= Bits128(_mm_cmpeq_epi8(V, _mm_set1_epi8(',')), At);
    C.Blank |= Bits128(_mm_or_si128(_mm_cmpeq_epi8(V, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(V, _mm_set1_epi8('\t'))), At);
  }
}

__attribute__((target("avx2"), always_inline)) inline std::uint64_t Bits256(__m256i M, int At) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(M))) << At;
}

struct TClassifyAvx2 {
  __attribute__((target("avx2"), always_inline)) void operator()(const char* Bytes, TClasses& C) const {
    for (int At = 0; At < 64; At += 32) {
      const __m256i V = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Bytes + At));
      const __m256i D = _mm256_sub_epi8(V, _mm256_set1_epi8('0'));
      const __m256i L = _mm256_sub_epi8(_mm256_or_si256(V, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('a'));
      C.Digit |= Bits256(_mm256_cmpeq_epi8(_mm256_min_epu8(D, _mm256_set1_epi8(9)), D), At);
      C.Zero |= Bits256(_mm256_cmpeq_epi8(D, _mm256_setzero_si256()), At);
      C.HexLetter |= Bits256(_mm256_cmpeq_epi8(_mm256_min_epu8(L, _mm256_set1_epi8(5)), L), At);
      C.X |= Bits256(_mm256_cmpeq_epi8(L, _mm256_set1_epi8('x' - 'a')), At);
      C.Comma |= Bits256(_mm256_cmpeq_epi8(V, _mm256_set1_epi8(',')), At);
      C.Blank |= Bits256(
          _mm256_or_si256(_mm256_cmpeq_epi8(V, _mm256_set1_epi8(' ')), _mm256_cmpeq_epi8(V, _mm256_set1_epi8('\t'))),
          At);
    }
  }
};

__attribute__((target("avx512bw"), always_inline)) inline void ClassifyAvx512(const char* Bytes, TClasses& C) {
  const __m512i V = _mm512_loadu_si512(Bytes);
  const __m512i D = _mm512_sub_epi8(V, _mm512_set1_epi8('0'));
  const __m512i L = _mm512_sub_epi8(_mm512_or_si512(V, _mm512_set1_epi8(0x20)), _mm512_set1_epi8('a'));
  C.Digit = _mm512_cmple_epu8_mask(D, _mm512_set1_epi8(9));
  C.Zero = _mm512_cmpeq_epi8_mask(V, _mm512_set1_epi8('0'));
  C.HexLetter = _mm512_cmple_epu8_mask(L, _mm512_set1_epi8(5));
  C.X = _mm512_cmpeq_epi8_mask(L, _mm512_set1_epi8('x' - 'a'));
  C.Comma = _mm512_cmpeq_epi8_mask(V, _mm512_set1_epi8(','));
  C.Blank = _mm512_cmpeq_epi8_mask(V, _mm512_set1_epi8(' ')) | _mm512_cmpeq_epi8_mask(V, _mm512_set1_epi8('\t'));
}

#else

inline void ClassifyBytes(const char* Bytes, TClasses& C) {
  for (int At = 0; At < 64; ++At) {
    const char B = Bytes[At];
    const char L = static_cast<char>(B | 0x20);
    const std::uint64_t Bit = std::uint64_t{1} << At;
    if (B >= '0' && B <= '9') C.Digit |= Bit;
    if (B == '0') C.Zero |= Bit;
    if (L >= 'a' && L <= 'f') C.HexLetter |= Bit;
    if (L == 'x') C.X |= Bit;
    if (B == ',') C.Comma |= Bit;
    if (B == ' ' || B == '\t') C.Blank |= Bit;
  }
}

#endif

// The loop over the blocks, written once for each instruction set: GCC inlines
// code for AVX2 or AVX-512 only into a function compiled for it.
#define ASM2ROM_SCAN(Classify)              \
  TCarry Carry;                             \
  std::size_t At = 0;                       \
  for (; At + 64 <= Size; At += 64) {       \
    TClasses C;                             \
    Classify(Bytes + At, C);                \
    if (Broken(C, Carry)) return false;     \
  }                                         \
  if (At == Size) return true;              \
  char Tail[64] = {};                       \
  std::memcpy(Tail, Bytes + At, Size - At); \
  TClasses C;                               \
  Classify(Tail, C);                        \
  return (Broken(C, Carry) & ((std::uint64_t{1} << (Size - At)) - 1)) == 0;

#ifdef ASM2ROM_X86_SIMD
__attribute__((target("avx512bw"))) bool ScanAvx512(const char* Bytes, std::size_t Size) {
  ASM2ROM_SCAN(ClassifyAvx512)
}

__attribute__((target("avx2"))) bool ScanAvx2(const char* Bytes, std::size_t Size) {
  const TClassifyAvx2 ClassifyAvx2;
  ASM2ROM_SCAN(ClassifyAvx2)
}

bool ScanSse2(const char* Bytes, std::size_t Size) { ASM2ROM_SCAN(ClassifySse2) }

using TScan = bool (*)(const char*, std::size_t);

TScan BestScan() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512bw")) return ScanAvx512;
  if (__builtin_cpu_supports("avx2")) return ScanAvx2;
  return ScanSse2;
}
bool ScanFirst(std::string_view Values) {
  static const TScan Scan = BestScan();
  return Scan(Values.data(), Values.size());
}
#else
bool ScanBytes(const char* Bytes, std::size_t Size) { ASM2ROM_SCAN(ClassifyBytes) }
#endif

bool IsHexDigit(char C) {
  const char L = static_cast<char>(C | 0x20);
  return (C >= '0' && C <= '9') || (L >= 'a' && L <= 'f');
}

// Tables that a program wrote repeat one value's text ("0x3C, ") over a long
// line. A line whose bytes equal those one period before, but for hex digits
// in the places of the first value's digits, holds values like its first
// ones. Bit I of the returned masks: byte I equals the byte Period before it;
// byte I is a hex digit.
constexpr std::size_t kLongestPeriod = 16;
constexpr std::size_t kWorthAPeriod = 1024;

struct TPeriodMasks {
  std::uint64_t Same = 0, Hex = 0;
};

#define ASM2ROM_PERIODIC(Width, Compare)                                 \
  const std::size_t Step = Width % Period;                               \
  std::size_t Phase = 0;                                                 \
  std::size_t At = Period;                                               \
  for (; At + Width <= Size; At += Width) {                              \
    const TPeriodMasks M = Compare(Bytes + At, Bytes + At - Period);     \
    if (~M.Same & ~(M.Hex & Slots[Phase]) & kAllOf##Width) return false; \
    Phase += Step;                                                       \
    if (Phase >= Period) Phase -= Period;                                \
  }                                                                      \
  if (At == Size) return true;                                           \
  char Here[64] = {}, Before[64] = {};                                   \
  std::memcpy(Here, Bytes + At, Size - At);                              \
  std::memcpy(Before, Bytes + At - Period, Size - At);                   \
  const TPeriodMasks M = Compare(Here, Before);                          \
  return (~M.Same & ~(M.Hex & Slots[Phase]) & ((std::uint64_t{1} << (Size - At)) - 1)) == 0;

constexpr std::uint64_t kAllOf64 = ~std::uint64_t{0};
constexpr std::uint64_t kAllOf32 = 0xFFFFFFFFu;

#ifdef ASM2ROM_X86_SIMD
__attribute__((target("avx512bw"), always_inline)) inline TPeriodMasks CompareAvx512(const char* Here,
                                                                                     const char* Before) {
  const __m512i V = _mm512_loadu_si512(Here);
  const __m512i D = _mm512_sub_epi8(V, _mm512_set1_epi8('0'));
  const __m512i L = _mm512_sub_epi8(_mm512_or_si512(V, _mm512_set1_epi8(0x20)), _mm512_set1_epi8('a'));
  return {_mm512_cmpeq_epi8_mask(V, _mm512_loadu_si512(Before)),
          _mm512_cmple_epu8_mask(D, _mm512_set1_epi8(9)) | _mm512_cmple_epu8_mask(L, _mm512_set1_epi8(5))};
}

__attribute__((target("avx2"), always_inline)) inline TPeriodMasks CompareAvx2(const char* Here, const char* Before) {
  const __m256i V = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Here));
  const __m256i P = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Before));
  const __m256i D = _mm256_sub_epi8(V, _mm256_set1_epi8('0'));
  const __m256i L = _mm256_sub_epi8(_mm256_or_si256(V, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('a'));
  const __m256i Hex = _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(D, _mm256_set1_epi8(9)), D),
                                      _mm256_cmpeq_epi8(_mm256_min_epu8(L, _mm256_set1_epi8(5)), L));
  return {static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(V, P))),
          static_cast<std::uint32_t>(_mm256_movemask_epi8(Hex))};
}

__attribute__((target("avx512bw"))) bool PeriodicAvx512(const char* Bytes, std::size_t Size, std::size_t Period,
                                                        const std::uint64_t* Slots) {
  ASM2ROM_PERIODIC(64, CompareAvx512)
}

__attribute__((target("avx2"))) bool PeriodicAvx2(const char* Bytes, std::size_t Size, std::size_t Period,
                                                  const std::uint64_t* Slots) {
  ASM2ROM_PERIODIC(32, CompareAvx2)
}

using TPeriodic = bool (*)(const char*, std::size_t, std::size_t, const std::uint64_t*);

TPeriodic BestPeriodic() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512bw")) return PeriodicAvx512;
  if (__builtin_cpu_supports("avx2")) return PeriodicAvx2;
  return nullptr;
}

// True when Values repeats its first value and separator as above; false
// says nothing.
bool RepeatsItsFirstValue(std::string_view Values) {
  static const TPeriodic Periodic = BestPeriodic();
  // A short line is scanned sooner than the masks below are made.
  if (!Periodic || Values.size() < kWorthAPeriod || Values[0] != '0' || (Values[1] | 0x20) != 'x') return false;
  std::size_t Digits = 2;
  while (Digits < Values.size() && IsHexDigit(Values[Digits])) ++Digits;
  std::size_t Period = Digits;
  while (Period < Values.size() && (Values[Period] == ',' || Values[Period] == ' ' || Values[Period] == '\t')) ++Period;
  if (Period > kLongestPeriod || !ScanFirst(Values.substr(0, Period + Digits))) return false;
  // Slots[P]: the digit places in a block that starts at phase P of the period.
  std::uint64_t Slots[kLongestPeriod] = {};
  for (std::size_t Phase = 0; Phase < Period; ++Phase)
    for (std::size_t Bit = 0, Place = Phase; Bit < 64; ++Bit, Place = Place + 1 == Period ? 0 : Place + 1)
      if (Place >= 2 && Place < Digits) Slots[Phase] |= std::uint64_t{1} << Bit;
  return Periodic(Values.data(), Values.size(), Period, Slots);
}
#endif

}  // namespace

bool ArePlainValues(std::string_view Values) {
  // The rules look only backwards, so the end is checked here: a value, not a
  // comma or the x of a 0x without digits.
  if (Values.empty() || !IsHexDigit(Values.back())) return false;
#ifdef ASM2ROM_X86_SIMD
  return RepeatsItsFirstValue(Values) || ScanFirst(Values);
#else
  return ScanBytes(Values.data(), Values.size());
#endif
}

bool HoldsControlByte(std::string_view Text) {
  std::size_t At = 0;
#ifdef ASM2ROM_X86_SIMD
  const __m128i Below = _mm_set1_epi8(0x1F), Tab = _mm_set1_epi8('\t'), Delete = _mm_set1_epi8(0x7F);
  for (; At + 16 <= Text.size(); At += 16) {
    const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Text.data() + At));
    const __m128i Control = _mm_andnot_si128(_mm_cmpeq_epi8(V, Tab), _mm_cmpeq_epi8(_mm_min_epu8(V, Below), V));
    if (_mm_movemask_epi8(_mm_or_si128(Control, _mm_cmpeq_epi8(V, Delete)))) return true;
  }
#endif
  for (; At < Text.size(); ++At) {
    const auto Byte = static_cast<unsigned char>(Text[At]);
    if ((Byte < 0x20 && Byte != '\t') || Byte == 0x7F) return true;
  }
  return false;
}
