/* The wasm2c runtime for the denoiser.
 *
 * The module's memory is checked by the hardware: each instance reserves its
 * whole 32-bit address space plus the largest static offset as inaccessible
 * pages and opens only the pages the module has. A load or store outside them
 * faults like any wild access in a native library, so the generated code needs
 * no bounds test of its own.
 *
 * No signal handler is installed: the runtime's would catch every SIGSEGV in
 * the process and jump back into the module, turning a crash anywhere else in
 * the program into a bogus trap. Without it a stray access simply ends the
 * process. Traps the module raises itself (unreachable code, a bad indirect
 * call, an integer division by zero) abort: the module is broken and there is
 * nothing sensible to resume. */
#include "wasm-rt.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>

#if !WASM_RT_MEMCHECK_SIGNAL_HANDLER || !WASM_RT_SKIP_SIGNAL_RECOVERY
#error "the denoiser is built with guard pages and without the runtime's SIGSEGV handler"
#endif

void talvane_rnnoise_trap(wasm_rt_trap_t code);

void talvane_rnnoise_trap(wasm_rt_trap_t code) {
    fprintf(stderr, "rnnoise: WebAssembly trap %d\n", (int)code);
    abort();
}

#define WASM_RT_TRAP_HANDLER talvane_rnnoise_trap

/* The runtime's own memory allocation reserves the space but, when the memory
 * is freed, unmaps only the pages in use and leaves the rest of the
 * reservation behind: every denoiser ever made would keep 8 GiB of address
 * space and one mapping until the process runs out of either. Its versions are
 * renamed out of the way and replaced below; growing stays the runtime's (it
 * only opens more pages inside the reservation). */
#define wasm_rt_allocate_memory talvane_unused_allocate_memory
#define wasm_rt_free_memory talvane_unused_free_memory
#include "wasm-rt-impl.c"
#undef wasm_rt_allocate_memory
#undef wasm_rt_free_memory

/* Any address the module can form: a 32-bit index plus a 32-bit static offset. */
static const size_t reservation = (size_t)1 << 33;

void wasm_rt_allocate_memory(wasm_rt_memory_t* memory, uint32_t initial_pages, uint32_t max_pages) {
    const size_t bytes = (size_t)initial_pages * PAGE_SIZE;
    void* data = mmap(NULL, reservation, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED) {
        perror("rnnoise: reserving the module's memory");
        abort();
    }
    if (bytes > 0 && mprotect(data, bytes, PROT_READ | PROT_WRITE) != 0) {
        perror("rnnoise: opening the module's memory");
        abort();
    }
    memory->data = data;
    memory->size = (uint32_t)bytes;
    memory->pages = initial_pages;
    memory->max_pages = max_pages;
}

void wasm_rt_free_memory(wasm_rt_memory_t* memory) {
    /* Unmapping a whole mapping of our own cannot fail short of a broken pointer. */
    if (memory->data != NULL) munmap(memory->data, reservation);
    memory->data = NULL;
    memory->size = 0;
    memory->pages = 0;
}
