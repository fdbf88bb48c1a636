// The part of the clocks that both halves share: the 128-bit scaling.
#include "MdClock.h"

#include "MdBaseFunc.h"

uint64_t MulDivUint64(uint64_t value, uint64_t multiplier, uint64_t divisor) {
    uint32_t product[4];
    Multiply128(value, multiplier, product);
    uint64_t quotient = 0;
    Divide128(product, divisor, &quotient);
    return quotient;
}
