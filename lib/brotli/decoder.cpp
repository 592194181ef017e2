// Brotli decoding as a state machine of small units: a header field, one prefix code length,
// one command, one literal. A unit reads its bits and commits its effect only once all of them
// were there; when the input runs out inside one, the reader goes back to where the unit began
// and keeps the few bytes from there on, and the next call repeats that unit alone. Output goes
// through a ring buffer of the stream's window, which grows with the output up to that size.
#include "lib/brotli/decoder.hpp"

#include "lib/brotli/context.hpp"
#include "lib/brotli/tables.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <new>
#include <vector>

namespace vestral::brotli {
namespace {

using detail::ContextMode;

// Decoding tables index the first 8 bits directly; longer codes go through a subtable linked from
// that root entry.
constexpr unsigned kRootBits = 8;
constexpr std::uint32_t kLiteralAlphabet = 256;
constexpr std::uint32_t kCommandAlphabet = 704;
constexpr std::uint32_t kBlockCountAlphabet = 26;
// The largest alphabet any table builder sees; it sizes the per-symbol arrays in append_table,
// read_simple_code and CodeReader.
constexpr std::uint32_t kMaxAlphabet = 704;
constexpr std::uint32_t kCodeLengthCodes = 18;
// The ring's first size, or the whole window when that is smaller; room() doubles it as output
// grows.
constexpr std::size_t kInitialRing = 4096;
// A unit is at most a few dozen bytes; more kept back than this means a fault of ours.
constexpr std::size_t kMaxCarry = 4096;

// The order in which the code length code lengths appear in the stream; step i of the read loop
// sets the length of symbol kCodeLengthOrder[i].
constexpr std::uint8_t kCodeLengthOrder[kCodeLengthCodes] = {1, 2,  3, 4, 0, 5, 17, 6, 16,
                                                             7, 8, 9, 10, 11, 12, 13, 14, 15};
// The fixed code of the code length code lengths, by the next four bits.
constexpr std::uint8_t kCodeLengthLengthBits[16] = {2, 2, 2, 3, 2, 2, 2, 4, 2, 2, 2, 3, 2, 2, 2, 4};
// Paired with the bits table: peek the next four bits, take as many as that table says, and this
// table gives the code length; shorter patterns repeat across the 16 slots, so the bits after them
// do not change the entry.
constexpr std::uint8_t kCodeLengthLengthValue[16] = {0, 4, 3, 2, 0, 4, 3, 1, 0, 4, 3, 2, 0, 4, 3, 5};

// A block count symbol gives a base and a number of extra bits read right after it; the count is
// base plus extra, as read_block_count() does, e.g. symbol 5 gives 25 plus 3 bits.
constexpr std::uint32_t kBlockCountBase[kBlockCountAlphabet] = {
    1,   5,   9,   13,  17,  25,   33,   41,   49,   65,   81,    97,    113,
    145, 177, 209, 241, 305, 369, 497, 753, 1265, 2289, 4337, 8433, 16625};
constexpr std::uint8_t kBlockCountExtra[kBlockCountAlphabet] = {2, 2, 2, 2, 3, 3, 3, 3, 4,  4,  4,  4,  5,
                                                                5, 5, 5, 6, 6, 7, 8, 9, 10, 11, 12, 13, 24};

// Insert length codes 0..23: the base plus kInsertExtra[code] raw bits, e.g. code 8 gives 10 plus
// two bits, so 10..13.
constexpr std::uint32_t kInsertBase[24] = {0,  1,  2,  3,   4,   5,   6,   8,   10,   14,   18,   26,
                                           34, 50, 66, 98, 130, 194, 322, 578, 1090, 2114, 6210, 22594};
constexpr std::uint8_t kInsertExtra[24] = {0, 0, 0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 7, 8, 9, 10, 12, 14, 24};
// Copy length codes work the same way from a base of 2, e.g. code 10 gives 14 plus two bits, so
// 14..17.
constexpr std::uint32_t kCopyBase[24] = {2,  3,  4,  5,  6,  7,   8,   9,   10,  12,   14,   18,
                                         22, 30, 38, 54, 70, 102, 134, 198, 326, 582, 1094, 2118};
constexpr std::uint8_t kCopyExtra[24] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 7, 8, 9, 10, 24};
// Insert and copy length code offsets of the eleven 64-symbol cells of the command alphabet.
constexpr std::uint8_t kCellInsert[11] = {0, 0, 0, 0, 8, 8, 0, 16, 8, 16, 16};
// A command symbol's cell is symbol >> 6; within the cell, bits 3..5 add to the insert offset and
// bits 0..2 to the copy offset (see command()).
constexpr std::uint8_t kCellCopy[11] = {0, 8, 0, 8, 0, 8, 16, 0, 16, 8, 16};

// Short distance codes 0..15: which of the last four distances, and what to add to it.
constexpr std::uint8_t kShortCodeIndex[16] = {0, 1, 2, 3, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1};
// Added to the chosen distance, e.g. code 5 is the last distance plus one and code 10 the
// second-to-last minus one.
constexpr std::int8_t kShortCodeDelta[16] = {0, 0, 0, 0, -1, 1, -2, 2, -3, 3, -1, 1, -2, 2, -3, 3};

// A block count that never runs out: one block type covers the whole meta-block.
constexpr std::uint32_t kEndlessBlock = 0xFFFFFFFFu;

// One entry of a decoding table: a symbol and its code length, or, in the root table, where a
// subtable of (bits - kRootBits) more bits starts.
struct Entry {
  // The symbol, or for a root link the subtable's offset from the table's start.
  std::uint16_t value;
  // Bits the code takes: 0 for a one-symbol code, and above kRootBits for a root link, where it is
  // kRootBits plus the subtable's index width.
  std::uint8_t bits;
};
using Table = std::vector<Entry>;

// Canonical codes are laid out most significant bit first but the stream is read least significant
// bit first, so each code is mirrored, e.g. 0b011 of length 3 becomes 0b110.
std::uint32_t reverse_bits(std::uint32_t code, unsigned length) {
  std::uint32_t out = 0;
  for (unsigned i = 0; i < length; ++i) {
    out = (out << 1) | (code & 1);
    code >>= 1;
  }
  return out;
}

// Appends the decoding table of a complete canonical code to `out`.
void append_table(const std::uint8_t* lengths, std::uint32_t alphabet, Table& out) {
  // Counts codes per length; lengths index a 16-slot array, so each must be below 16.
  std::uint32_t count[16] = {};
  for (std::uint32_t s = 0; s < alphabet; ++s) ++count[lengths[s]];
  // Unused symbols must not shift the first code of length 1, so their count is dropped before the
  // canonical codes are laid out.
  count[0] = 0;
  std::uint32_t next[16] = {};
  std::uint32_t code = 0;
  // The first code of each length, canonical style: with lengths {1, 2, 2}, next[1] = 0 and
  // next[2] = 2, so the three symbols get 0, 10 and 11.
  for (unsigned length = 1; length < 16; ++length) {
    code = (code + count[length - 1]) << 1;
    next[length] = code;
  }
  const std::size_t base = out.size();
  out.resize(base + (std::size_t{1} << kRootBits), Entry{0, 0});
  // For each root slot, the most extra bits any long code starting with those 8 bits needs; it
  // sizes that slot's subtable.
  std::uint8_t sub_bits[1u << kRootBits] = {};
  // Mirrored codes by symbol, reused by the second pass that fills subtables; only entries of
  // nonzero lengths are written and read.
  std::uint16_t reversed[kMaxAlphabet];
  for (std::uint32_t s = 0; s < alphabet; ++s) {
    const unsigned length = lengths[s];
    if (length == 0) continue;
    // next[length]++ gives the symbols of one length consecutive codes in symbol order.
    const std::uint32_t r = reverse_bits(next[length]++, length);
    reversed[s] = static_cast<std::uint16_t>(r);
    if (length <= kRootBits) {
      // A short code fills every slot whose low `length` bits match it, since the bits above
      // belong to the codes that follow, e.g. mirrored code 01 of length 2 fills slots 1, 5, 9 and
      // so on.
      for (std::uint32_t i = r; i < (1u << kRootBits); i += 1u << length) {
        out[base + i] = Entry{static_cast<std::uint16_t>(s), static_cast<std::uint8_t>(length)};
      }
    } else {
      // Long codes sharing their low 8 bits share one subtable, as wide as the longest of them
      // needs.
      std::uint8_t& depth = sub_bits[r & ((1u << kRootBits) - 1)];
      depth = std::max<std::uint8_t>(depth, static_cast<std::uint8_t>(length - kRootBits));
    }
  }
  // Subtables go after the root table in slot order; each root link stores its offset from `base`,
  // which decode() adds to the table pointer it was given.
  for (std::uint32_t p = 0; p < (1u << kRootBits); ++p) {
    if (sub_bits[p] == 0) continue;
    const std::size_t offset = out.size() - base;
    out.resize(out.size() + (std::size_t{1} << sub_bits[p]), Entry{0, 0});
    out[base + p] = Entry{static_cast<std::uint16_t>(offset), static_cast<std::uint8_t>(kRootBits + sub_bits[p])};
  }
  // Second pass: now that every subtable exists, each long code fills the subtable slots whose low
  // bits match its remaining bits, stepping by 1 << (length - kRootBits) as in the root table.
  for (std::uint32_t s = 0; s < alphabet; ++s) {
    const unsigned length = lengths[s];
    if (length <= kRootBits) continue;
    const Entry link = out[base + (reversed[s] & ((1u << kRootBits) - 1))];
    const std::uint32_t size = 1u << (link.bits - kRootBits);
    for (std::uint32_t i = reversed[s] >> kRootBits; i < size; i += 1u << (length - kRootBits)) {
      out[base + link.value + i] = Entry{static_cast<std::uint16_t>(s), static_cast<std::uint8_t>(length)};
    }
  }
}

// A code of one symbol, which takes no bits.
void append_single(std::uint32_t symbol, Table& out) {
  // Every root slot holds the symbol with 0 bits, so decode() returns it without taking any input.
  out.resize(out.size() + (std::size_t{1} << kRootBits), Entry{static_cast<std::uint16_t>(symbol), 0});
}

// Reads least significant bit first from the bytes kept from the last call followed by the
// caller's input. Reading past the end yields zeros and marks the reader starved: the unit in
// progress is then discarded and repeated once more input is there.
class BitReader {
 public:
  // Starts a call's reading at the first kept byte; acc_ and nbits_ are not reset, so the bits
  // unload() left in them from the last call are read ahead of the kept bytes.
  void attach(const std::uint8_t* carry, std::size_t carry_size, const std::uint8_t* input,
              std::size_t input_size) {
    carry_ = carry;
    carry_size_ = carry_size;
    input_ = input;
    input_size_ = input_size;
    pos_ = 0;
    starved_ = false;
  }

