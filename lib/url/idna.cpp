// Domain to ASCII through ICU's UTS #46 implementation, for domains that are not all ASCII
// (idna_common.cpp handles those).
//
// ICU has two limits that the URL Standard does not: its Punycode refuses a label of more than
// 1000 UTF-16 units, and it rewrites the whole domain for each label, which takes time quadratic
// in the number of labels. So a long domain goes to ICU in runs of labels, each run a few
// kilobytes; a label that ICU finds too long is mapped and checked by ICU (ToUnicode, the same
// processing without Punycode) and encoded here, and a "xn--" label that stands for more than
// ICU decodes is decoded here and checked by ICU. One thing spans runs: CheckBidi applies
// the Bidi rule to every label once any label of the domain is right-to-left. Each run is asked,
// by two more calls, whether it holds a right-to-left label and whether all its labels keep the
// rule in a right-to-left domain; the answers combine as ICU's would for the whole domain.
#include "lib/url/idna_runs.hpp"

#include <unicode/uidna.h>

#include <climits>
#include <cstdint>
#include <optional>

#include "lib/url/idna_system.hpp"
#include "lib/url/punycode.hpp"

namespace vestral::url_internal {
namespace {

// ICU reports these, but with CheckHyphens and VerifyDnsLength off they are no errors.
constexpr std::uint32_t kIgnoredErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                         UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
                                         UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN |
                                         UIDNA_ERROR_HYPHEN_3_4;

constexpr std::size_t kRunBytes = 4096;
// The most UTF-16 units that ICU's Punycode encodes or decodes for one label.
constexpr std::size_t kIcuPunycodeUnits = 1000;

// A label that is right-to-left and keeps the Bidi rule, and one that is not and breaks it:
// appended to a run, they ask ICU about the run's labels as part of a right-to-left domain.
constexpr std::string_view kRightToLeftLabel = ".\xd7\x90";  // U+05D0 HEBREW LETTER ALEF
constexpr std::string_view kRuleBreakingLabel = ".1";        // left-to-right, starts with a digit

// ICU's UTS #46 objects are immutable and safe to share between threads. Opened once, kept
// for the life of the process; null if ICU's data cannot be had.
const UIDNA* uts46() {
  static const UIDNA* const instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                      UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                  &status);
    return U_SUCCESS(status) ? idna : nullptr;
  }();
  return instance;
}

struct IcuResult {
  UErrorCode status = U_ZERO_ERROR;
  std::uint32_t errors = 0;
  std::string text;

  bool failed() const { return U_FAILURE(status) || (errors & ~kIgnoredErrors) != 0; }
  bool bidi_error() const { return U_SUCCESS(status) && (errors & UIDNA_ERROR_BIDI) != 0; }
};

enum class Form { Ascii, Unicode };

IcuResult call_icu(const UIDNA* idna, std::string_view input, Form form) {
  IcuResult result;
  if (input.size() > INT32_MAX / 4) {
    result.status = U_INPUT_TOO_LONG_ERROR;
    return result;
  }
  const auto length = static_cast<std::int32_t>(input.size());
  result.text.assign(input.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    result.status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const auto capacity = static_cast<std::int32_t>(result.text.size());
    const std::int32_t written =
        form == Form::Ascii
            ? uidna_nameToASCII_UTF8(idna, input.data(), length, result.text.data(), capacity, &info, &result.status)
            : uidna_nameToUnicodeUTF8(idna, input.data(), length, result.text.data(), capacity, &info,
                                      &result.status);
    result.errors = info.errors;
    if (result.status == U_BUFFER_OVERFLOW_ERROR && attempt == 0 && written > 0) {
      result.text.assign(static_cast<std::size_t>(written), '\0');
      continue;
    }
    result.text.resize(U_SUCCESS(result.status) && written > 0 ? static_cast<std::size_t>(written) : 0);
    break;
  }
  return result;
}

// One run converted: its ASCII text and, for a domain of several runs, what the Bidi rule needs.
struct Run {
  std::string ascii;
  bool right_to_left = false;
  bool keeps_bidi_rule = true;
};

