/* The wasm2c runtime, built with explicit bounds checks instead of a process-wide
 * SIGSEGV handler, and with traps turned into an immediate abort: a trap means
 * the module is broken, and there is nothing sensible to resume. */
#include "wasm-rt.h"

#include <stdio.h>
#include <stdlib.h>

void talvane_rnnoise_trap(wasm_rt_trap_t code);

void talvane_rnnoise_trap(wasm_rt_trap_t code) {
    fprintf(stderr, "rnnoise: WebAssembly trap %d\n", (int)code);
    abort();
}

#define WASM_RT_TRAP_HANDLER talvane_rnnoise_trap
#include "wasm-rt-impl.c"
