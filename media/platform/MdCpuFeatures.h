// The processor's wide-register features, asked once: of the processor and of the system, which
// must keep the wide registers across thread switches. The vector paths of the software renderer
// and the image layer choose themselves by these at run time. Elsewhere than on x86 with gcc or
// clang every answer is no.
#pragma once

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__i386__) || defined(__x86_64__))
inline bool MdCpuHasAvx2() {
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);
    return has;
}
// AVX-512 with its byte and word operations and byte permutes (F, BW and VBMI).
inline bool MdCpuHasAvx512Vbmi() {
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                                       __builtin_cpu_supports("avx512vbmi"));
    return has;
}
#else
inline bool MdCpuHasAvx2() { return false; }
inline bool MdCpuHasAvx512Vbmi() { return false; }
#endif