  // Tops the accumulator up to more than 56 bits where the input allows, so reads of up to 24 bits
  // need no second fill.
  void fill() {
    if (nbits_ > 56) return;
    if constexpr (std::endian::native == std::endian::little) {
      // Whole words straight from the caller's input while it lasts.
      if (pos_ >= carry_size_ && input_size_ - (pos_ - carry_size_) >= 8) {
        std::uint64_t word;
        std::memcpy(&word, input_ + (pos_ - carry_size_), 8);
        // Whole bytes that fit in the free high part of the accumulator, e.g. with 10 bits held, 6
        // bytes are taken and 58 bits are then held.
        const unsigned bytes = (64 - nbits_) / 8;
        // With the accumulator empty all 8 bytes are taken, and a 64-bit shift would be undefined,
        // so the mask is only built for fewer.
        if (bytes < 8) word &= (std::uint64_t{1} << (8 * bytes)) - 1;
        acc_ |= word << nbits_;
        nbits_ += 8 * bytes;
        pos_ += bytes;
        return;
      }
    }
    // Byte by byte, first from the kept bytes, then from the input; at the end of both it stops
    // and leaves fewer bits than asked.
    while (nbits_ <= 56) {
      std::uint8_t byte;
      if (pos_ < carry_size_) {
        byte = carry_[pos_];
      } else if (pos_ - carry_size_ < input_size_) {
        byte = input_[pos_ - carry_size_];
      } else {
        return;
      }
      acc_ |= std::uint64_t{byte} << nbits_;
      nbits_ += 8;
      ++pos_;
    }
  }

  // At most 24 bits.
  std::uint32_t read(unsigned n) {
    if (n == 0) return 0;
    // Too few bits even after a fill: the value is 0 and the reader is starved; callers check
    // starved() once a unit's reads are done, not after each read.
    if (nbits_ < n) {
      fill();
      if (nbits_ < n) {
        starved_ = true;
        return 0;
      }
    }
    const std::uint32_t value = static_cast<std::uint32_t>(acc_ & ((std::uint64_t{1} << n) - 1));
    drop(n);
    return value;
  }

  // Checks without reading, so no starved mark is set; uncompressed() uses it to stop before a
  // byte that is not there.
  bool available(unsigned n) {
    if (nbits_ < n) fill();
    return nbits_ >= n;
  }

  // The next bits, zero beyond the end of the input, for a table lookup.
  std::uint32_t peek() {
    // Only the low 32 bits are returned; decode() uses at most kRootBits plus one subtable's width
    // of them.
    fill();
    return static_cast<std::uint32_t>(acc_);
  }
  // Takes `n` bits that peek() showed, if they are there.
  bool take(unsigned n) {
    // A code longer than the bits held means its lookup saw padding zeros; the bits stay in place
    // and the unit will be repeated.
    if (n > nbits_) {
      starved_ = true;
      return false;
    }
    drop(n);
    return true;
  }

  // The bits up to the next byte boundary.
  std::uint32_t read_padding() { return read(nbits_ % 8); }

  // Skips up to `n` whole bytes when on a byte boundary; returns how many.
  std::size_t skip_bytes(std::size_t n) {
    // Bytes already in the accumulator go first; this needs nbits_ to be a multiple of 8, which
    // the read_padding() before it gives.
    std::size_t skipped = 0;
    while (skipped < n && nbits_ >= 8) {
      drop(8);
      ++skipped;
    }
    // The rest is skipped by moving pos_ alone, across the kept bytes and the input; it never goes
    // past their end, so 0 means no byte is there yet.
    const std::size_t left = carry_size_ + input_size_ - pos_;
    const std::size_t more = std::min(n - skipped, left);
    pos_ += more;
    return skipped + more;
  }

  bool starved() const { return starved_; }

  // Marks the start of the next unit; a later rollback() returns here, so stages call it after
  // each unit they commit.
  void checkpoint() { mark_ = Mark{acc_, nbits_, pos_}; }
  // Clears the starved mark too, since the bits read past the mark are given back.
  void rollback() {
    acc_ = mark_.acc;
    nbits_ = mark_.nbits;
    pos_ = mark_.pos;
    starved_ = false;
  }
  // Gives back the whole bytes fetched ahead, so that only the current byte's bits stay here.
  void unload() {
    // Afterwards every byte before pos_ has been fetched and the fewer than 8 bits held are the
    // unused rest of the last of them; run() then drops the bytes before pos_ and keeps the rest.
    const unsigned whole = nbits_ / 8;
    pos_ -= whole;
    nbits_ -= whole * 8;
    // Clears the bits given back; with nbits_ now below 8 the shift is in range.
    acc_ &= (std::uint64_t{1} << nbits_) - 1;
  }
  std::size_t position() const { return pos_; }

 private:
  void drop(unsigned n) {
    acc_ >>= n;
    nbits_ -= n;
  }

  // The reader's position at the start of the unit in progress.
  struct Mark {
    std::uint64_t acc;
    unsigned nbits;
    std::size_t pos;
  };

