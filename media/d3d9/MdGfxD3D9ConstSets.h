// The Direct3D 9 back end's shader constant sets: four layers of constants over each of the six
// constant register files, so that the library (set 0), the GPU filters, the user shaders and the
// model renderer write their constants without overwriting each other. Each register goes to the
// device from the highest active set that uses it; a change of the active sets re-sends exactly
// the registers whose supplier changed, one device call per run. A copy of what the device holds
// lets a device reset send everything again.
#pragma once

#include <cstdint>

enum {
    D3D9_CONST_VS_FLOAT = 0, // 256 registers of four floats
    D3D9_CONST_VS_INT,       // 16 of four ints
    D3D9_CONST_VS_BOOL,      // 16 of one BOOL
    D3D9_CONST_PS_FLOAT,     // 224 of four floats
    D3D9_CONST_PS_INT,       // 16 of four ints
    D3D9_CONST_PS_BOOL,      // 16 of one BOOL
    D3D9_CONST_KIND_NUM,
    D3D9_CONST_SET_NUM = 4,
    D3D9_CONST_MAX_REGISTERS = 256,
    D3D9_CONST_NO_SUPPLIER = 255,
};

struct CONST_RANGE_D3D9 {
    uint16_t start, end; // half-open
};

struct CONST_SET_RECORD_D3D9 {
    // The ranges the set uses, sorted by start, disjoint and not touching.
    CONST_RANGE_D3D9 ranges[D3D9_CONST_MAX_REGISTERS];
    int32_t rangeCount;
    int32_t registerCount; // of the kind
    int32_t registerSize;  // bytes
    uint8_t values[D3D9_CONST_MAX_REGISTERS * 16]; // register r at r x registerSize
};

struct SHADER_CONST_SETS_D3D9 {
    int32_t active[D3D9_CONST_SET_NUM];
    int32_t activeMask;
    CONST_SET_RECORD_D3D9 sets[D3D9_CONST_KIND_NUM][D3D9_CONST_SET_NUM];
    // 1 where the set has written the register and not given it back.
    uint8_t used[D3D9_CONST_KIND_NUM][D3D9_CONST_SET_NUM][D3D9_CONST_MAX_REGISTERS];
    CONST_SET_RECORD_D3D9 device[D3D9_CONST_KIND_NUM]; // what was last sent (values only)
    uint8_t supplier[D3D9_CONST_KIND_NUM][D3D9_CONST_MAX_REGISTERS]; // set number, 255 for none
};

// The process's sets.
extern SHADER_CONST_SETS_D3D9 g_D3D9ConstSets;

// The registers of kind 0..5 (0 outside).
int ConstRegisterCount_D3D9(int kind);

// Zeroes the record, no supplier anywhere, no set active. 0.
int InitShaderConstantSets_D3D9(SHADER_CONST_SETS_D3D9 *sets);
// Makes the sets of bits 0..3 of mask the active ones and sends the registers whose supplier
// changed to one that exists. 0; -1 without a device.
int SelectShaderConstantSets_D3D9(SHADER_CONST_SETS_D3D9 *sets, int mask);
// Writes count registers from first of the kind into the set (recording their range as used when
// recordUse is set) and sends those this set supplies. 0; -1 for a kind, set or range outside the
// register file (nothing changes).
int SetShaderConstants_D3D9(SHADER_CONST_SETS_D3D9 *sets, int kind, int set, int first, const void *values, int count,
                            int recordUse);
// Gives the registers back: each one this set supplied goes to the next lower active set that uses
// it (or to none), and the registers with a new supplier are sent. 0; -1 as above.
int ResetShaderConstants_D3D9(SHADER_CONST_SETS_D3D9 *sets, int kind, int set, int first, int count);
// Sends count registers from first to the device when programmable shaders are in use, from values
// or (null) from the suppliers, and keeps them in the device copy either way. 0; -1 without a
// device or for a range outside the file.
int UploadShaderConstants_D3D9(SHADER_CONST_SETS_D3D9 *sets, int kind, int first, const void *values, int count);
// Adds (add set) or cuts out the range [first, first + count) of a record's used ranges. 0.
int UpdateConstantRanges_D3D9(CONST_SET_RECORD_D3D9 *record, int add, int first, int count);
// Sends every register of every file, merged from the suppliers (after a device reset). 0; -1
// without a device.
int ResendShaderConstants_D3D9(SHADER_CONST_SETS_D3D9 *sets);

// Writes register 0 of set 0 in both float files: vertex (0, 1, 0, 0), pixel (0, 0.5, 1, 2). 0.
int WriteBaseConstants_D3D9();
// The sets as at a device start: initialised, register 0 written, set 0 alone active. 0.
int ResetShaderConstantSets_D3D9();