// The Bidi answers for a run, asked of its Unicode form (ToUnicode has no Punycode limit).
std::optional<AddressError> ask_bidi(const UIDNA* idna, std::string_view unicode_form, Run& run) {
  std::string probe(unicode_form);
  probe += kRuleBreakingLabel;
  const IcuResult with_breaking = call_icu(idna, probe, Form::Unicode);
  probe.resize(unicode_form.size());
  probe += kRightToLeftLabel;
  const IcuResult with_right_to_left = call_icu(idna, probe, Form::Unicode);
  if (U_FAILURE(with_breaking.status) || U_FAILURE(with_right_to_left.status)) return AddressError::IdnaError;
  run.right_to_left = with_breaking.bidi_error();
  run.keeps_bidi_rule = !with_right_to_left.bidi_error();
  return std::nullopt;
}

// A single label whose Punycode is longer than ICU makes: ICU maps and checks it, and each
// label of the result that is not ASCII (mapping may make dots) is encoded here.
std::expected<Run, AddressError> convert_long_label(const UIDNA* idna, std::string_view label, bool ask) {
  const IcuResult unicode = call_icu(idna, label, Form::Unicode);
  if (unicode.failed()) return std::unexpected(AddressError::IdnaError);
  Run run;
  std::string_view rest = unicode.text;
  for (bool first = true;; first = false) {
    const std::size_t dot = rest.find('.');
    const std::string_view piece = rest.substr(0, dot);
    if (!first) run.ascii += '.';
    bool ascii = true;
    for (char c : piece) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
      run.ascii += piece;
    } else {
      const std::optional<std::string> encoded = punycode_encode(piece);
      if (!encoded) return std::unexpected(AddressError::IdnaError);
      run.ascii += "xn--";
      run.ascii += *encoded;
    }
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  if (ask) {
    if (auto error = ask_bidi(idna, unicode.text, run)) return std::unexpected(*error);
  }
  return run;
}

bool starts_as_ace_label(std::string_view label) {
  return label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' && label[2] == '-' &&
         label[3] == '-';
}

// Whether a label may be Punycode of more than ICU decodes: a code point takes at least one
// character of Punycode and at most two UTF-16 units.
bool may_be_long_ace_label(std::string_view label) {
  if (label.size() <= kIcuPunycodeUnits / 2 + 4 || !starts_as_ace_label(label)) return false;
  for (char c : label) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool holds_long_ace_label(std::string_view text) {
  for (std::size_t start = 0;;) {
    const std::size_t dot = text.find('.', start);
    if (may_be_long_ace_label(text.substr(start, dot == std::string_view::npos ? dot : dot - start))) return true;
    if (dot == std::string_view::npos) return false;
    start = dot + 1;
  }
}

// An ASCII label "xn--…" whose Unicode form is longer than ICU decodes: decoded here, and then it
// must be valid as it stands (ICU's ToUnicode changes nothing in it and finds no error) and not
// all ASCII, as ICU asks of any such label. Absent when ICU can take the label itself.
std::optional<std::expected<Run, AddressError>> convert_long_ace_label(const UIDNA* idna, std::string_view label,
                                                                        bool ask) {
  std::string lower(label);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const std::optional<std::string> decoded = punycode_decode(std::string_view(lower).substr(4));
  if (!decoded) return std::nullopt;  // ICU finds the same fault
  std::size_t units = 0;
  bool ascii = true;
  for (char c : *decoded) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xc0) != 0x80) units += byte >= 0xf0 ? 2 : 1;
    ascii = ascii && byte < 0x80;
  }
  if (units <= kIcuPunycodeUnits) return std::nullopt;
  if (ascii) return std::unexpected(AddressError::IdnaError);
  const IcuResult unicode = call_icu(idna, *decoded, Form::Unicode);
  if (unicode.failed() || unicode.text != *decoded) return std::unexpected(AddressError::IdnaError);
  Run run;
  run.ascii = std::move(lower);
  if (ask) {
    if (auto error = ask_bidi(idna, *decoded, run)) return std::unexpected(*error);
  }
  return run;
}