  // Bits fetched but not yet read, the next one in bit 0.
  std::uint64_t acc_ = 0;
  unsigned nbits_ = 0;
  const std::uint8_t* carry_ = nullptr;
  std::size_t carry_size_ = 0;
  const std::uint8_t* input_ = nullptr;
  std::size_t input_size_ = 0;
  // Offset into the kept bytes followed by the input, taken as one sequence.
  std::size_t pos_ = 0;
  bool starved_ = false;
  Mark mark_{};
};

// What a stage tells the driver: go on with the next unit, stop until more input or output room
// comes, fail, or end the stream.
enum class Step { Continue, NeedInput, NeedOutput, Error, Finished };

// Where decoding stands between units; dispatch() calls the handler of the current stage, and
// handlers set the next stage only after their unit's bits were all there.
enum class Stage : std::uint8_t {
  StreamHeader,
  MetaBlockHeader,
  MetadataSkip,
  Uncompressed,
  BlockTypeCount,
  BlockTypeCode,
  BlockCountCode,
  FirstBlockCount,
  DistanceParameters,
  ContextMapHeader,
  ContextMapCode,
  ContextMapSymbols,
  ContextMapTransform,
  PrefixCodes,
  Command,
  Literals,
  Distance,
  Copy,
  DictionaryWord,
  MetaBlockDone,
  StreamEnd,
  Finished,
  Failed,
};

// Block types and counts of one category (literals, commands, distances).
struct Category {
  // Number of block types; 1 means no switches and an endless block.
  std::uint32_t types = 1;
  std::uint32_t last[2] = {1, 0};  // second-to-last and last block type; the last is current
  // Items left in the current block; next_block() reads a switch when this is 0.
  std::uint32_t count = kEndlessBlock;
  // The block type code and block count code, built only when types > 1.
  Table type_code;
  Table count_code;
};

// A block switch read ahead of its commit.
struct BlockState {
  std::uint32_t last[2];
  std::uint32_t count;
};

// A complex prefix code being read, kept between units.
struct CodeReader {
  // True between units while the lengths of a code are read; the next call to read_prefix_code()
  // then skips the header and resumes the loop.
  bool reading_lengths = false;
  std::uint32_t alphabet = 0;
  std::uint32_t symbol = 0;
  // The length of the run of 16s or 17s just read, or 0; a following repeat code of the same kind
  // extends it.
  std::uint32_t repeat = 0;
  // The length that run repeats, so a 16 after a 17, or the reverse, starts a new run.
  std::uint32_t repeat_length = 0;
  // The length code 16 repeats; it is 8 until a nonzero length is read.
  std::uint32_t previous_length = 8;
  // Room left in the code, out of 32768 (1 << 15); a length L takes 32768 >> L, and a complete
  // code ends at exactly 0.
  std::int32_t space = 0;
  Table length_code;
  std::uint8_t lengths[kMaxAlphabet] = {};
};

// Flips the character at `p` in place and returns how many bytes it spans, judged by the lead
// byte: below 0xC0 it is one byte and only ASCII a..z change; below 0xE0 it is two bytes with the
// second flipped by 32; else three with the third flipped by 5; `left` keeps the flips inside the
// word.
int uppercase(std::uint8_t* p, std::size_t left) {
  if (p[0] < 0xC0) {
    if (p[0] >= 'a' && p[0] <= 'z') p[0] ^= 32;
    return 1;
  }
  if (p[0] < 0xE0) {
    if (left > 1) p[1] ^= 32;
    return 2;
  }
  if (left > 2) p[2] ^= 5;
  return 3;
}

}  // namespace

struct Decoder::State {
  // Reads the bytes kept from the last call, then the caller's input.
  BitReader in;
  // Bytes from the start of the unit that ran out of input; more than kMaxCarry fails the call.
  std::vector<std::uint8_t> carry;
  // The caller's output pointer and room, set at the start of each run().
  std::uint8_t** next_out = nullptr;
  std::size_t* available_out = nullptr;

  Stage stage = Stage::StreamHeader;

  std::size_t window_size = 0;  // the farthest a distance may reach back
  std::size_t ring_limit = 0;   // the ring's final size, 1 << WBITS
  std::vector<std::uint8_t> ring;
  // Bytes decoded so far; ring positions are total_out masked by the ring size, a power of two at
  // every size the ring takes.
  std::uint64_t total_out = 0;
  // Bytes handed to the caller; the total_out - flushed bytes between wait in the ring, and room()
  // and writable() keep them within its size.
  std::uint64_t flushed = 0;

  bool is_last = false;
  std::uint32_t remaining = 0;  // bytes of the meta-block (or its metadata) still to come

  Category categories[3];
  unsigned category = 0;  // the one whose header is being read
  // Distance parameters: the postfix bit count and the number of direct codes, already shifted by
  // postfix_bits.
  std::uint32_t postfix_bits = 0;
  std::uint32_t direct_codes = 0;
  // 16 short codes, the direct codes, and 48 << postfix_bits coded ones, e.g. postfix 1 and 4
  // direct read as 8 give 16 + 8 + 96 = 120.
  std::uint32_t distance_alphabet = 0;
  // One per literal block type; the literal context is computed from the last two bytes in that
  // mode.
  std::vector<ContextMode> context_modes;

  std::uint32_t trees[2] = {1, 1};  // literal and distance prefix code counts
  // Literal map: 64 entries per literal block type; distance map: 4 per distance block type; each
  // entry is the index of a prefix code.
  std::vector<std::uint8_t> context_maps[2];
  unsigned map = 0;  // the context map being read
  // Symbols 1..map_rle_max of the map's code are zero runs; 0 means there are none.
  std::uint32_t map_rle_max = 0;
  // Next entry of the map being read, kept across units.
  std::uint32_t map_position = 0;
  Table map_code;

  Table codes[3];  // the literal, command and distance prefix codes, one after another
  // Start of each prefix code within its category's table, indexed by tree or block type; its size
  // tells prefix_codes() how many are done.
  std::vector<std::uint32_t> code_offsets[3];
  // Category of the next prefix code to read.
  unsigned code_category = 0;
  CodeReader reader;

  // Literals of the current command still to write.
  std::uint32_t insert_left = 0;
  std::uint32_t copy_length = 0;
  // Set for command symbols below 128, which use the last distance and read no distance code.
  bool implicit_distance = false;
  // Distance of the copy in progress.
  std::uint32_t distance = 0;
  std::uint32_t copy_left = 0;
  // The last four distances as a ring written at distance_index & 3; with index 4 the last is 4
  // and the one before it 11, and these act as the distances before any copy.
  std::uint32_t distances[4] = {16, 15, 11, 4};
  std::uint32_t distance_index = 4;  // the last distance is distances[(index - 1) & 3]
  // The dictionary word with its transform's prefix and suffix, written out by emit_word().
  std::uint8_t word[24 + 2 * 256] = {};
  std::uint32_t word_length = 0;
  std::uint32_t word_position = 0;

  Result run(const std::uint8_t** next_in, std::size_t* available_in, std::uint8_t** out,
             std::size_t* out_size);
  Step dispatch();

  // --- output ------------------------------------------------------------------------
  void flush() {
    // Copies waiting bytes to the caller, oldest first, in pieces that stop at the ring's end, as
    // far as the caller's room goes.
    const std::size_t mask = ring.size() - 1;
    while (flushed < total_out && *available_out > 0) {
      const std::size_t start = static_cast<std::size_t>(flushed) & mask;
      const std::size_t n = static_cast<std::size_t>(
          std::min<std::uint64_t>({total_out - flushed, ring.size() - start, *available_out}));
      std::memcpy(*next_out, ring.data() + start, n);
      *next_out += n;
      *available_out -= n;
      flushed += n;
    }
  }

