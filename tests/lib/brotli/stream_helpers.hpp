// Driving the decoder the way the asset provider does, and libbrotli's encoder as the reference
// that produces the streams.
#pragma once

#include "lib/brotli/decoder.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vestral::brotli::testing {

using Bytes = std::vector<std::uint8_t>;

struct Decoded {
  Decoder::Result result = Decoder::Result::Error;
  Bytes out;
  std::size_t unused = 0;  // input bytes left untaken at Success
};

// Hands `stream` over in pieces of `in_chunk` bytes, the next one only when the decoder asks
// for it, and takes the output through a window of `out_window` bytes. Checks the contract of
// every call on the way: no more written than there was room for, NeedsMoreInput only with all
// input taken, NeedsMoreOutput only with the window full. Stops with NeedsMoreOutput once more
// than `max_out` bytes came out.
inline Decoded decode(std::span<const std::uint8_t> stream, std::size_t in_chunk, std::size_t out_window,
                      std::size_t max_out = SIZE_MAX) {
  Decoder decoder;
  Decoded d;
  std::size_t fed = 0;
  const std::uint8_t* next_in = nullptr;
  std::size_t available_in = 0;
  Bytes window(out_window);
  for (;;) {
    std::uint8_t* next_out = window.data();
    std::size_t available_out = out_window;
    const std::uint8_t* before_in = next_in;
    const std::size_t before_available = available_in;
    d.result = decoder.decompress_stream(&next_in, &available_in, &next_out, &available_out);
    if (available_out > out_window || next_out != window.data() + (out_window - available_out) ||
        available_in > before_available || next_in != before_in + (before_available - available_in)) {
      ADD_FAILURE() << "pointers and sizes out of step";
      d.result = Decoder::Result::Error;
      return d;
    }
    d.out.insert(d.out.end(), window.data(), window.data() + (out_window - available_out));
    if (d.out.size() > max_out) return d;
    switch (d.result) {
      case Decoder::Result::Success:
        d.unused = available_in + (stream.size() - fed);
        return d;
      case Decoder::Result::Error:
        return d;
      case Decoder::Result::NeedsMoreOutput:
        if (available_out != 0) {
          ADD_FAILURE() << "NeedsMoreOutput with " << available_out << " bytes of room left";
          return d;
        }
        break;
      case Decoder::Result::NeedsMoreInput:
        if (available_in != 0) {
          ADD_FAILURE() << "NeedsMoreInput with " << available_in << " bytes not taken";
          return d;
        }
        if (fed == stream.size()) return d;
        next_in = stream.data() + fed;
        available_in = std::min(in_chunk, stream.size() - fed);
        fed += available_in;
        break;
    }
  }
}

inline Bytes encode(std::span<const std::uint8_t> data, int quality, int window_bits,
                    BrotliEncoderMode mode = BROTLI_MODE_GENERIC) {
  std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
  Bytes out(std::max<std::size_t>(size, 16));
  size = out.size();
  static const std::uint8_t kNothing = 0;
  const bool ok = BrotliEncoderCompress(quality, window_bits, mode, data.size(),
                                        data.empty() ? &kNothing : data.data(), &size, out.data());
  EXPECT_TRUE(ok) << "quality " << quality << " window " << window_bits;
  out.resize(ok ? size : 0);
  return out;
}

}  // namespace vestral::brotli::testing
