// Brotli's decoder interface (brotli/decode.h) over lib/brotli's decoder, for the Windows build.
// Only what the asset provider calls: the default allocator, and the stream call.
#include "brotli/decode.h"

#include "lib/brotli/decoder.hpp"

struct BrotliDecoderStateStruct {
  vestral::brotli::Decoder decoder;
  std::size_t total_out = 0;
};

extern "C" {

BrotliDecoderState* BrotliDecoderCreateInstance(brotli_alloc_func alloc_func, brotli_free_func free_func,
                                                void* opaque) {
  (void)opaque;
  // Allocators of the caller's own are not supported; no caller here passes them.
  if (alloc_func != nullptr || free_func != nullptr) return nullptr;
  return new BrotliDecoderState();
}

void BrotliDecoderDestroyInstance(BrotliDecoderState* state) { delete state; }

BrotliDecoderResult BrotliDecoderDecompressStream(BrotliDecoderState* state, size_t* available_in,
                                                  const uint8_t** next_in, size_t* available_out,
                                                  uint8_t** next_out, size_t* total_out) {
  using Result = vestral::brotli::Decoder::Result;
  const std::size_t room = *available_out;
  const Result result = state->decoder.decompress_stream(next_in, available_in, next_out, available_out);
  state->total_out += room - *available_out;
  if (total_out != nullptr) *total_out = state->total_out;
  switch (result) {
    case Result::Success: return BROTLI_DECODER_RESULT_SUCCESS;
    case Result::NeedsMoreInput: return BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;
    case Result::NeedsMoreOutput: return BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    case Result::Error: break;
  }
  return BROTLI_DECODER_RESULT_ERROR;
}

}  // extern "C"
