// Build-machine tool: writes the static dictionary and the word transforms of the Brotli format
// as C++ tables, read out of the build machine's libbrotlicommon, so the format's data is never
// retyped by hand. Only brotli's public headers are installed, so the two structures are declared
// here as libbrotlicommon 1.0.x lays them out, and checked against facts of the format before
// anything is written.
//   make_tables <out.cpp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
// Mirrors libbrotlicommon's dictionary struct field by field. Only the field order and types
// matter, since main reads the library's own object through this declaration and checks each field
// it uses before anything is written.
struct BrotliDictionary {
  std::uint8_t size_bits_by_length[32];
  std::uint32_t offsets_by_length[32];
  std::size_t data_size;
  const std::uint8_t* data;
};
// Mirrors the transforms struct the same way. transforms holds three bytes per transform (prefix
// string id, type, suffix string id), and prefix_suffix_map turns a string id into an offset in
// prefix_suffix.
struct BrotliTransforms {
  std::uint16_t prefix_suffix_size;
  const std::uint8_t* prefix_suffix;
  const std::uint16_t* prefix_suffix_map;
  std::uint32_t num_transforms;
  const std::uint8_t* transforms;
  const std::uint8_t* params;
  std::int16_t cutOffTransforms[10];
};
const BrotliDictionary* BrotliGetDictionary(void);
const BrotliTransforms* BrotliGetTransforms(void);
int BrotliTransformDictionaryWord(std::uint8_t* dst, const std::uint8_t* word, int len,
                                  const BrotliTransforms* transforms, int transform_idx);
}

namespace {

// These are fixed values of the format, compared with what the library reports; any mismatch stops
// the tool instead of producing tables.
constexpr std::size_t kDictionarySize = 122784;
constexpr std::uint32_t kTransformCount = 121;
// Word length 4..24 -> log2 of the number of words of that length.
constexpr std::uint8_t kSizeBits[25] = {0,  0,  0,  0, 10, 10, 11, 11, 10, 10, 10, 10, 10,
                                        9,  9,  8,  7, 7,  8,  7,  7,  6,  6,  5,  5};
// Transform types as libbrotlicommon numbers them; the decoder uses the same numbers.
constexpr int kIdentity = 0;
// Types 1..9 omit the last 1..9 bytes and 12..20 omit the first 1..9, so an omission count is
// either type itself or type - kOmitFirst1 + 1.
constexpr int kOmitLast9 = 9;
constexpr int kUppercaseFirst = 10;
constexpr int kUppercaseAll = 11;
constexpr int kOmitFirst1 = 12;
constexpr int kOmitFirst9 = 20;

// Reports which check failed and returns 1, so main can exit with return fail(...).
int fail(const char* what) {
  std::fprintf(stderr, "make_tables: libbrotlicommon does not look as expected: %s\n", what);
  return 1;
}

struct Affix {
  std::string bytes;
};

// A length-prefixed string of the transforms' string pool.
bool read_affix(const BrotliTransforms& t, unsigned id, Affix& out) {
  // The map has one entry per string; its size is unknown, but every id is below 50.
  if (id >= 64) return false;
  // The id indexes the map, which gives the string's offset in the pool. The byte at that offset
  // is the length and the string follows it, so offset 7 holding 3 means bytes 8..10.
  const unsigned offset = t.prefix_suffix_map[id];
  if (offset >= t.prefix_suffix_size) return false;
  const unsigned length = t.prefix_suffix[offset];
  // Both the length byte and the bytes it announces must lie inside the pool.
  if (offset + 1 + length > t.prefix_suffix_size) return false;
  out.bytes.assign(reinterpret_cast<const char*>(t.prefix_suffix + offset + 1), length);
  return true;
}

void write_bytes(std::FILE* f, const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    // Each value is written in decimal with a trailing comma, and the line breaks after every 24th
    // value (i % 24 == 23).
    std::fprintf(f, "%u,%s", data[i], (i % 24 == 23) ? "\n" : "");
  }
  std::fputc('\n', f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_tables <out.cpp>\n");
    return 2;
  }
  const BrotliDictionary* dictionary = BrotliGetDictionary();
  const BrotliTransforms* transforms = BrotliGetTransforms();
  if (dictionary == nullptr || transforms == nullptr) return fail("no tables");

