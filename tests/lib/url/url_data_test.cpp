// Runs the URL conformance vectors in data/: urltestdata.json through the whole parser,
// toascii.json through a host in an https address, IdnaTestV2.json through the host parser.
// Each input is parsed from an exactly sized heap copy so sanitizers see any over-read.
#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lib/url/host.hpp"
#include "lib/url/idna_runs.hpp"
#include "lib/url/web_address.hpp"

namespace vestral {
namespace {

using nlohmann::json;

// Concatenation by appending (g++ 12 warns falsely on "literal" + std::string&&).
template <class... Parts>
std::string cat(const Parts&... parts) {
  std::string out;
  (out.append(std::string_view(parts)), ...);
  return out;
}

// The vectors are JS strings and may hold lone surrogates, which a JS URL parser sees as
// U+FFFD; nlohmann-json refuses them, so they are rewritten to \uFFFD before parsing.
std::string replace_lone_surrogates(const std::string& text) {
  auto escape_at = [&text](std::size_t i) -> long {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
    return std::strtol(text.substr(i + 2, 4).c_str(), nullptr, 16);
  };
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!in_string) {
      in_string = c == '"';
      out.push_back(c);
      continue;
    }
    if (c == '"') {
      in_string = false;
      out.push_back(c);
      continue;
    }
    if (c != '\\' || i + 1 >= text.size()) {
      out.push_back(c);
      continue;
    }
    if (text[i + 1] != 'u') {
      out.append(text, i, 2);
      ++i;
      continue;
    }
    const long unit = escape_at(i);
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (high) {
      const long next = escape_at(i + 6);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        out.append(text, i, 12);
        i += 11;
        continue;
      }
    }
    if (high || low) {
      out += "\\uFFFD";
    } else {
      out.append(text, i, 6);
    }
    i += 5;
  }
  return out;
}

// Fails the calling test when the file is missing, is not JSON or is not a non-empty array.
json load_vectors(const std::string& name) {
  const std::string path = cat(VESTRAL_URL_TEST_DATA, "/", name);
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    ADD_FAILURE() << "cannot open " << path;
    return json();
  }
  std::stringstream text;
  text << file.rdbuf();
  json vectors = json::parse(replace_lone_surrogates(text.str()), nullptr, false);
  if (vectors.is_discarded() || !vectors.is_array() || vectors.empty()) {
    ADD_FAILURE() << path << " is not a JSON array of test cases";
    return json();
  }
  return vectors;
}

// Printable form of an input for failure lists.
std::string shown(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f || c == '"' || c == '\\') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    } else {
      out.push_back(c);
    }
  }
  return out + "\"";
}

// The input in a heap block of exactly its size.
class ExactCopy {
 public:
  explicit ExactCopy(std::string_view text) : size_(text.size()), bytes_(new char[text.size()]) {
    if (size_ != 0) std::memcpy(bytes_.get(), text.data(), size_);
  }
  std::string_view view() const { return {bytes_.get(), size_}; }

 private:
  std::size_t size_;
  std::unique_ptr<char[]> bytes_;
};

// The vectors follow a newer Unicode than the ICU this may build against (Debian 12: ICU 72,
// Unicode 15.0). These code points changed their IDNA status after 15.0, so an old ICU still
// rejects or maps them the old way. A case that holds one and expects success is skipped while
// ICU's Unicode is older than the change; cases that expect failure still run.
struct IdnaChange {
  char32_t first;
  char32_t last;
  int since_major;
  int since_minor;
};
constexpr IdnaChange kIdnaChangesAfterUnicode15[] = {
    {0x1E9E, 0x1E9E, 15, 1},    // capital sharp s: mapped to "ss" before, to U+00DF now
    {0x10A0, 0x10CD, 16, 0},    // Georgian Asomtavruli capitals: disallowed, now mapped to lowercase
    {0x04C0, 0x04C0, 16, 0},    // Cyrillic palochka: disallowed, now mapped to U+04CF
    {0x2132, 0x2132, 16, 0},    // turned capital F: disallowed, now mapped to U+214E
    {0x2183, 0x2183, 16, 0},    // reversed roman one hundred: disallowed, now mapped to U+2184
    {0x115F, 0x1160, 16, 0},    // Hangul fillers: disallowed, now ignored
    {0x3164, 0x3164, 16, 0},    //   "
    {0xFFA0, 0xFFA0, 16, 0},    //   "
    {0x17B4, 0x17B5, 16, 0},    // Khmer inherent vowels: disallowed, now ignored
    {0x180E, 0x180E, 16, 0},    // Mongolian vowel separator: disallowed, now ignored
    {0x206A, 0x206F, 16, 0},    // deprecated format characters: disallowed, now ignored
    {0x1D173, 0x1D17A, 16, 0},  // musical symbol format characters: disallowed, now ignored
    {0x2F868, 0x2F868, 16, 0},  // CJK compatibility ideographs: disallowed, now mapped
    {0x2F874, 0x2F874, 16, 0},  //   "
    {0x2F91F, 0x2F91F, 16, 0},  //   "
    {0x2F95F, 0x2F95F, 16, 0},  //   "
    {0x2F9BF, 0x2F9BF, 16, 0},  //   "
    {0x323B0, 0x3347F, 17, 0},  // CJK extension J: unassigned before Unicode 17.0
};