  // Whether a byte may be written now. Decoding runs ahead of the caller by a little at most:
  // once what waits fills the caller's room, the call returns.
  bool room() {
    // While total_out equals the size, every byte sits at its own index, so growing the vector
    // keeps their places under the new mask; writable() stops writes at that point so the growth
    // happens before any wrap.
    if (total_out == ring.size() && ring.size() < ring_limit) {
      // Nothing has wrapped yet, so the bytes keep their places.
      ring.resize(std::min(ring_limit, ring.size() * 2));
    }
    const std::uint64_t pending = total_out - flushed;
    if (pending == 0) return true;
    // Flushes when what waits already fills the caller's room or the whole ring; smaller backlogs
    // are left to gather.
    if (pending >= *available_out || pending == ring.size()) flush();
    const std::uint64_t left = total_out - flushed;
    // Yes if nothing waits, or if the caller still has room and the ring a free slot; e.g. with
    // the caller's room 0 and one byte waiting, the answer is no and the stage returns NeedOutput.
    return left == 0 || (*available_out > 0 && left < ring.size());
  }

  // How many bytes may be written after room() said yes, before asking again.
  std::size_t writable() const {
    const std::uint64_t pending = total_out - flushed;
    // Free ring slots, so unflushed bytes are not overwritten.
    std::uint64_t n = ring.size() - pending;
    // While the ring can still grow, writes stop at its end so room() can double it before the
    // first wrap.
    if (ring.size() < ring_limit) n = std::min<std::uint64_t>(n, ring.size() - total_out);
    // Up to the caller's room beyond what waits, so decoding stays only a little ahead; at least
    // 1, so a yes from room() always allows a byte.
    const std::uint64_t ahead = *available_out > pending ? *available_out - pending : 1;
    return static_cast<std::size_t>(std::max<std::uint64_t>(1, std::min(n, ahead)));
  }

  void put(std::uint8_t byte) {
    // Writes without checks; room() and writable() must have allowed it.
    ring[static_cast<std::size_t>(total_out) & (ring.size() - 1)] = byte;
    ++total_out;
  }

  // Bytes before the start of the output read as 0, which the literal context of the first two
  // bytes relies on; literals() asks only for 1 and 2 back.
  std::uint8_t back(std::uint64_t distance_back) const {
    if (distance_back > total_out) return 0;
    return ring[static_cast<std::size_t>(total_out - distance_back) & (ring.size() - 1)];
  }

  // --- reading -----------------------------------------------------------------------
  // A fault seen in bits that were all there; past the end of the input, nothing is known yet.
  bool invalid(bool fault) const { return fault && !in.starved(); }

  // A root lookup, then a subtable lookup for long codes; take() marks the reader starved if the
  // code found is longer than the bits there, and the caller's starved check then discards the
  // symbol.
  std::uint32_t decode(const Entry* table) {
    const std::uint32_t bits = in.peek();
    Entry e = table[bits & ((1u << kRootBits) - 1)];
    if (e.bits > kRootBits) {
      e = table[e.value + ((bits >> kRootBits) & ((1u << (e.bits - kRootBits)) - 1))];
    }
    in.take(e.bits);
    return e.value;
  }

  // A 0 bit gives 0; otherwise 3 bits n follow, where n = 0 gives 1 and any other n gives (1 << n)
  // plus n bits, e.g. n = 3 gives 8..15.
  std::uint32_t read_var_byte() {
    if (in.read(1) == 0) return 0;
    const std::uint32_t n = in.read(3);
    if (n == 0) return 1;
    return (1u << n) + in.read(n);
  }

  std::uint32_t read_block_count(const Table& code) {
    const std::uint32_t symbol = decode(code.data());
    return kBlockCountBase[symbol] + in.read(kBlockCountExtra[symbol]);
  }

  // Reads a block switch when the current block has run out; commit with commit_block().
  BlockState next_block(const Category& c) {
    // Works on a copy, so a starved read leaves the category as it was.
    BlockState s{{c.last[0], c.last[1]}, c.count};
    if (c.count == kEndlessBlock) return s;
    if (s.count == 0) {
      const std::uint32_t symbol = decode(c.type_code.data());
      // Symbol 0 selects the second-to-last type, 1 the last plus one, and n >= 2 type n - 2; e.g.
      // with 3 types and last type 2, symbol 1 gives 3, wrapped to 0.
      std::uint32_t type = symbol == 0 ? s.last[0] : symbol == 1 ? s.last[1] + 1 : symbol - 2;
      if (type >= c.types) type -= c.types;
      s.count = read_block_count(c.count_code);
      s.last[0] = s.last[1];
      s.last[1] = type;
    }
    // The item about to be read belongs to this block, so it is counted off now; a new block's
    // count is read in full and then reduced by one.
    --s.count;
    return s;
  }
  static void commit_block(Category& c, const BlockState& s) {
    c.last[0] = s.last[0];
    c.last[1] = s.last[1];
    c.count = s.count;
  }

  Step read_prefix_code(std::uint32_t alphabet, Table& out);
  Step read_simple_code(std::uint32_t alphabet, Table& out);

  // --- stages ------------------------------------------------------------------------
  Step stream_header();
  Step meta_block_header();
  Step metadata_skip();
  Step uncompressed();
  Step block_type_count();
  Step next_category();
  Step distance_parameters();
  Step context_map_header();
  Step context_map_symbols();
  Step context_map_transform();
  Step next_context_map();
  Step prefix_codes();
  Step command();
  Step literals();
  Step after_insert();
  Step distance_code();
  Step dictionary_word(std::uint64_t word_id);
  Step copy();
  Step emit_word();
};

// --- prefix codes ----------------------------------------------------------------------

Step Decoder::State::read_simple_code(std::uint32_t alphabet, Table& out) {
  // One to four symbols, each in just enough bits to cover the alphabet: 8 for 256, 10 for 704.
  const std::uint32_t count = in.read(2) + 1;
  unsigned bits = 0;
  while ((1u << bits) < alphabet) ++bits;
  std::uint32_t symbols[4] = {};
  for (std::uint32_t i = 0; i < count; ++i) {
    symbols[i] = in.read(bits);
    // A symbol out of range or listed twice is an error only if its bits were really read.
    if (invalid(symbols[i] >= alphabet || std::find(symbols, symbols + i, symbols[i]) != symbols + i)) {
      return Step::Error;
    }
  }
  // Only a four-symbol code has the extra bit, which chooses lengths 1, 2, 3, 3 over 2, 2, 2, 2.
  const bool tree_select = count == 4 && in.read(1) != 0;
  // Nothing is appended before this check, so a repeated unit finds `out` unchanged.
  if (in.starved()) return Step::NeedInput;
  if (count == 1) {
    append_single(symbols[0], out);
    return Step::Continue;
  }
  // Lengths in the order the symbols were listed; codes then go by symbol value.
  static constexpr std::uint8_t kLengths[5][4] = {{}, {}, {1, 1}, {1, 2, 2}, {2, 2, 2, 2}};
  static constexpr std::uint8_t kSelectedLengths[4] = {1, 2, 3, 3};
  // The table builder takes lengths by symbol value, so the listed symbols' lengths are placed
  // into a full-alphabet array.
  std::uint8_t lengths[kMaxAlphabet] = {};
  for (std::uint32_t i = 0; i < count; ++i) {
    lengths[symbols[i]] = tree_select ? kSelectedLengths[i] : kLengths[count][i];
  }
  append_table(lengths, alphabet, out);
  return Step::Continue;
}