  // --- the dictionary -------------------------------------------------------------------
  const BrotliDictionary& d = *dictionary;
  if (d.data_size != kDictionarySize || d.data == nullptr) return fail("dictionary size");
  // Lengths outside 4..24 must report 0 size bits, so indexes 25..31 expect 0.
  for (unsigned length = 0; length < 32; ++length) {
    const unsigned expected = length < 25 ? kSizeBits[length] : 0;
    if (d.size_bits_by_length[length] != expected) return fail("size_bits_by_length");
  }
  std::uint32_t offset = 0;
  for (unsigned length = 4; length <= 24; ++length) {
    if (d.offsets_by_length[length] != offset) return fail("offsets_by_length");
    // Words of one length are stored back to back, so each length's block is length * 2^bits
    // bytes. Length 4 has 10 bits, 4 << 10 = 4096, so length 5 must start at 4096. All blocks must
    // add up to exactly kDictionarySize.
    offset += length << d.size_bits_by_length[length];
  }
  if (offset != kDictionarySize) return fail("dictionary layout");
  // The first 20 bytes must be the length-4 block's first five words, which confirms that data
  // points at the word list.
  if (std::memcmp(d.data, "timedownlifeleftback", 20) != 0) return fail("dictionary words");

  // --- the transforms -------------------------------------------------------------------
  const BrotliTransforms& t = *transforms;
  if (t.num_transforms != kTransformCount) return fail("num_transforms");
  // These fixed values confirm the fields are read at the offsets declared above; a mismatched
  // layout would show up here as unexpected numbers.
  if (t.params != nullptr) return fail("params");
  if (t.cutOffTransforms[0] != 0 || t.cutOffTransforms[1] != 12 || t.cutOffTransforms[9] != 64) {
    return fail("cutOffTransforms");
  }
  // The pool must be non-empty and end with a zero byte.
  if (t.prefix_suffix_size == 0 || t.prefix_suffix[t.prefix_suffix_size - 1] != 0) {
    return fail("prefix_suffix");
  }

  std::string pool;
  struct Entry {
    std::size_t prefix_offset, prefix_length, suffix_offset, suffix_length;
    int type;
  };
  std::vector<Entry> entries;
  // A word long enough for every omission, with multi-byte UTF-8 sequences for the uppercasing.
  const std::uint8_t probe[] = {'a', 0xC3, 0xA9, 'b', 0xE2, 0x82, 0xAC, 'c', 'd', 'e', 'f', 'g'};
  const int probe_length = static_cast<int>(sizeof probe);
  // Each transform is read as a triplet starting at transforms[i * 3]. Its strings are
  // bounds-checked and its type must be 0..20.
  for (unsigned i = 0; i < kTransformCount; ++i) {
    const unsigned prefix_id = t.transforms[i * 3];
    const int type = t.transforms[i * 3 + 1];
    const unsigned suffix_id = t.transforms[i * 3 + 2];
    Affix prefix, suffix;
    if (!read_affix(t, prefix_id, prefix) || !read_affix(t, suffix_id, suffix)) {
      return fail("transform strings");
    }
    if (type < kIdentity || type > kOmitFirst9) return fail("transform type");

    // The library's own transform must give prefix + the transformed word + suffix.
    std::uint8_t out[64];
    // Applies transform i to the probe through the library and compares the output shape with the
    // triplet, so a misread string id or type fails here.
    const int n = BrotliTransformDictionaryWord(out, probe, probe_length, transforms, static_cast<int>(i));
    int middle = probe_length;
    // middle is the length of the transformed word. Types 1..9 drop type bytes from the end and
    // 12..20 drop type - 11 from the start, so type 3 gives 12 - 3 = 9 and type 20 gives 12 - 9 =
    // 3. Uppercasing keeps all 12.
    if (type <= kOmitLast9) middle -= type;
    if (type >= kOmitFirst1) middle -= type - kOmitFirst1 + 1;
    if (n != static_cast<int>(prefix.bytes.size() + suffix.bytes.size()) + middle ||
        std::memcmp(out, prefix.bytes.data(), prefix.bytes.size()) != 0 ||
        std::memcmp(out + n - suffix.bytes.size(), suffix.bytes.data(), suffix.bytes.size()) != 0) {
      return fail("transform results");
    }
    // For uppercasing types only the first byte is checked ('a' must become 'A'). Other types must
    // leave the probe bytes unchanged apart from what is omitted.
    const std::uint8_t* word = out + prefix.bytes.size();
    if (type == kUppercaseFirst || type == kUppercaseAll) {
      if (word[0] != 'A') return fail("uppercasing");
    } else {
      const int skip = type >= kOmitFirst1 ? type - kOmitFirst1 + 1 : 0;
      if (std::memcmp(word, probe + skip, static_cast<std::size_t>(middle)) != 0) return fail("omission");
    }

    Entry e{};
    e.type = type;
    // Each entry's prefix and then its suffix are appended to the pool, so offsets point into the
    // pool written below and not into the library's. A string used by several transforms is stored
    // once per use.
    e.prefix_offset = pool.size();
    e.prefix_length = prefix.bytes.size();
    pool += prefix.bytes;
    e.suffix_offset = pool.size();
    e.suffix_length = suffix.bytes.size();
    pool += suffix.bytes;
    entries.push_back(e);
  }
  // The RFC's first transforms, as a check on the triplet layout.
  const auto is = [&](unsigned i, const char* prefix, int type, const char* suffix) {
    const Entry& e = entries[i];
    return e.type == type && pool.compare(e.prefix_offset, e.prefix_length, prefix) == 0 &&
           pool.compare(e.suffix_offset, e.suffix_length, suffix) == 0;
  };
  // Index 12 has type 1, which omits the last byte.
  if (!is(0, "", kIdentity, "") || !is(1, "", kIdentity, " ") || !is(2, " ", kIdentity, " ") ||
      !is(3, "", kOmitFirst1, "") || !is(4, "", kUppercaseFirst, " ") ||
      !is(5, "", kIdentity, " the ") || !is(9, "", kUppercaseFirst, "") || !is(12, "", 1, "")) {
    return fail("first transforms");
  }