std::vector<char32_t> code_points(std::string_view utf8) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    out.push_back(cp);
    i += length;
  }
  return out;
}

bool needs_newer_unicode(std::string_view input) {
  UVersionInfo version;
  u_getUnicodeVersion(version);
  for (char32_t cp : code_points(input)) {
    for (const IdnaChange& change : kIdnaChangesAfterUnicode15) {
      const bool older = version[0] < change.since_major ||
                         (version[0] == change.since_major && version[1] < change.since_minor);
      if (older && cp >= change.first && cp <= change.last) return true;
    }
  }
  return false;
}

std::expected<WebAddress, AddressError> parse_exact(std::string_view text,
                                                    const WebAddress* base = nullptr) {
  const ExactCopy copy(text);
  return parse_web_address({.base = base}, copy.view());
}

// Collects failing cases: the first few are reported in full under their SCOPED_TRACE, all of
// them in one list at the end.
class FailureList {
 public:
  void add(std::size_t index, std::string_view input, const std::string& detail) {
    if (entries_.size() < kDetailed) ADD_FAILURE() << detail;
    entries_.push_back(cat("#", std::to_string(index), " ", shown(input)));
  }
  void skip() { ++skipped_; }
  void report(std::string_view suite, std::size_t cases) const {
    std::printf("%.*s: %zu cases run, %zu failed, %zu skipped for ICU's Unicode version\n",
                static_cast<int>(suite.size()), suite.data(), cases, entries_.size(), skipped_);
    std::string list;
    for (const std::string& entry : entries_) list += cat("\n  ", entry);
    EXPECT_TRUE(entries_.empty()) << suite << ": " << entries_.size() << " of " << cases
                                  << " cases fail:" << list;
  }

 private:
  static constexpr std::size_t kDetailed = 10;
  std::vector<std::string> entries_;
  std::size_t skipped_ = 0;
};

std::string port_text(const WebAddress& address) {
  return address.port() ? std::to_string(*address.port()) : std::string();
}

// The fields the JS URL object shows, derived from the WebAddress.
json observed_fields(const WebAddress& address) {
  const std::string port = port_text(address);
  const std::string hostname(address.host().value_or(""));
  const auto query = address.query();
  const auto fragment = address.fragment();
  return {
      {"href", address.text()},
      {"protocol", std::string(address.scheme()) + ":"},
      {"username", std::string(address.username())},
      {"password", std::string(address.password())},
      {"host", port.empty() ? hostname : cat(hostname, ":", port)},
      {"hostname", hostname},
      {"port", port},
      {"pathname", std::string(address.path())},
      {"search", query && !query->empty() ? cat("?", *query) : std::string()},
      {"hash", fragment && !fragment->empty() ? cat("#", *fragment) : std::string()},
      {"origin", address.origin()},
  };
}

TEST(UrlTestData, EveryCaseParsesAsExpected) {
  const json vectors = load_vectors("urltestdata.json");
  ASSERT_FALSE(vectors.is_null());
  FailureList failures;
  std::size_t cases = 0;
  for (std::size_t index = 0; index < vectors.size(); ++index) {
    const json& entry = vectors[index];
    if (entry.is_string()) continue;  // comments
    ++cases;
    const std::string input = entry.at("input").get<std::string>();
    SCOPED_TRACE(cat("case #", std::to_string(index), " ", shown(input)));

    std::optional<std::expected<WebAddress, AddressError>> base;
    if (!entry.at("base").is_null()) base = parse_exact(entry.at("base").get<std::string>());
    const bool expect_failure = entry.value("failure", false);

    std::expected<WebAddress, AddressError> result =
        base && !*base ? std::unexpected(base->error())
                       : parse_exact(input, base ? &**base : nullptr);
    if (expect_failure) {
      if (result) failures.add(index, input, cat("parsed as ", result->text(), " but must fail"));
      continue;
    }
    if (!result) {
      failures.add(index, input,
                   cat("failed with ", address_error_name(result.error()), ", expected ",
                       entry.at("href").get<std::string>()));
      continue;
    }
    const json observed = observed_fields(*result);
    std::string mismatches;
    for (const auto& [field, value] : observed.items()) {
      if (!entry.contains(field)) continue;
      if (entry.at(field) != value) {
        mismatches += cat(" ", field, ": ", value.dump(), " != ", entry.at(field).dump(), ";");
      }
    }
    // The text reads back as itself.
    const auto again = parse_exact(result->text());
    if (!again || again->text() != result->text()) {
      mismatches += " href does not parse back to itself;";
    }
    if (!mismatches.empty()) failures.add(index, input, cat("mismatch:", mismatches));
  }
  EXPECT_GT(cases, 0u);
  failures.report("urltestdata.json", cases);
}

