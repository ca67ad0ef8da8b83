/* RNNoise 0.2: noise suppression and voice probability on 480-sample frames at
 * 48 kHz, samples in the 16-bit range. Only the calls the program uses. */
#ifndef TALVANE_RNNOISE_H
#define TALVANE_RNNOISE_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DenoiseState DenoiseState;
typedef struct RNNModel RNNModel;

/* A new, independent denoiser with the built-in model (pass NULL); NULL when it
 * cannot be made. */
DenoiseState* rnnoise_create(RNNModel* model);

/* Denoises one frame of 480 samples from `in` into `out` (which may be the same
 * buffer) and returns the probability that the frame holds voice. */
float rnnoise_process_frame(DenoiseState* st, float* out, const float* in);

void rnnoise_destroy(DenoiseState* st);

#ifdef __cplusplus
}
#endif

#endif
