#pragma once

// The engine's hot loops (windowing, power spectra, neighbourhood maxima,
// peak flags, thinning counts) are ones the compiler runs on vectors. Marked
// with this, they are built twice, for baseline x86-64 and for AVX2 (eight
// floats a step in place of four), and the processor's own is picked when
// the program starts. AVX2 brings no fused multiply-add, so each product and
// sum is rounded as in the baseline build: both give the same bits. Left out
// under the sanitizers, whose start-up runs after the choice is made.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define SONARK_VECTOR_LOOPS __attribute__((target_clones("avx2", "default")))
#else
#define SONARK_VECTOR_LOOPS
#endif