TEST(UrlTestData, ToAsciiCasesAsHostsOfHttpsAddresses) {
  const json vectors = load_vectors("toascii.json");
  ASSERT_FALSE(vectors.is_null());
  FailureList failures;
  std::size_t cases = 0;
  for (std::size_t index = 0; index < vectors.size(); ++index) {
    const json& entry = vectors[index];
    if (entry.is_string()) continue;
    const std::string input = entry.at("input").get<std::string>();
    if (!entry.at("output").is_null() && needs_newer_unicode(input)) {
      failures.skip();
      continue;
    }
    ++cases;
    SCOPED_TRACE(cat("case #", std::to_string(index), " ", shown(input)));
    const auto result = parse_exact(cat("https://", input, "/x"));
    if (entry.at("output").is_null()) {
      if (result) failures.add(index, input, cat("parsed as ", result->text(), " but must fail"));
      continue;
    }
    const std::string expected = entry.at("output").get<std::string>();
    if (!result) {
      failures.add(index, input,
                   cat("failed with ", address_error_name(result.error()), ", expected host ", expected));
    } else if (result->host() != expected || result->path() != "/x" ||
               result->text() != cat("https://", expected, "/x")) {
      failures.add(index, input, cat("gave ", result->text(), ", expected host ", expected));
    }
  }
  EXPECT_GT(cases, 0u);
  failures.report("toascii.json", cases);
}

// The file's cases are UTS #46 ToASCII with the URL standard's options (nontransitional,
// CheckBidi, CheckJoiners, no STD3 rules, no hyphen or length checks), already cut down to
// what a URL host can show; an output of null means the host must not parse.
TEST(UrlTestData, IdnaCasesThroughTheHostParser) {
  const json vectors = load_vectors("IdnaTestV2.json");
  ASSERT_FALSE(vectors.is_null());
  // Inputs the host parser cannot be asked about, with the reason.
  const std::set<std::string> not_applicable = {
      "",  // an empty host is EmptyHost before domain to ASCII, which fails on "" anyway
  };
  FailureList failures;
  std::size_t cases = 0;
  for (std::size_t index = 0; index < vectors.size(); ++index) {
    const json& entry = vectors[index];
    if (entry.is_string()) continue;
    const std::string input = entry.at("input").get<std::string>();
    if (not_applicable.contains(input)) continue;
    if (!entry.at("output").is_null() && needs_newer_unicode(input)) {
      failures.skip();
      continue;
    }
    ++cases;
    SCOPED_TRACE(cat("case #", std::to_string(index), " ", shown(input)));
    const ExactCopy copy(input);
    const auto host = url_internal::parse_host(copy.view(), true);
    if (entry.at("output").is_null()) {
      if (host) failures.add(index, input, cat("gave ", *host, " but must fail"));
      continue;
    }
    const std::string expected = entry.at("output").get<std::string>();
    if (!host) {
      failures.add(index, input,
                   cat("failed with ", address_error_name(host.error()), ", expected ", expected));
    } else if (*host != expected) {
      failures.add(index, input, cat("gave ", *host, ", expected ", expected));
    }
  }
  EXPECT_GT(cases, 0u);
  failures.report("IdnaTestV2.json", cases);
}

// A long domain goes to ICU in runs of labels; whatever the run size, the result must be ICU's
// for the whole domain. Every vector's input alone and joined with another one (so that a
// right-to-left label and a label that breaks the Bidi rule may fall into different runs), with
// every label in a run of its own and in runs of a few bytes.
TEST(UrlTestData, DomainsInRunsOfLabelsConvertAsWhole) {
  std::vector<std::string> inputs;
  for (const char* file : {"IdnaTestV2.json", "toascii.json"}) {
    const json vectors = load_vectors(file);
    for (const json& entry : vectors) {
      if (entry.is_object()) inputs.push_back(entry.at("input").get<std::string>());
    }
  }
  ASSERT_GT(inputs.size(), 1000u);
  FailureList failures;
  std::size_t cases = 0;
  auto compare = [&](std::size_t index, const std::string& domain) {
    const auto whole = url_internal::domain_to_ascii_in_runs(domain, std::size_t{1} << 30);
    for (std::size_t run_bytes : {1, 7}) {
      ++cases;
      const auto in_runs = url_internal::domain_to_ascii_in_runs(domain, run_bytes);
      if (whole.has_value() != in_runs.has_value() || (whole && *whole != *in_runs)) {
        failures.add(index, domain,
                     cat("runs of ", std::to_string(run_bytes), " bytes gave ", in_runs ? *in_runs : "an error",
                         ", the whole domain ", whole ? *whole : "an error"));
      }
    }
  };
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    compare(i, inputs[i]);
    compare(i, cat(inputs[i], ".", inputs[(i * 7919 + 13) % inputs.size()]));
  }
  failures.report("domains in runs", cases);
}

}  // namespace
}  // namespace vestral
