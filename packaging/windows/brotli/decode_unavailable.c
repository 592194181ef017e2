/* No decoder: creating one fails, as it would when memory runs out, so every unpack of an
   embedded asset gives nothing. Used until lib/brotli is in the tree. */
#include "brotli/decode.h"

BrotliDecoderState* BrotliDecoderCreateInstance(brotli_alloc_func alloc_func, brotli_free_func free_func,
                                                void* opaque) {
  (void)alloc_func;
  (void)free_func;
  (void)opaque;
  return NULL;
}

void BrotliDecoderDestroyInstance(BrotliDecoderState* state) { (void)state; }

BrotliDecoderResult BrotliDecoderDecompressStream(BrotliDecoderState* state, size_t* available_in,
                                                  const uint8_t** next_in, size_t* available_out,
                                                  uint8_t** next_out, size_t* total_out) {
  (void)state;
  (void)available_in;
  (void)next_in;
  (void)available_out;
  (void)next_out;
  (void)total_out;
  return BROTLI_DECODER_RESULT_ERROR;
}
