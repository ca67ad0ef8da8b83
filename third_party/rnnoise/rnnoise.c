/* The RNNoise C interface over the module that wasm2c made of RNNoise's
 * WebAssembly build. Every denoiser owns a whole module instance, so states are
 * independent and may live on different threads. */
#include "rnnoise.h"

#include "rnnoise_module.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

enum { FRAME = 480 };

/* The module's imports reach its memory through this. */
struct Z_a_instance_t {
    Z_rnnoise_module_instance_t* module;
};

struct DenoiseState {
    Z_rnnoise_module_instance_t module;
    struct Z_a_instance_t env;
    u32 state;
    u32 in;
    u32 out;
};

static pthread_once_t module_once = PTHREAD_ONCE_INIT;

static void init_module(void) {
    wasm_rt_init();
    Z_rnnoise_module_init_module();
}

static wasm_rt_memory_t* memory_of(struct Z_a_instance_t* env) { return Z_rnnoise_moduleZ_c(env->module); }

/* emscripten_resize_heap: grow the memory to at least `requested` bytes. */
u32 Z_aZ_a(struct Z_a_instance_t* env, u32 requested) {
    wasm_rt_memory_t* mem = memory_of(env);
    u64 pages = ((u64)requested + 65535u) / 65536u;
    if (pages <= mem->pages) return 1;
    if (pages > mem->max_pages) return 0;
    return wasm_rt_grow_memory(mem, (u32)(pages - mem->pages)) == (u32)-1 ? 0 : 1;
}

/* emscripten_memcpy_big: a copy inside the module's memory. */
void Z_aZ_b(struct Z_a_instance_t* env, u32 dst, u32 src, u32 n) {
    wasm_rt_memory_t* mem = memory_of(env);
    if ((u64)dst + n > mem->size || (u64)src + n > mem->size) wasm_rt_trap(WASM_RT_TRAP_OOB);
    memmove(mem->data + dst, mem->data + src, n);
}

DenoiseState* rnnoise_create(RNNModel* model) {
    if (model != NULL) return NULL; /* only the built-in model is available */
    pthread_once(&module_once, init_module);
    DenoiseState* st = calloc(1, sizeof *st);
    if (st == NULL) return NULL;
    st->env.module = &st->module;
    Z_rnnoise_module_instantiate(&st->module, &st->env);
    Z_rnnoise_moduleZ_d(&st->module); /* static constructors */
    st->state = Z_rnnoise_moduleZ_h(&st->module, 0);
    st->in = Z_rnnoise_moduleZ_e(&st->module, FRAME * sizeof(float));
    st->out = Z_rnnoise_moduleZ_e(&st->module, FRAME * sizeof(float));
    if (st->state == 0 || st->in == 0 || st->out == 0) {
        Z_rnnoise_module_free(&st->module);
        free(st);
        return NULL;
    }
    return st;
}

float rnnoise_process_frame(DenoiseState* st, float* out, const float* in) {
    wasm_rt_memory_t* mem = memory_of(&st->env);
    memcpy(mem->data + st->in, in, FRAME * sizeof(float));
    float p = Z_rnnoise_moduleZ_j(&st->module, st->state, st->out, st->in);
    mem = memory_of(&st->env); /* the call may have grown (moved) the memory */
    memcpy(out, mem->data + st->out, FRAME * sizeof(float));
    return p;
}

void rnnoise_destroy(DenoiseState* st) {
    if (st == NULL) return;
    Z_rnnoise_moduleZ_i(&st->module, st->state);
    Z_rnnoise_module_free(&st->module);
    free(st);
}
