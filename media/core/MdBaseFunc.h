// The media layer's base functions: memory blocks, 128-bit multiply and divide, math wrappers and
// the sine table, the process-wide flags, error-message formatting, and the narrow and wide forms
// of the string and formatting functions (MdChar.h), which use the layer's current char format
// and wide format.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "MdChar.h"

// ---- Memory blocks (sizes in bytes) ---------------------------------------------------------------

void FillMemoryBytes(void *block, int value, size_t size);
void FillMemoryWords(void *block, uint32_t value, size_t count);  // count 32-bit words
// The blocks must not overlap.
void CopyMemoryBytes(void *destination, const void *source, size_t size);
// Correct for overlapping blocks; returns 0.
int MoveMemoryBytes(void *destination, const void *source, size_t size);
// 0 when equal. At the first differing byte: -1 when the first block's byte is the greater, 1 when
// it is the smaller (the reverse of memcmp; callers only test for zero).
int CompareMemoryBytes(const void *first, const void *second, size_t size);

// ---- 128-bit arithmetic ----------------------------------------------------------------------------
// 128-bit values are four 32-bit words, least significant first.

// out = a × b, unsigned.
void Multiply128(uint64_t a, uint64_t b, uint32_t out[4]);
// *quotient = the low 64 bits of n ÷ d, unsigned, truncated. Returns 0; a divisor of 0 stores 0
// and returns -1.
int Divide128(const uint32_t n[4], uint64_t d, uint64_t *quotient);

// ---- Math ------------------------------------------------------------------------------------------

// Truncated toward zero. NaN and values outside the range give the lowest value of the type (as
// the x86 conversion instructions do).
int64_t DoubleToInt64(double value);
void ConvertFloat4ToInt4(const float in[4], int out[4]);
void ConvertDouble4ToInt4(const double in[4], int out[4]);
float SqrtFloat(float x);
double SqrtDouble(double x);
float PowFloat(float x, float y);
float ExpFloat(float x);
float AcosFloat(float x);
double Log10Double(double x);
double Atan2Double(double y, double x);
void SinCosFloat(float angle, float *sine, float *cosine);
void SinCosDouble(double angle, double *sine, double *cosine);

// The sine table: 65,536 floats, entry i = sin(2π·i / 65,536). Built by the layer's start.
constexpr size_t kSineTableSize = 65536;
void BuildSineTable();
const float *GetSineTable();
// Sine and cosine of an angle up to ±10 radians from the table (index = angle × 65,536 / 2π
// rounded, modulo 65,536; the cosine 16,384 entries further on); larger angles use SinCosFloat.
void SinCosFromTable(float angle, float *sine, float *cosine);

// ---- Flags -----------------------------------------------------------------------------------------

int SetEndRequestFlag();
int ClearEndRequestFlag();
int GetEndRequestFlag();
int SetASyncLoadEnabled(int flag);
int IsASyncLoadEnabled();

// ---- Error messages --------------------------------------------------------------------------------

// The layer's error report receives the formatted text (installed by the layer's start); without
// one, FormatErrorMessage returns -1.
typedef int (*LibErrorReportFunc)(const char16_t *text);
void SetLibErrorReportFunc(LibErrorReportFunc report);
// Formats into a UTF-16LE text of at most 1,024 units with the wide form of the formatting engine
// (%s and %c take wide strings and characters, %S and %C narrow ones) and hands it to the error
// report; returns the report's result.
int FormatErrorMessage(const char16_t *format, ...);

// ---- Narrow forms (the char format) -------------------------------------------------------------------
// Sizes of the S functions in bytes; of the printf forms in code units.

size_t NarrowStrLen(const char *s);
void NarrowStrCpy(char *dst, const char *src);
void NarrowStrCpyS(char *dst, size_t size, const char *src);
void NarrowStrCatS(char *dst, size_t size, const char *src);
int NarrowStrCmp(const char *a, const char *b);
int NarrowSnprintf(char *buffer, size_t size, const char *format, ...);
int NarrowVsnprintf(char *buffer, size_t size, const char *format, va_list args);
int NarrowSscanf(const char *text, const char *format, ...);

// ---- Wide forms (the wide format) -------------------------------------------------------------------

size_t WideStrLen(const char16_t *s);
void WideStrCpy(char16_t *dst, const char16_t *src);
void WideStrCpyS(char16_t *dst, size_t size, const char16_t *src);
void WideStrCat(char16_t *dst, const char16_t *src);
void WideStrCatS(char16_t *dst, size_t size, const char16_t *src);
int WideStrCmp(const char16_t *a, const char16_t *b);
int WideStrICmp(const char16_t *a, const char16_t *b);
const char16_t *WideStrChr(const char16_t *s, uint32_t code);
const char16_t *WideStrStr(const char16_t *s, const char16_t *sub);
void WideStrNCpyS(char16_t *dst, size_t size, const char16_t *src, size_t n);
char16_t *WideStrUpr(char16_t *s);
char16_t *WideItoa(int value, char16_t *buffer, int radix);
int WideSnprintf(char16_t *buffer, size_t size, const char16_t *format, ...);
int WideVsnprintf(char16_t *buffer, size_t size, const char16_t *format, va_list args);
int WideSprintf(char16_t *buffer, const char16_t *format, ...);
int WideSscanf(const char16_t *text, const char16_t *format, ...);