// Reads one prefix code and appends its table to `out`. A complex code's lengths are read one
// unit each, so this is resumed where it stopped; it must begin a unit of its own.
Step Decoder::State::read_prefix_code(std::uint32_t alphabet, Table& out) {
  // Holds the code between calls; one complex code is read at a time.
  CodeReader& r = reader;
  if (!r.reading_lengths) {
    // 1 marks a simple code; 0, 2 or 3 is the count of leading code length code lengths taken as
    // zero.
    const std::uint32_t skip = in.read(2);
    if (skip == 1) return read_simple_code(alphabet, out);
    std::uint8_t code_lengths[kCodeLengthCodes] = {};
    std::int32_t space = 32;
    unsigned used = 0;
    std::uint32_t only = 0;
    // Each length takes 2 to 4 bits; peek() shows the next 4, and the fixed tables give the
    // pattern's width and value.
    for (std::uint32_t i = skip; i < kCodeLengthCodes; ++i) {
      const std::uint32_t bits = in.peek() & 15;
      // A failed take() means the input ran out; the starved check below stops the unit.
      if (!in.take(kCodeLengthLengthBits[bits])) break;
      const std::uint8_t length = kCodeLengthLengthValue[bits];
      code_lengths[kCodeLengthOrder[i]] = length;
      if (length != 0) {
        // Space counts in 1/32: length L takes 32 >> L, and reading stops as soon as the code is
        // full.
        space -= 32 >> length;
        ++used;
        only = kCodeLengthOrder[i];
        if (space <= 0) break;
      }
    }
    if (in.starved()) return Step::NeedInput;
    // A single used length is accepted as it is; otherwise the lengths must fill the space
    // exactly.
    if (used != 1 && space != 0) return Step::Error;
    r.length_code.clear();
    if (used == 1) {
      // One code length symbol, so each following length costs no bits.
      append_single(only, r.length_code);
    } else {
      append_table(code_lengths, kCodeLengthCodes, r.length_code);
    }
    // From here on the header is committed: the checkpoint makes a repeat resume at the first
    // symbol length instead of rereading the header.
    r.reading_lengths = true;
    r.alphabet = alphabet;
    r.symbol = 0;
    r.repeat = 0;
    r.repeat_length = 0;
    r.previous_length = 8;
    r.space = 32768;
    // Symbols not reached before the space runs out stay at length 0.
    std::fill(r.lengths, r.lengths + kMaxAlphabet, std::uint8_t{0});
    in.checkpoint();
  }
  // One symbol length or repeat run per unit, each ending in a checkpoint, so a resumed call
  // continues at r.symbol.
  while (r.symbol < r.alphabet && r.space > 0) {
    const std::uint32_t code = decode(r.length_code.data());
    // Codes 0..15 are plain lengths; a zero length takes no space and leaves previous_length as it
    // was.
    if (code < 16) {
      if (in.starved()) return Step::NeedInput;
      r.repeat = 0;
      r.lengths[r.symbol++] = static_cast<std::uint8_t>(code);
      if (code != 0) {
        r.previous_length = code;
        // A length L takes 32768 >> L of the 15-bit space.
        r.space -= 32768 >> code;
      }
    } else {
      // 16 repeats the last nonzero length, 17 repeats zero; a run of the same kind extends
      // the one before it.
      const unsigned extra_bits = code == 16 ? 2 : 3;
      const std::uint32_t length = code == 16 ? r.previous_length : 0;
      const std::uint32_t extra = in.read(extra_bits);
      if (in.starved()) return Step::NeedInput;
      if (r.repeat_length != length) {
        r.repeat = 0;
        r.repeat_length = length;
      }
      // A repeat extends the count it follows: new = ((old - 2) << extra_bits) + extra + 3; e.g.
      // 16 with extra 2 gives 5, then 16 with extra 1 gives ((5 - 2) << 2) + 4 = 16, so 11 more
      // symbols.
      const std::uint32_t old = r.repeat;
      std::uint32_t repeat = old > 0 ? (old - 2) << extra_bits : 0;
      repeat += extra + 3;
      const std::uint32_t delta = repeat - old;
      // The run may not pass the end of the alphabet.
      if (delta > r.alphabet - r.symbol) return Step::Error;
      std::fill(r.lengths + r.symbol, r.lengths + r.symbol + delta, static_cast<std::uint8_t>(length));
      r.symbol += delta;
      r.repeat = repeat;
      // delta symbols of length L take delta << (15 - L), the same as delta times 32768 >> L.
      if (length != 0) r.space -= static_cast<std::int32_t>(delta << (15 - length));
    }
    in.checkpoint();
  }
  // The alphabet's end was reached with room left, or the space was overfilled: not a complete
  // code.
  if (r.space != 0) return Step::Error;
  // Cleared before the table is built, so the next code starts with its own header.
  r.reading_lengths = false;
  append_table(r.lengths, r.alphabet, out);
  return Step::Continue;
}

// --- the stream and meta-block headers -------------------------------------------------

Step Decoder::State::stream_header() {
  // A 0 first bit means 16 bits; otherwise 3 bits n give 17 + n, and n = 0 reads 3 more bits m,
  // where 0 gives 17 and 2..7 give 8 + m.
  unsigned window_bits = 16;
  if (in.read(1) != 0) {
    const std::uint32_t n = in.read(3);
    if (n != 0) {
      window_bits = 17 + n;
    } else {
      const std::uint32_t m = in.read(3);
      if (in.starved()) return Step::NeedInput;
      if (m == 1) return Step::Error;  // the large-window escape, which this format lacks
      window_bits = m == 0 ? 17 : 8 + m;
    }
  }
  if (in.starved()) return Step::NeedInput;
  // e.g. window bits 22 give a 4194304-byte ring and a window of 4194288 bytes.
  ring_limit = std::size_t{1} << window_bits;
  window_size = ring_limit - 16;
  // The ring starts small and grows to ring_limit as output arrives.
  ring.assign(std::min(ring_limit, kInitialRing), 0);
  stage = Stage::MetaBlockHeader;
  return Step::Continue;
}

Step Decoder::State::meta_block_header() {
  // A last meta-block whose next bit is set is empty and ends the stream.
  const bool last = in.read(1) != 0;
  if (last && in.read(1) != 0) {
    if (in.starved()) return Step::NeedInput;
    is_last = true;
    stage = Stage::StreamEnd;
    return Step::Continue;
  }
  // 3 means metadata; 0, 1 and 2 give 4, 5 or 6 nibbles of length.
  const std::uint32_t nibbles = in.read(2);
  if (nibbles == 3) {
    if (invalid(in.read(1) != 0)) return Step::Error;  // reserved
    // The metadata length in 0 to 3 bytes, low byte first; with 0 bytes there is nothing to skip.
    const std::uint32_t size_bytes = in.read(2);
    std::uint32_t size = 0;
    std::uint32_t top = 0;
    for (std::uint32_t i = 0; i < size_bytes; ++i) {
      top = in.read(8);
      size |= top << (8 * i);
    }
    // With more than one length byte, a top byte of 0 is rejected, since the length would fit in
    // fewer.
    if (invalid(size_bytes > 1 && top == 0)) return Step::Error;
    if (invalid(in.read_padding() != 0)) return Step::Error;
    if (in.starved()) return Step::NeedInput;
    is_last = last;
    // Stored as the length minus one, e.g. a single byte 4 gives 5 bytes to skip.
    remaining = size_bytes > 0 ? size + 1 : 0;
    stage = Stage::MetadataSkip;
    return Step::Continue;
  }
  const std::uint32_t count = nibbles + 4;
  std::uint32_t length = 0;
  std::uint32_t top = 0;
  // Length minus one in 4-bit nibbles, low first; e.g. 4 nibbles 15, 15, 0, 0 give 255 and a
  // meta-block of 256 bytes.
  for (std::uint32_t i = 0; i < count; ++i) {
    top = in.read(4);
    length |= top << (4 * i);
  }
  if (invalid(count > 4 && top == 0)) return Step::Error;
  // Only a meta-block that is not last can be stored raw; its bytes then start at the next byte
  // boundary.
  const bool raw = !last && in.read(1) != 0;
  if (raw && invalid(in.read_padding() != 0)) return Step::Error;
  if (in.starved()) return Step::NeedInput;
  is_last = last;
  remaining = length + 1;
  if (raw) {
    stage = Stage::Uncompressed;
  } else {
    category = 0;
    stage = Stage::BlockTypeCount;
  }
  return Step::Continue;
}

