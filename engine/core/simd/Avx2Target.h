#pragma once

// Functions built for AVX2 inside a build that otherwise stays at the x86-64 baseline, for code
// that a PathTable (SimdPath.h) picks at run time where the processor has it. Functions between
// KARVELON_AVX2_BEGIN and KARVELON_AVX2_END get the target attribute (GCC's target pragma, clang's
// attribute pragma). The plain form leaves FMA out, so that every product and sum rounds as the
// baseline code's do and both paths give the same values; the FMA form is for kernels that need
// not match another path. The contracting form (KARVELON_AVX2_FMA_CONTRACT_BEGIN, closed by
// KARVELON_AVX2_FMA_CONTRACT_END) also lets the compiler fuse a product and the sum that takes it
// into one FMA, for code written in plain arithmetic whose values may move by rounding. The
// explicit form (KARVELON_AVX2_FMA_EXPLICIT_BEGIN, closed by KARVELON_AVX2_FMA_EXPLICIT_END) fuses
// nothing of its own accord, only what the code asks for (std::fma, _mm256_fmadd_pd), so that code
// written once for four lanes and once for one rounds the same in both.

// The four forms by name, for a component that has PathKernels.inc build its AVX2 code: plain
// (KARVELON_AVX2_BEGIN), FMA with the compiler's own contraction (KARVELON_AVX2_FMA_BEGIN, closed
// by KARVELON_AVX2_END), contracting and explicit.
#define KARVELON_AVX2_PLAIN 1
#define KARVELON_AVX2_FMA 2
#define KARVELON_AVX2_FMA_CONTRACT 3
#define KARVELON_AVX2_FMA_EXPLICIT 4

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    #define KARVELON_HAS_AVX2_TARGET 1
    #include <immintrin.h>
    #if defined(__clang__)
        #define KARVELON_AVX2_BEGIN _Pragma ("clang attribute push (__attribute__ ((target (\"avx2\"))), apply_to = function)")
        #define KARVELON_AVX2_FMA_BEGIN \
            _Pragma ("clang attribute push (__attribute__ ((target (\"avx2,fma\"))), apply_to = function)")
        #define KARVELON_AVX2_END _Pragma ("clang attribute pop")
        #define KARVELON_AVX2_FMA_CONTRACT_BEGIN KARVELON_AVX2_FMA_BEGIN _Pragma ("clang fp contract (fast)")
        #define KARVELON_AVX2_FMA_CONTRACT_END _Pragma ("clang fp contract (on)") KARVELON_AVX2_END
        #define KARVELON_AVX2_FMA_EXPLICIT_BEGIN KARVELON_AVX2_FMA_BEGIN _Pragma ("clang fp contract (off)")
        #define KARVELON_AVX2_FMA_EXPLICIT_END _Pragma ("clang fp contract (on)") KARVELON_AVX2_END
    #else
        #define KARVELON_AVX2_BEGIN _Pragma ("GCC push_options") _Pragma ("GCC target (\"avx2\")")
        #define KARVELON_AVX2_FMA_BEGIN _Pragma ("GCC push_options") _Pragma ("GCC target (\"avx2,fma\")")
        #define KARVELON_AVX2_END _Pragma ("GCC pop_options")
        #define KARVELON_AVX2_FMA_CONTRACT_BEGIN KARVELON_AVX2_FMA_BEGIN _Pragma ("GCC optimize (\"fp-contract=fast\")")
        #define KARVELON_AVX2_FMA_CONTRACT_END KARVELON_AVX2_END
        #define KARVELON_AVX2_FMA_EXPLICIT_BEGIN KARVELON_AVX2_FMA_BEGIN _Pragma ("GCC optimize (\"fp-contract=off\")")
        #define KARVELON_AVX2_FMA_EXPLICIT_END KARVELON_AVX2_END
    #endif
    // A PathTable's AVX2 entry: the code's address, or null where the build has no AVX2 code.
    #define KARVELON_AVX2_ENTRY(kernels) (&(kernels))
#else
    #define KARVELON_HAS_AVX2_TARGET 0
    #define KARVELON_AVX2_ENTRY(kernels) nullptr
#endif

// Inlines every call in a function's body into it, so that code defined elsewhere (a model's inline
// members) is compiled under the function's own target and options.
#if defined(__GNUC__) || defined(__clang__)
    #define KARVELON_FLATTEN __attribute__ ((flatten))
#else
    #define KARVELON_FLATTEN
#endif