std::expected<Run, AddressError> convert_run(const UIDNA* idna, std::string_view text, bool ask);

// A run that ICU refused as too long, label by label.
std::expected<Run, AddressError> convert_labels_apart(const UIDNA* idna, std::string_view text, bool ask) {
  if (text.find('.') == std::string_view::npos) return convert_long_label(idna, text, ask);
  Run whole;
  for (bool first = true;; first = false) {
    const std::size_t dot = text.find('.');
    auto label = convert_run(idna, text.substr(0, dot), true);
    if (!label) return label;
    if (!first) whole.ascii += '.';
    whole.ascii += label->ascii;
    whole.right_to_left = whole.right_to_left || label->right_to_left;
    whole.keeps_bidi_rule = whole.keeps_bidi_rule && label->keeps_bidi_rule;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  // The labels were asked one by one; alone, the run is right only as ICU would see it whole.
  if (whole.right_to_left && !whole.keeps_bidi_rule) return std::unexpected(AddressError::IdnaError);
  return whole;
}

std::expected<Run, AddressError> convert_run(const UIDNA* idna, std::string_view text, bool ask) {
  if (text.empty()) return Run{};  // an empty label, which the domain may have
  if (holds_long_ace_label(text)) {
    if (text.find('.') != std::string_view::npos) return convert_labels_apart(idna, text, ask);
    if (auto run = convert_long_ace_label(idna, text, ask)) return std::move(*run);
  }
  IcuResult ascii = call_icu(idna, text, Form::Ascii);
  if (ascii.status == U_INPUT_TOO_LONG_ERROR) return convert_labels_apart(idna, text, ask);
  // An empty result is no error here: the domain's labels around this run may hold more.
  if (ascii.failed()) return std::unexpected(AddressError::IdnaError);
  Run run;
  run.ascii = std::move(ascii.text);
  if (ask) {
    if (auto error = ask_bidi(idna, text, run)) return std::unexpected(*error);
  }
  return run;
}

}  // namespace

std::expected<std::string, AddressError> domain_to_ascii_in_runs(std::string_view domain, std::size_t run_bytes) {
  const UIDNA* idna = uts46();
  if (idna == nullptr || domain.size() > INT32_MAX / 4) return std::unexpected(AddressError::IdnaError);
  if (domain.size() <= run_bytes) {
    auto run = convert_run(idna, domain, false);
    if (!run) return std::unexpected(run.error());
    if (run->ascii.empty()) return std::unexpected(AddressError::IdnaError);
    return std::move(run->ascii);
  }
  std::string out;
  out.reserve(domain.size() + domain.size() / 4);
  bool right_to_left = false;
  bool keeps_bidi_rule = true;
  for (std::size_t start = 0;;) {
    // Whole labels up to run_bytes; a longer label alone.
    std::size_t end = domain.find('.', start);
    while (end != std::string_view::npos) {
      const std::size_t next = domain.find('.', end + 1);
      const std::size_t next_end = next == std::string_view::npos ? domain.size() : next;
      if (next_end - start > run_bytes) break;
      end = next;
    }
    const std::size_t run_end = end == std::string_view::npos ? domain.size() : end;
    auto run = convert_run(idna, domain.substr(start, run_end - start), true);
    if (!run) return std::unexpected(run.error());
    if (start != 0) out += '.';
    out += run->ascii;
    right_to_left = right_to_left || run->right_to_left;
    keeps_bidi_rule = keeps_bidi_rule && run->keeps_bidi_rule;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (right_to_left && !keeps_bidi_rule) return std::unexpected(AddressError::IdnaError);
  if (out.empty()) return std::unexpected(AddressError::IdnaError);
  return out;
}

std::expected<std::string, AddressError> non_ascii_domain_to_ascii(std::string_view domain) {
  return domain_to_ascii_in_runs(domain, kRunBytes);
}

}  // namespace vestral::url_internal