Step Decoder::State::metadata_skip() {
  // Whole bytes are skipped per step with a checkpoint after each, so a repeat skips only what is
  // left.
  while (remaining > 0) {
    const std::size_t skipped = in.skip_bytes(remaining);
    if (skipped == 0) return Step::NeedInput;
    remaining -= static_cast<std::uint32_t>(skipped);
    in.checkpoint();
  }
  stage = Stage::MetaBlockDone;
  return Step::Continue;
}

Step Decoder::State::uncompressed() {
  // One byte per unit, room first, so a byte is never read without a place to put it.
  while (remaining > 0) {
    if (!room()) return Step::NeedOutput;
    if (!in.available(8)) return Step::NeedInput;
    put(static_cast<std::uint8_t>(in.read(8)));
    --remaining;
    in.checkpoint();
  }
  stage = Stage::MetaBlockDone;
  return Step::Continue;
}

Step Decoder::State::block_type_count() {
  // e.g. a var byte of 2 gives 3 block types.
  const std::uint32_t types = read_var_byte() + 1;
  if (in.starved()) return Step::NeedInput;
  Category& c = categories[category];
  c.types = types;
  // Starting pair: current type 0, the one before it 1, so switch symbol 0 then selects type 1.
  c.last[0] = 1;
  c.last[1] = 0;
  c.type_code.clear();
  c.count_code.clear();
  // One type: no codes follow, and the block never ends.
  if (types == 1) {
    c.count = kEndlessBlock;
    return next_category();
  }
  stage = Stage::BlockTypeCode;
  return Step::Continue;
}

Step Decoder::State::next_category() {
  // Literal, command and distance categories in turn.
  if (++category < 3) {
    stage = Stage::BlockTypeCount;
  } else {
    stage = Stage::DistanceParameters;
  }
  return Step::Continue;
}

Step Decoder::State::distance_parameters() {
  const std::uint32_t postfix = in.read(2);
  // The direct code count is read in units of 1 << postfix, e.g. postfix 2 and a read of 3 give
  // 12.
  const std::uint32_t direct = in.read(4) << postfix;
  // One 2-bit context mode per literal block type.
  std::vector<ContextMode> modes(categories[0].types);
  for (ContextMode& mode : modes) mode = static_cast<ContextMode>(in.read(2));
  if (in.starved()) return Step::NeedInput;
  postfix_bits = postfix;
  direct_codes = direct;
  distance_alphabet = 16 + direct + (48u << postfix);
  context_modes = std::move(modes);
  map = 0;
  stage = Stage::ContextMapHeader;
  return Step::Continue;
}

Step Decoder::State::context_map_header() {
  // Number of prefix codes this map chooses among.
  const std::uint32_t count = read_var_byte() + 1;
  std::uint32_t rle_max = 0;
  // Run-length coding of zeros is offered only when there is more than one code.
  if (count >= 2 && in.read(1) != 0) rle_max = in.read(4) + 1;
  if (in.starved()) return Step::NeedInput;
  trees[map] = count;
  // 64 literal contexts per literal block type, 4 distance contexts per distance block type.
  const std::size_t size = map == 0 ? 64u * categories[0].types : 4u * categories[2].types;
  context_maps[map].assign(size, 0);
  // With one code every entry is 0, as assign() left it, so nothing more is read.
  if (count == 1) return next_context_map();
  map_rle_max = rle_max;
  map_position = 0;
  map_code.clear();
  stage = Stage::ContextMapCode;
  return Step::Continue;
}

Step Decoder::State::context_map_symbols() {
  std::vector<std::uint8_t>& values = context_maps[map];
  while (map_position < values.size()) {
    const std::uint32_t symbol = decode(map_code.data());
    std::uint32_t run = 1;
    std::uint32_t value = 0;
    // Above rle_max the symbol is a value shifted down by rle_max; 1..rle_max is a run of (1 << s)
    // plus s extra bits of zeros; 0 is a single zero. E.g. with rle_max 4, symbol 3 gives 8..15
    // zeros and symbol 6 the value 2.
    if (symbol > map_rle_max) {
      value = symbol - map_rle_max;
    } else if (symbol > 0) {
      run = (1u << symbol) + in.read(symbol);
    }
    if (in.starved()) return Step::NeedInput;
    // A run may not pass the end of the map.
    if (run > values.size() - map_position) return Step::Error;
    if (value != 0) values[map_position] = static_cast<std::uint8_t>(value);
    map_position += run;  // the map starts out all zero
    in.checkpoint();
  }
  stage = Stage::ContextMapTransform;
  return Step::Continue;
}

Step Decoder::State::context_map_transform() {
  // One bit selects the inverse move-to-front step on the map.
  const bool inverse_move_to_front = in.read(1) != 0;
  if (in.starved()) return Step::NeedInput;
  if (inverse_move_to_front) {
    std::uint8_t order[256];
    for (unsigned i = 0; i < 256; ++i) order[i] = static_cast<std::uint8_t>(i);
    // Each value is an index into the list of recent values, and the value found moves to the
    // front; e.g. 1, 1 turns into 1, 0, since after the first step the list starts 1, 0.
    for (std::uint8_t& v : context_maps[map]) {
      const std::uint8_t index = v;
      const std::uint8_t value = order[index];
      std::memmove(order + 1, order, index);
      order[0] = value;
      v = value;
    }
  }
  // Every entry must name one of the map's codes.
  for (const std::uint8_t v : context_maps[map]) {
    if (v >= trees[map]) return Step::Error;
  }
  return next_context_map();
}

Step Decoder::State::next_context_map() {
  // The literal map comes first, then the distance map, then the prefix codes.
  if (map == 0) {
    map = 1;
    stage = Stage::ContextMapHeader;
    return Step::Continue;
  }
  // Tables of the last meta-block are dropped; prefix_codes() fills them anew.
  for (unsigned i = 0; i < 3; ++i) {
    codes[i].clear();
    code_offsets[i].clear();
  }
  code_category = 0;
  stage = Stage::PrefixCodes;
  return Step::Continue;
}

Step Decoder::State::prefix_codes() {
  // Literal codes as the literal map counts them, one command code per command block type,
  // distance codes as the distance map counts them.
  const std::uint32_t counts[3] = {trees[0], categories[1].types, trees[1]};
  // Skips categories whose code count is complete, so one prefix code is read per call and
  // progress lives in code_offsets.
  while (code_category < 3 && code_offsets[code_category].size() == counts[code_category]) {
    ++code_category;
  }
  if (code_category == 3) {
    stage = Stage::Command;
    return Step::Continue;
  }
  const std::uint32_t alphabets[3] = {kLiteralAlphabet, kCommandAlphabet, distance_alphabet};
  Table& table = codes[code_category];
  // The code's start, recorded only once the code is fully appended.
  const std::size_t offset = table.size();
  const Step step = read_prefix_code(alphabets[code_category], table);
  if (step != Step::Continue) return step;
  code_offsets[code_category].push_back(static_cast<std::uint32_t>(offset));
  return Step::Continue;
}

// --- commands --------------------------------------------------------------------------

Step Decoder::State::command() {
  Category& c = categories[1];
  // The command block switch, if due, is read before the command symbol and committed with it.
  const BlockState block = next_block(c);
  // The current command block type picks the command code.
  const std::uint32_t symbol = decode(codes[1].data() + code_offsets[1][block.last[1]]);
  const std::uint32_t cell = symbol >> 6;
  // e.g. symbol 130: cell 2, insert code 0 + ((130 >> 3) & 7) = 0 and copy code 0 + (130 & 7) = 2;
  // as 130 >= 128, a distance code follows.
  const std::uint32_t insert_code = kCellInsert[cell] + ((symbol >> 3) & 7);
  const std::uint32_t copy_code = kCellCopy[cell] + (symbol & 7);
  const std::uint32_t insert = kInsertBase[insert_code] + in.read(kInsertExtra[insert_code]);
  const std::uint32_t copy = kCopyBase[copy_code] + in.read(kCopyExtra[copy_code]);
  if (in.starved()) return Step::NeedInput;
  // Literals may not pass the meta-block's end; the copy length is checked once the distance is
  // known.
  if (insert > remaining) return Step::Error;
  // Committed only after every bit of the unit was there, so a repeat after NeedInput rereads the
  // same bits onto the same state.
  commit_block(c, block);
  insert_left = insert;
  copy_length = copy;
  implicit_distance = symbol < 128;
  if (insert > 0) {
    stage = Stage::Literals;
    return Step::Continue;
  }
  return after_insert();
}

