/* The part of Brotli's decoder interface that the asset provider calls, for the Windows build:
   Debian has no Brotli built for mingw-w64. Behind it stands lib/brotli's decoder where that
   library is in the tree (decode_vestral.cpp), else no decoder at all (decode_unavailable.c). */
#ifndef VESTRAL_WINDOWS_BROTLI_DECODE_H
#define VESTRAL_WINDOWS_BROTLI_DECODE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct BrotliDecoderStateStruct BrotliDecoderState;
typedef void* (*brotli_alloc_func)(void* opaque, size_t size);
typedef void (*brotli_free_func)(void* opaque, void* address);

typedef enum {
  BROTLI_DECODER_RESULT_ERROR = 0,
  BROTLI_DECODER_RESULT_SUCCESS = 1,
  BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT = 2,
  BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT = 3
} BrotliDecoderResult;

BrotliDecoderState* BrotliDecoderCreateInstance(brotli_alloc_func alloc_func, brotli_free_func free_func,
                                                void* opaque);
void BrotliDecoderDestroyInstance(BrotliDecoderState* state);
BrotliDecoderResult BrotliDecoderDecompressStream(BrotliDecoderState* state, size_t* available_in,
                                                  const uint8_t** next_in, size_t* available_out,
                                                  uint8_t** next_out, size_t* total_out);

#ifdef __cplusplus
}
#endif

#endif