  // --- the output -----------------------------------------------------------------------
  const std::string path = argv[1];
  // Output goes to <out>.tmp and is renamed over the target only after it has been written and
  // closed, so a failed write never replaces the existing file.
  const std::string temporary = path + ".tmp";
  std::FILE* f = std::fopen(temporary.c_str(), "wb");
  if (f == nullptr) {
    std::perror(temporary.c_str());
    return 1;
  }
  std::fprintf(f,
               "// Generated by lib/brotli/make_tables.cpp from the build machine's libbrotlicommon.\n"
               "#include \"lib/brotli/tables.hpp\"\n\n"
               "namespace vestral::brotli::detail {\n\n");
  std::fprintf(f, "const std::uint8_t kDictionarySizeBits[32] = {");
  for (unsigned i = 0; i < 32; ++i) std::fprintf(f, "%u,", d.size_bits_by_length[i]);
  std::fprintf(f, "};\n\nconst std::uint32_t kDictionaryOffsets[32] = {");
  for (unsigned i = 0; i < 32; ++i) std::fprintf(f, "%u,", static_cast<unsigned>(d.offsets_by_length[i]));
  std::fprintf(f, "};\n\nconst std::uint8_t kDictionary[kDictionarySize] = {\n");
  write_bytes(f, d.data, d.data_size);
  // The array is sized pool.size() + 1 and c_str() supplies the trailing zero, so it is never
  // zero-length even if every affix is empty.
  std::fprintf(f, "};\n\nconst std::uint8_t kTransformStrings[%zu] = {\n", pool.size() + 1);
  write_bytes(f, reinterpret_cast<const std::uint8_t*>(pool.c_str()), pool.size() + 1);
  std::fprintf(f, "};\n\nconst Transform kTransforms[kTransformCount] = {\n");
  for (const Entry& e : entries) {
    // Fields are printed in the order of Transform in tables.hpp: prefix offset, prefix length,
    // type, suffix offset, suffix length.
    std::fprintf(f, "{%zu, %zu, %d, %zu, %zu},\n", e.prefix_offset, e.prefix_length, e.type,
                 e.suffix_offset, e.suffix_length);
  }
  std::fprintf(f, "};\n\n}  // namespace vestral::brotli::detail\n");
  if (std::fclose(f) != 0 || std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::perror(path.c_str());
    return 1;
  }
  return 0;
}