Step Decoder::State::literals() {
  Category& c = categories[0];
  const std::uint8_t* map_values = context_maps[0].data();
  const Entry* table = codes[0].data();
  const std::uint32_t* offsets = code_offsets[0].data();
  // The two bytes before the next one feed the literal context; they stay in locals across the
  // loop.
  std::uint8_t p1 = back(1);
  std::uint8_t p2 = back(2);
  std::size_t budget = 0;  // bytes that may be written before room() is asked again
  while (insert_left > 0) {
    // room() is asked once per writable() bytes instead of once per byte.
    if (budget == 0) {
      if (!room()) return Step::NeedOutput;
      budget = writable();
    }
    const BlockState block = next_block(c);
    const std::uint32_t type = block.last[1];
    // The context mode of the current literal block type maps the last two bytes to one of 64
    // contexts.
    const std::uint8_t context = detail::context_id(context_modes[type], p1, p2);
    // The literal map turns the type and context into the index of a literal code.
    const std::uint32_t literal = decode(table + offsets[map_values[type * 64 + context]]);
    if (in.starved()) return Step::NeedInput;
    commit_block(c, block);
    p2 = p1;
    p1 = static_cast<std::uint8_t>(literal);
    put(p1);
    --budget;
    --insert_left;
    --remaining;
    // Each literal is its own unit, so a stop for input or output keeps the literals written
    // before it.
    in.checkpoint();
  }
  return after_insert();
}

Step Decoder::State::after_insert() {
  // A meta-block that ends with the literals has no distance for the last command.
  stage = remaining == 0 ? Stage::MetaBlockDone : Stage::Distance;
  return Step::Continue;
}

Step Decoder::State::distance_code() {
  Category& c = categories[2];
  // Left as it is for an implicit distance, so the commit below changes nothing.
  BlockState block{{c.last[0], c.last[1]}, c.count};
  std::uint32_t code = 0;
  std::uint64_t value = 0;
  if (!implicit_distance) {
    block = next_block(c);
    // Copy lengths 2, 3 and 4 use contexts 0, 1 and 2; longer ones use 3.
    const std::uint32_t context = copy_length > 4 ? 3 : copy_length - 2;
    const std::uint32_t tree = context_maps[1][block.last[1] * 4 + context];
    code = decode(codes[2].data() + code_offsets[2][tree]);
    // Above the short and direct codes, x splits into low postfix bits, a high bit and an extra
    // bit count; e.g. with no postfix and no direct codes, code 16 gives 1 or 2, code 17 gives 3
    // or 4, and code 18 gives 5..8.
    if (code >= 16 + direct_codes) {
      const std::uint32_t x = code - 16 - direct_codes;
      const unsigned extra_bits = 1 + (x >> (postfix_bits + 1));
      const std::uint32_t high = x >> postfix_bits;
      const std::uint32_t low = x & ((1u << postfix_bits) - 1);
      const std::uint64_t offset = ((std::uint64_t{2} + (high & 1)) << extra_bits) - 4;
      value = ((offset + in.read(extra_bits)) << postfix_bits) + low + direct_codes + 1;
    } else if (code >= 16) {
      // Direct codes 16 .. 15 + direct_codes give distances 1 .. direct_codes.
      value = code - 15;
    }
    if (in.starved()) return Step::NeedInput;
  }
  // Short codes, including an implicit distance's code 0, work from the last four distances.
  if (code < 16) {
    const std::int64_t last = distances[(distance_index - 1 - kShortCodeIndex[code]) & 3];
    const std::int64_t d = last + kShortCodeDelta[code];
    // A short code may not lead to a distance of zero or less.
    if (d <= 0) return Step::Error;
    value = static_cast<std::uint64_t>(d);
  }
  commit_block(c, block);
  // Distances beyond both the output so far and the window name dictionary words, numbered from
  // just past that limit.
  const std::uint64_t max_distance = std::min<std::uint64_t>(total_out, window_size);
  // e.g. with 100 bytes out, distance 101 is dictionary word 0; such a reference returns here and
  // is not pushed onto the last distances.
  if (value > max_distance) return dictionary_word(value - max_distance - 1);
  if (copy_length > remaining) return Step::Error;
  distance = static_cast<std::uint32_t>(value);
  // Code 0 repeats the last distance and is not pushed again.
  if (code != 0) {
    distances[distance_index & 3] = distance;
    ++distance_index;
  }
  copy_left = copy_length;
  stage = Stage::Copy;
  return Step::Continue;
}

// A distance past the window names a word of the static dictionary and a transform of it.
Step Decoder::State::dictionary_word(std::uint64_t word_id) {
  using namespace detail;
  const std::uint32_t length = copy_length;
  if (length < kMinWordLength || length > kMaxWordLength) return Step::Error;
  // Words of one length are numbered 0 .. (1 << bits) - 1; the higher bits of word_id pick the
  // transform.
  const unsigned bits = kDictionarySizeBits[length];
  const std::uint64_t index = word_id & ((std::uint64_t{1} << bits) - 1);
  const std::uint64_t transform_id = word_id >> bits;
  if (transform_id >= kTransformCount) return Step::Error;
  const std::uint8_t* source = kDictionary + kDictionaryOffsets[length] + index * length;
  const Transform& t = kTransforms[transform_id];

  std::uint32_t n = 0;
  std::memcpy(word, kTransformStrings + t.prefix_offset, t.prefix_length);
  n += t.prefix_length;
  std::uint32_t skip = 0;
  std::uint32_t keep = length;
  // Omit-last types count the bytes dropped from the end; types from kTransformOmitFirst1 on drop
  // 1, 2 and so on from the start.
  if (t.type <= kTransformOmitLast9) {
    keep = t.type < length ? length - t.type : 0;
  } else if (t.type >= kTransformOmitFirst1) {
    skip = t.type - kTransformOmitFirst1 + 1u;
    keep = skip < length ? length - skip : 0;
  }
  std::uint8_t* body = word + n;
  if (keep > 0) std::memcpy(body, source + skip, keep);
  n += keep;
  // Uppercase-first changes only the first character; uppercase-all walks the word one character
  // at a time.
  if (t.type == kTransformUppercaseFirst && keep > 0) {
    uppercase(body, keep);
  } else if (t.type == kTransformUppercaseAll) {
    for (std::uint32_t i = 0; i < keep;) i += static_cast<std::uint32_t>(uppercase(body + i, keep - i));
  }
  std::memcpy(word + n, kTransformStrings + t.suffix_offset, t.suffix_length);
  n += t.suffix_length;

  // The whole transformed word must fit in the meta-block.
  if (n > remaining) return Step::Error;
  // emit_word() writes it out, so the reading unit ends here.
  word_length = n;
  word_position = 0;
  stage = Stage::DictionaryWord;
  return Step::Continue;
}

