// Streams from libbrotli's encoder, at every quality and several window sizes, decoded through
// small and 4 KiB pieces; the same streams cut short and corrupted.
#include "tests/lib/brotli/stream_helpers.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <tuple>

namespace vestral::brotli::testing {
namespace {

// Xorshift generator with shifts 13, 7 and 17 on a 64-bit state. A given seed always yields the
// same sequence, so every corpus sample and every corrupted position is the same on each run.
struct Random {
  std::uint64_t state;
  std::uint32_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // Returns bits 16 to 47 of the state, leaving out the lowest 16 bits.
    return static_cast<std::uint32_t>(state >> 16);
  }
  // Gives a value in [0, n) by modulo. n must not be zero, or the division is undefined.
  std::uint32_t below(std::uint32_t n) { return next() % n; }
};

void append(Bytes& out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }

// English-like prose: common words (many of them in the static dictionary), capitals after a
// full stop, punctuation, numbers, line breaks.
Bytes text(std::size_t size, std::uint64_t seed) {
  static constexpr std::string_view kWords[] = {
      "the",     "of",     "and",      "to",       "in",      "is",       "that",     "for",
      "it",      "with",   "as",       "was",      "on",      "be",       "at",       "by",
      "this",    "from",   "window",   "program",  "page",    "network",  "address",  "request",
      "time",    "people", "between",  "through",  "because", "important", "information",
      "system",  "number", "different", "following", "example", "however", "without",
      "government", "development", "understanding", "nevertheless", "international"};
  Random r{seed};
  Bytes out;
  // Starts true so the first word is capitalised. It is set again after ". " and ".\n", so every
  // sentence starts with a capital.
  bool capital = true;
  while (out.size() < size) {
    std::string word(kWords[r.below(std::size(kWords))]);
    // Every word starts with a lowercase ASCII letter, so shifting by 'a' - 'A' gives the capital,
    // as in "the" to "The".
    if (capital) word[0] = static_cast<char>(word[0] - 'a' + 'A');
    capital = false;
    append(out, word);
    // p is in [0, 20). Cases 0 and 2 end a sentence, 1 adds a comma, and 3 inserts a number from 0
    // to 99999 between spaces. The other 16 cases add a single space, so about one word in ten
    // ends a sentence.
    const std::uint32_t p = r.below(20);
    if (p == 0) {
      append(out, ". ");
      capital = true;
    } else if (p == 1) {
      append(out, ", ");
    } else if (p == 2) {
      append(out, ".\n");
      capital = true;
    } else if (p == 3) {
      append(out, " ");
      append(out, std::to_string(r.below(100000)));
      append(out, " ");
    } else {
      append(out, " ");
    }
  }
  // The loop can overshoot by a word plus its punctuation. The resize gives exactly size bytes,
  // which may cut the last word in half.
  out.resize(size);
  return out;
}

// Words in Cyrillic, Greek, CJK, Hangul, emoji and accented Latin, so the input has 2-, 3- and
// 4-byte UTF-8 sequences. Each word is followed by a space or, one time in eight, by a comma and
// newline.
Bytes utf8_text(std::size_t size, std::uint64_t seed) {
  static constexpr std::string_view kWords[] = {
      "привет", "мир", "окно", "страница", "καλημέρα", "κόσμος", "日本語", "文字化け",
      "한국어", "🙂", "🚀", "naïve", "café", "Straße", "größer", "ok", "the", "и"};
  Random r{seed};
  Bytes out;
  while (out.size() < size) {
    append(out, kWords[r.below(std::size(kWords))]);
    append(out, r.below(8) == 0 ? ",\n" : " ");
  }
  // Cut on a character boundary.
  out.resize(size);
  while (!out.empty() && (out.back() & 0xC0) == 0x80) out.pop_back();
  // After the trailing continuation bytes (10xxxxxx) are popped, a lead byte of 0xC0 or more is
  // popped too. A cut "🙂" F0 9F loses 9F and then F0. A complete final multi-byte character is
  // also dropped, so the result can be up to four bytes shorter than size.
  if (!out.empty() && out.back() >= 0xC0) out.pop_back();
  return out;
}

Bytes random_bytes(std::size_t size, std::uint64_t seed) {
  Random r{seed};
  Bytes out(size);
  // Each byte is the low 8 bits of next(), so the data is effectively incompressible.
  for (std::uint8_t& b : out) b = static_cast<std::uint8_t>(r.next());
  return out;
}

// Runs of one byte and a random block repeated at long distances.
Bytes repeats(std::size_t size) {
  // The first third is the byte 'a' repeated: 100000 bytes for a size of 300000. Then a fixed
  // 3000-byte random block repeats, so matches lie 3000 bytes back, and the last copy is cut by
  // the resize.
  Bytes out(size / 3, 'a');
  const Bytes block = random_bytes(3000, 7);
  while (out.size() < size) out.insert(out.end(), block.begin(), block.end());
  out.resize(size);
  return out;
}

// 16-bit samples of a slow wave with noise: numbers rather than text.
Bytes samples(std::size_t size) {
  Random r{11};
  Bytes out;
  int value = 0;
  int step = 37;
  while (out.size() < size) {
    // Moves by step plus noise in [-4, 4]. With step 37 one leg from -30000 to 30000 takes roughly
    // 1600 samples.
    value += step + static_cast<int>(r.below(9)) - 4;
    // Passing ±30000 reverses the direction, which gives a triangle wave. The noise averages to
    // zero.
    if (value > 30000 || value < -30000) step = -step;
    // Little-endian: low byte first, then the high byte.
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
  }
  out.resize(size);
  return out;
}

// The start page as the frontend ships it.
constexpr std::string_view kStartPage =
    "<!doctype html>\r\n<html>\r\n<head><meta charset=\"utf-8\"><title>VESTRAL</title></head>\r\n"
    "<body></body>\r\n</html>\r\n";
// Pins the page's length, so any edit to the string fails at compile time.
static_assert(kStartPage.size() == 108);

// name becomes part of the gtest parameter names, so it may use only letters, digits and
// underscores.
struct Sample {
  std::string name;
  Bytes data;
};

// Built once on first call (function-local static) and shared by test bodies and name generators.
// Positions matter: Range(0, 14) below must match the 14 entries, and the corruption test picks
// samples by index.
const std::vector<Sample>& samples_corpus() {
  static const std::vector<Sample> corpus = [] {
    std::vector<Sample> c;
    c.push_back({"Empty", {}});
    c.push_back({"OneByte", {'x'}});
    c.push_back({"StartPage", Bytes(kStartPage.begin(), kStartPage.end())});
    // Sizes 4095, 4096 and 4097 straddle the 4096-byte pieces used in expect_round_trip.
    c.push_back({"Text4095", text(4095, 1)});
    c.push_back({"Text4096", text(4096, 2)});
    c.push_back({"Text4097", text(4097, 3)});
    c.push_back({"Text64K", text(65536, 4)});
    c.push_back({"Random4096", random_bytes(4096, 5)});
    c.push_back({"Random4097", random_bytes(4097, 6)});
    c.push_back({"Repeats", repeats(300000)});
    c.push_back({"Utf8", utf8_text(40000, 8)});
    c.push_back({"Samples", samples(100000)});
    c.push_back({"Text1M", text(1 << 20, 9)});
    // Three bytes past a power of two, so the length is not a multiple of any piece size used
    // here.
    c.push_back({"Random1M", random_bytes((1 << 20) + 3, 10)});
    return c;
  }();
  return corpus;
}

// Small pieces where the stream is small enough for them, larger ones for the megabyte inputs.
std::pair<std::size_t, std::size_t> small_pieces(std::size_t size) {
  // Chosen by the decoded size, not the stream size. Up to 5000 bytes decodes one byte in and one
  // out. Text64K (65536) and Samples (100000) get 7 in and 13 out. Repeats, Text1M and Random1M
  // get 61 in and 127 out.
  if (size <= 5000) return {1, 1};
  if (size <= 100000) return {7, 13};
  return {61, 127};
}

void expect_round_trip(const Bytes& data, const Bytes& stream) {
  const auto [in_chunk, out_window] = small_pieces(data.size());
  // Each stream is decoded twice, once in the small pieces and once in 4096-byte pieces in and
  // out.
  for (const auto& [in, out] : {std::pair{in_chunk, out_window}, std::pair<std::size_t, std::size_t>{4096, 4096}}) {
    SCOPED_TRACE("pieces of " + std::to_string(in) + " in, " + std::to_string(out) + " out");
    const Decoded d = decode(stream, in, out);
    ASSERT_EQ(d.result, Decoder::Result::Success);
    // The decoder must report zero unused bytes, so nothing after the stream's end was left over.
    EXPECT_EQ(d.unused, 0u);
    // Checks the size with ASSERT first, so a length mismatch stops the test with a clear message
    // before the contents are compared.
    ASSERT_EQ(d.out.size(), data.size());
    EXPECT_TRUE(d.out == data);
  }
}

// Every proper prefix of a stream is an unfinished stream, and what it gives is the start of
// the output.
void expect_cut_short(const Bytes& data, const Bytes& stream) {
  // Cuts at 0, 1, a third, a half and one short of the end. The caller's non-empty check keeps
  // stream.size() - 1 from wrapping. For a 1-byte stream, cut 1 is skipped.
  for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, stream.size() / 3, stream.size() / 2,
                                stream.size() - 1}) {
    if (cut >= stream.size()) continue;
    SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(stream.size()));
    const Decoded d = decode(std::span(stream).first(cut), 4096, 4096);
    EXPECT_EQ(d.result, Decoder::Result::NeedsMoreInput);
    ASSERT_LE(d.out.size(), data.size());
    // Whatever was produced before the input ran out must be a prefix of the original data.
    EXPECT_TRUE(std::equal(d.out.begin(), d.out.end(), data.begin()));
  }
}

