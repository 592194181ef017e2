// A Brotli stream decoder (RFC 7932), for the builds that have no Brotli library: a resumable
// state machine that takes its input and gives its output in pieces of any size, in the shape
// of libbrotli's BrotliDecoderDecompressStream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vestral::brotli {

class Decoder {
 public:
  enum class Result { Error, Success, NeedsMoreInput, NeedsMoreOutput };

  Decoder();
  ~Decoder();
  Decoder(Decoder&&) noexcept;
  Decoder& operator=(Decoder&&) noexcept;
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Decodes from [*next_in, +*available_in) into [*next_out, +*available_out) and advances both.
  // NeedsMoreInput: every byte given has been taken; call again with more. NeedsMoreOutput:
  // decoded bytes are waiting; call again with room (input not yet taken stays with the
  // caller). Success: the stream is complete and all of it delivered; bytes after its end are
  // left untaken. Error: the stream is corrupt (or memory ran out); every later call fails.
  Result decompress_stream(const std::uint8_t** next_in, std::size_t* available_in,
                           std::uint8_t** next_out, std::size_t* available_out);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vestral::brotli