Step Decoder::State::copy() {
  while (copy_left > 0) {
    if (!room()) return Step::NeedOutput;
    std::uint8_t* data = ring.data();
    const std::size_t size = ring.size();
    // Bytes of this pass, bounded by the ring's free slots and the caller's room through
    // writable().
    std::size_t n = std::min<std::size_t>(copy_left, writable());
    // Counted off before the bytes are written; the inner loop reads no input, so it always
    // completes.
    copy_left -= static_cast<std::uint32_t>(n);
    remaining -= static_cast<std::uint32_t>(n);
    while (n > 0) {
      const std::size_t to = static_cast<std::size_t>(total_out) & (size - 1);
      const std::size_t from = static_cast<std::size_t>(total_out - distance) & (size - 1);
      // Each piece stops at the ring's end for both the destination and the source.
      const std::size_t chunk = std::min({n, size - to, size - from});
      // With distance 2 and bytes ab before, a byte-wise copy of 4 gives abab, each copied byte
      // becoming a source, which a block move of the old bytes would not give.
      if (distance >= chunk) {
        std::memmove(data + to, data + from, chunk);
      } else {
        // The copy overlaps its own output and repeats it.
        for (std::size_t i = 0; i < chunk; ++i) data[to + i] = data[from + i];
      }
      total_out += chunk;
      n -= chunk;
    }
  }
  // A meta-block may end right after a copy; otherwise the next command follows.
  stage = remaining == 0 ? Stage::MetaBlockDone : Stage::Command;
  return Step::Continue;
}

Step Decoder::State::emit_word() {
  // One byte per step; no bits are read, so a stop here loses nothing on rollback.
  while (word_position < word_length) {
    if (!room()) return Step::NeedOutput;
    put(word[word_position++]);
    --remaining;
  }
  stage = remaining == 0 ? Stage::MetaBlockDone : Stage::Command;
  return Step::Continue;
}

// --- the driver ------------------------------------------------------------------------

Step Decoder::State::dispatch() {
  switch (stage) {
    case Stage::StreamHeader: return stream_header();
    case Stage::MetaBlockHeader: return meta_block_header();
    case Stage::MetadataSkip: return metadata_skip();
    case Stage::Uncompressed: return uncompressed();
    case Stage::BlockTypeCount: return block_type_count();
    case Stage::BlockTypeCode: {
      Category& c = categories[category];
      // The block type alphabet has two symbols more than there are types, for the two relative
      // codes.
      const Step step = read_prefix_code(c.types + 2, c.type_code);
      if (step == Step::Continue) stage = Stage::BlockCountCode;
      return step;
    }
    case Stage::BlockCountCode: {
      Category& c = categories[category];
      const Step step = read_prefix_code(kBlockCountAlphabet, c.count_code);
      if (step == Step::Continue) stage = Stage::FirstBlockCount;
      return step;
    }
    case Stage::FirstBlockCount: {
      Category& c = categories[category];
      // The first block's count is read in full; next_block() takes the first item off it.
      const std::uint32_t count = read_block_count(c.count_code);
      if (in.starved()) return Step::NeedInput;
      c.count = count;
      return next_category();
    }
    case Stage::DistanceParameters: return distance_parameters();
    case Stage::ContextMapHeader: return context_map_header();
    case Stage::ContextMapCode: {
      // The map code covers the code indices plus the run-length symbols.
      const Step step = read_prefix_code(trees[map] + map_rle_max, map_code);
      if (step == Step::Continue) stage = Stage::ContextMapSymbols;
      return step;
    }
    case Stage::ContextMapSymbols: return context_map_symbols();
    case Stage::ContextMapTransform: return context_map_transform();
    case Stage::PrefixCodes: return prefix_codes();
    case Stage::Command: return command();
    case Stage::Literals: return literals();
    case Stage::Distance: return distance_code();
    case Stage::Copy: return copy();
    case Stage::DictionaryWord: return emit_word();
    case Stage::MetaBlockDone:
      stage = is_last ? Stage::StreamEnd : Stage::MetaBlockHeader;
      return Step::Continue;
    case Stage::StreamEnd: {
      // The bits up to the byte boundary after the last meta-block must be zero.
      if (in.read_padding() != 0) return Step::Error;
      stage = Stage::Finished;
      return Step::Finished;
    }
    case Stage::Finished: return Step::Finished;
    case Stage::Failed: return Step::Error;
  }
  // Reached only for a stage value outside the enumeration.
  return Step::Error;
}

Decoder::Result Decoder::State::run(const std::uint8_t** next_in, std::size_t* available_in,
                                    std::uint8_t** out, std::size_t* out_size) {
  // The caller's pointers are used in place, so flush() advances them directly.
  next_out = out;
  available_out = out_size;
  const std::uint8_t* input = *available_in > 0 ? *next_in : nullptr;
  const std::size_t input_size = *available_in;
  // Kept bytes come first, then this call's input, read as one sequence.
  in.attach(carry.data(), carry.size(), input, input_size);
  in.checkpoint();

  Step step = Step::Error;
  try {
    // Bytes that waited from the last call go out first.
    if (!ring.empty()) flush();
    for (;;) {
      step = dispatch();
      if (step != Step::Continue) break;
      // A handler that returned Continue has committed its unit.
      in.checkpoint();
    }
    if (step == Step::Finished) {
      // Finished keeps what was read, including the padding.
      in.checkpoint();
    } else if (step != Step::Error) {
      // NeedInput and NeedOutput give back the bits of the unit they stopped in.
      in.rollback();
    }
    if (step != Step::Error) {
      // Bytes fetched ahead are given back, so position() names the first byte still needed.
      in.unload();
      const std::size_t position = in.position();
      if (step == Step::NeedInput) {
        // Everything is taken; what the unrolled unit needs again stays here.
        if (position <= carry.size()) {
          carry.erase(carry.begin(), carry.begin() + static_cast<std::ptrdiff_t>(position));
          if (input_size > 0) carry.insert(carry.end(), input, input + input_size);
        } else {
          // They start in the input, so the carry is replaced by the input's tail from there.
          const std::size_t from = position - carry.size();
          carry.assign(input + from, input + input_size);
        }
        // A unit needs far fewer bytes, so a larger carry ends the stream with an error.
        if (carry.size() > kMaxCarry) step = Step::Error;
        // All input is reported consumed, since what is still needed now lives in the carry.
        if (input_size > 0) *next_in += input_size;
        *available_in = 0;
      } else if (position <= carry.size()) {
        // The stop lies inside the carry; the input is left untouched for the caller to pass
        // again.
        carry.erase(carry.begin(), carry.begin() + static_cast<std::ptrdiff_t>(position));
      } else {
        // The stop lies in the input: bytes before it are consumed and the rest stays with the
        // caller.
        const std::size_t taken = position - carry.size();
        carry.clear();
        *next_in += taken;
        *available_in -= taken;
      }
    }
  } catch (const std::bad_alloc&) {
    // A failed allocation while growing a table, the ring or the carry ends the stream like a
    // format error.
    step = Step::Error;
  }
  if (step == Step::Error) {
    // Failed is final: later calls return Error at once, and the buffers are released.
    stage = Stage::Failed;
    ring = {};
    carry = {};
    for (Table& t : codes) t = {};
    return Result::Error;
  }
  flush();
  // Output still waiting comes before the finished state, so Success comes only once every byte
  // was handed out.
  if (flushed < total_out) return Result::NeedsMoreOutput;
  if (stage == Stage::Finished) return Result::Success;
  return step == Step::NeedOutput ? Result::NeedsMoreOutput : Result::NeedsMoreInput;
}

Decoder::Decoder() : state_(std::make_unique<State>()) {}
Decoder::~Decoder() = default;
// A moved-from decoder has no state, and decompress_stream() then returns Error.
Decoder::Decoder(Decoder&&) noexcept = default;
Decoder& Decoder::operator=(Decoder&&) noexcept = default;

Decoder::Result Decoder::decompress_stream(const std::uint8_t** next_in, std::size_t* available_in,
                                           std::uint8_t** next_out, std::size_t* available_out) {
  // Missing pointers fail the call without touching the state.
  if (!state_ || next_in == nullptr || available_in == nullptr || next_out == nullptr ||
      available_out == nullptr) {
    return Result::Error;
  }
  // A null buffer with a nonzero size fails the decoder for good.
  if ((*available_in > 0 && *next_in == nullptr) || (*available_out > 0 && *next_out == nullptr)) {
    state_->stage = Stage::Failed;
  }
  if (state_->stage == Stage::Failed) return Result::Error;
  return state_->run(next_in, available_in, next_out, available_out);
}

}  // namespace vestral::brotli