// Parameter is (corpus index, encoder quality).
class RoundTrip : public ::testing::TestWithParam<std::tuple<std::size_t, int>> {};

TEST_P(RoundTrip, EveryWindowSizeInSmallAndLargePieces) {
  const auto [index, quality] = GetParam();
  const Sample& sample = samples_corpus()[index];
  // 10 to 24 is the window range the standard format allows without the large-window extension.
  for (const int window_bits : {10, 16, 22, 24}) {
    SCOPED_TRACE("window bits " + std::to_string(window_bits));
    const Bytes stream = encode(sample.data, quality, window_bits);
    ASSERT_FALSE(stream.empty());
    expect_round_trip(sample.data, stream);
    expect_cut_short(sample.data, stream);
  }
}

// 14 samples times qualities 0 to 11 gives 168 instances, each run at four window sizes.
INSTANTIATE_TEST_SUITE_P(
    Encoder, RoundTrip,
    ::testing::Combine(::testing::Range<std::size_t>(0, 14), ::testing::Range(0, 12)),
    [](const ::testing::TestParamInfo<RoundTrip::ParamType>& info) {
      // Produces names such as "Text64K_Quality11".
      return samples_corpus()[std::get<0>(info.param)].name + "_Quality" + std::to_string(std::get<1>(info.param));
    });

