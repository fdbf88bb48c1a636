/*
 * Holds the one shared generator, constructed at its first use.
 */
#include "data/CrtRandom.h"

CrtRandom &GetCrtRandom() {
    static CrtRandom generator(1);
    return generator;
}
