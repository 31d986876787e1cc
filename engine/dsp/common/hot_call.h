#pragma once
// LUMO_HOT_CALL: the calling convention of the engine's internal kernels that
// run once or more per voice and span.
//
// The 64-bit Windows convention keeps xmm6-xmm15 across calls, so every kernel
// that uses them (nearly every vector loop) stores those ten registers on entry
// and loads them back on return: 20 moves per call, several times per voice and
// 64-sample span. The System V convention (the one Linux builds use) lets a
// callee use all sixteen registers and passes six integer and eight float
// arguments in registers. A Windows-convention caller of such a kernel saves
// the ten registers once, in its own prologue; kernels called from kernels of
// this convention save nothing. So the attribute goes on whole chains below one
// caller that runs once per span (the caller's own convention stays), and
// never on a function a host, a library or a function pointer of the other
// convention reaches.
//
// On Linux this is the default convention already and the macro is empty:
// the code and its floating-point operations are the same either way.
#if defined(_WIN64) && defined(__GNUC__)
#define LUMO_HOT_CALL __attribute__((sysv_abi))
#else
#define LUMO_HOT_CALL
#endif