// Text and font modes make the encoder pick other context modes, block splits and dictionary
// words with their transforms.
class EncoderModes : public ::testing::TestWithParam<std::tuple<BrotliEncoderMode, int>> {};

Bytes encode_mode(const Bytes& data, BrotliEncoderMode mode, int quality, int window_bits) {
  BrotliEncoderState* encoder = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
  BrotliEncoderSetParameter(encoder, BROTLI_PARAM_MODE, mode);
  BrotliEncoderSetParameter(encoder, BROTLI_PARAM_QUALITY, static_cast<std::uint32_t>(quality));
  BrotliEncoderSetParameter(encoder, BROTLI_PARAM_LGWIN, static_cast<std::uint32_t>(window_bits));
  BrotliEncoderSetParameter(encoder, BROTLI_PARAM_SIZE_HINT, static_cast<std::uint32_t>(data.size()));
  // The maximum compressed size plus slack lets a single FINISH call write the whole stream.
  Bytes out(BrotliEncoderMaxCompressedSize(data.size()) + 16);
  std::size_t available_in = data.size();
  const std::uint8_t* next_in = data.data();
  std::size_t available_out = out.size();
  std::uint8_t* next_out = out.data();
  // && short-circuits: finished is asked only if the call succeeded, and ok needs both.
  const bool ok = BrotliEncoderCompressStream(encoder, BROTLI_OPERATION_FINISH, &available_in, &next_in,
                                              &available_out, &next_out, nullptr) &&
                  BrotliEncoderIsFinished(encoder);
  BrotliEncoderDestroyInstance(encoder);
  EXPECT_TRUE(ok);
  // available_out is the space left unused, so subtracting it leaves exactly the written bytes.
  out.resize(out.size() - available_out);
  return out;
}

