#pragma once

// Marks a function whose loops are independent lanes of double arithmetic: where the compiler can
// choose AVX2 at run time (GCC, x86-64, ELF), it builds a second copy with four lanes a vector
// instead of two and picks one when the program loads; elsewhere the one baseline copy stays. No
// FMA is enabled, so every product and sum rounds as in the baseline copy and both give the same
// values.
#if defined(__x86_64__) && defined(__GNUC__) && ! defined(__clang__) && defined(__ELF__)
    #define KARVELON_AVX2_CLONES __attribute__ ((target_clones ("avx2", "default")))
#else
    #define KARVELON_AVX2_CLONES
#endif