TEST_P(EncoderModes, DecodeToTheInput) {
  const auto [mode, quality] = GetParam();
  for (const char* name : {"StartPage", "Text64K", "Utf8", "Samples"}) {
    SCOPED_TRACE(name);
    const auto& corpus = samples_corpus();
    // Dereferences without a check; each of the four names must exist in the corpus.
    const Sample& sample = *std::find_if(corpus.begin(), corpus.end(), [&](const Sample& s) { return s.name == name; });
    for (const int window_bits : {16, 22}) {
      expect_round_trip(sample.data, encode_mode(sample.data, mode, quality, window_bits));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Encoder, EncoderModes,
                         ::testing::Combine(::testing::Values(BROTLI_MODE_TEXT, BROTLI_MODE_FONT),
                                            ::testing::Values(2, 5, 9, 10, 11)),
                         [](const ::testing::TestParamInfo<EncoderModes::ParamType>& info) {
                           return std::string(std::get<0>(info.param) == BROTLI_MODE_TEXT ? "Text" : "Font") +
                                  "_Quality" + std::to_string(std::get<1>(info.param));
                         });

TEST(LargeWindow, StreamsOfTheExtensionAreRejected) {
  const Bytes data = text(100000, 12);
  BrotliEncoderState* encoder = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
  // With the large-window flag and LGWIN 26, above the standard limit of 24, the encoder writes
  // the extension's stream format. This decoder must answer it with Error.
  BrotliEncoderSetParameter(encoder, BROTLI_PARAM_LARGE_WINDOW, 1);
  BrotliEncoderSetParameter(encoder, BROTLI_PARAM_LGWIN, 26);
  BrotliEncoderSetParameter(encoder, BROTLI_PARAM_QUALITY, 5);
  Bytes stream(BrotliEncoderMaxCompressedSize(data.size()) + 16);
  std::size_t available_in = data.size();
  const std::uint8_t* next_in = data.data();
  std::size_t available_out = stream.size();
  std::uint8_t* next_out = stream.data();
  ASSERT_TRUE(BrotliEncoderCompressStream(encoder, BROTLI_OPERATION_FINISH, &available_in, &next_in,
                                          &available_out, &next_out, nullptr));
  BrotliEncoderDestroyInstance(encoder);
  // Trims to the written length before decoding.
  stream.resize(stream.size() - available_out);
  EXPECT_EQ(decode(stream, 4096, 4096).result, Decoder::Result::Error);
}

// Corrupted streams must end in some result, never in a fault (the sanitizers watch), and an
// error must stay an error.
TEST(Corruption, FlippedBitsAndGarbageEndCleanly) {
  const auto& corpus = samples_corpus();
  // Indices are corpus positions: 2 StartPage, 6 Text64K, 10 Utf8, 11 Samples, 7 Random4096.
  std::vector<Bytes> streams = {
      encode(corpus[2].data, 11, 22),  // start page
      encode(corpus[6].data, 5, 22),   // text
      encode(corpus[6].data, 11, 16),
      encode(corpus[10].data, 10, 18),  // UTF-8
      encode(corpus[11].data, 11, 22),  // samples: signed context
      encode(corpus[7].data, 1, 22),    // random, stored
  };
  Random r{99};
  std::size_t errors = 0;
  std::size_t runs = 0;
  for (const Bytes& stream : streams) {
    std::vector<std::size_t> positions;
    // Every position in the first 48 bytes, where the header and first meta-block headers lie,
    // then 48 random positions.
    for (std::size_t i = 0; i < std::min<std::size_t>(stream.size(), 48); ++i) positions.push_back(i);
    for (int i = 0; i < 48; ++i) positions.push_back(r.below(static_cast<std::uint32_t>(stream.size())));
    for (const std::size_t p : positions) {
      Bytes bad = stream;
      // Flips exactly one random bit per copy. Even positions feed 4096 bytes at a time, odd ones
      // 3; positions divisible by 3 get 4096 bytes of output room, others 5.
      bad[p] ^= static_cast<std::uint8_t>(1u << r.below(8));
      // A damaged length can ask for megabytes; a few are enough to see it through.
      const Decoded d = decode(bad, p % 2 == 0 ? 4096 : 3, p % 3 == 0 ? 4096 : 5, 1 << 20);
      ++runs;
      if (d.result == Decoder::Result::Error) ++errors;
    }
  }
  // 3000 random inputs of 1 to 400 bytes with random piece sizes. The seeds 1000 + i keep each one
  // fixed.
  for (int i = 0; i < 3000; ++i) {
    const Bytes garbage = random_bytes(1 + r.below(400), 1000 + i);
    const Decoded d = decode(garbage, 1 + r.below(64), 1 + r.below(64), 1 << 20);
    ++runs;
    // Bit flips and garbage share one count: more than half of all runs must end in Error.
    if (d.result == Decoder::Result::Error) ++errors;
  }
  // Most damage is seen: a flipped bit rarely keeps a stream valid to its end.
  EXPECT_GT(errors, runs / 2);

  // A fresh decoder fed four 0xFF bytes must fail. The same instance then gets a valid stream and
  // must still fail, so an error stays an error.
  Decoder decoder;
  const Bytes garbage = {0xFF, 0xFF, 0xFF, 0xFF};
  const std::uint8_t* next_in = garbage.data();
  std::size_t available_in = garbage.size();
  // 16 bytes of output room, shared by both calls.
  std::uint8_t out[16];
  std::uint8_t* next_out = out;
  std::size_t available_out = sizeof out;
  ASSERT_EQ(decoder.decompress_stream(&next_in, &available_in, &next_out, &available_out), Decoder::Result::Error);
  // A valid start-page stream, fed only after the error.
  const Bytes good = encode(corpus[2].data, 5, 22);
  next_in = good.data();
  available_in = good.size();
  EXPECT_EQ(decoder.decompress_stream(&next_in, &available_in, &next_out, &available_out), Decoder::Result::Error);
}

}  // namespace
}  // namespace vestral::brotli::testing
