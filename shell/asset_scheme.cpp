// Serving the packed assets: the fallback order of paths, content types by extension, and the
// policy header for HTML pages when the settings carry a policy.
#include "shell/asset_scheme.hpp"

#include <array>
#include <map>
#include <utility>

#include "runtime/random.hpp"
#include "lib/url/web_address.hpp"
#include "shell/text_codec.hpp"

namespace vestral {

std::string_view request_path(std::string_view uri) {
  std::size_t start = 0;
  if (const std::size_t scheme_end = uri.find("://"); scheme_end != std::string_view::npos) {
    start = uri.find('/', scheme_end + 3);
    if (start == std::string_view::npos) return {};
  }
  std::string_view path = uri.substr(start);
  return path.substr(0, path.find_first_of("?#"));
}

std::vector<std::string> asset_candidates(std::string_view path) {
  // One trailing slash is dropped and one leading slash removed after decoding, so "/docs/" gives
  // "/docs", "/docs.html", "/docs/index.html" and then "/index.html"; an empty or "/" path becomes
  // "index.html". The last candidate makes every unknown path fall back to the index page.
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = percent_decode(path);
  if (decoded.empty()) {
    decoded = "index.html";
  } else if (decoded.front() == '/') {
    decoded.erase(0, 1);
  }
  return {"/" + decoded, "/" + decoded + ".html", "/" + decoded + "/index.html", "/index.html"};
}

std::string_view content_type_for(std::string_view asset_path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"html", "text/html"},        {"js", "text/javascript"},
      {"mjs", "text/javascript"},   {"css", "text/css"},
      {"json", "application/json"}, {"svg", "image/svg+xml"},
      {"png", "image/png"},         {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},       {"gif", "image/gif"},
      {"webp", "image/webp"},       {"ico", "image/vnd.microsoft.icon"},
      {"wasm", "application/wasm"}, {"woff2", "font/woff2"},
      {"txt", "text/plain"}};
  // Only the last path segment is searched for a dot, so "/v1.2/readme" has no extension; "name."
  // yields an empty extension, which matches no entry.
  const std::size_t slash = asset_path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? asset_path : asset_path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  const std::string extension = media_type_essence(name.substr(dot + 1));
  for (const auto& [known, type] : kTypes) {
    if (known == extension) return type;
  }
  return "application/octet-stream";
}

namespace {

using DirectiveList = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Splits on ';' and then on spaces, tabs, CR and LF; the first token of each part is the directive
// name and the rest its sources. Parts with no tokens, from ";;" or a trailing ';', are skipped,
// and empty text gives no directives.
DirectiveList parse_policy_text(std::string_view text) {
  DirectiveList directives;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(';', start), text.size());
    std::vector<std::string> tokens;
    std::string_view part = text.substr(start, end - start);
    std::size_t at = 0;
    while (at < part.size()) {
      const std::size_t first = part.find_first_not_of(" \t\r\n", at);
      if (first == std::string_view::npos) break;
      const std::size_t last = std::min(part.find_first_of(" \t\r\n", first), part.size());
      tokens.emplace_back(part.substr(first, last - first));
      at = last;
    }
    if (!tokens.empty()) {
      std::string name = std::move(tokens.front());
      tokens.erase(tokens.begin());
      directives.emplace_back(std::move(name), std::move(tokens));
    }
    start = end + 1;
  }
  return directives;
}

std::string fresh_nonce() {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Eighteen random bytes encode to exactly 24 characters with no padding: each group of three
  // bytes becomes four six-bit indices into the alphabet.
  std::array<std::uint8_t, 18> bytes{};
  fill_random(bytes);
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::uint32_t group = static_cast<std::uint32_t>(bytes[i]) << 16 |
                                static_cast<std::uint32_t>(bytes[i + 1]) << 8 | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kAlphabet[(group >> shift) & 63]);
  }
  return out;
}

}  // namespace

std::string render_content_security_policy(const ContentSecurityPolicy& policy,
                                           const AssetPolicyModification& modification,
                                           const std::vector<PolicyHash>& hashes,
                                           const std::function<std::string()>& nonce) {
  DirectiveList directives;
  if (const auto* text = std::get_if<std::string>(&policy)) {
    directives = parse_policy_text(*text);
  } else {
    // The map form comes out in the map's sorted key order.
    for (const auto& [name, sources] : std::get<std::map<std::string, std::vector<std::string>>>(policy)) {
      directives.emplace_back(name, sources);
    }
  }
  // Only directives the policy has are extended: adding one would narrow what default-src allows.
  for (const auto& [directive, kind] : {std::pair{"script-src", PolicyHashKind::Script},
                                        std::pair{"style-src", PolicyHashKind::Style}}) {
    if (!may_modify_directive(modification, directive)) continue;
    // Only the first directive of each name is extended; each hash of the matching kind is wrapped
    // in single quotes, and nonce is called once per extended directive, so script-src and
    // style-src get separate nonces.
    for (auto& [name, sources] : directives) {
      if (name != directive) continue;
      for (const PolicyHash& hash : hashes) {
        if (hash.kind == kind) sources.push_back("'" + std::string(hash.text) + "'");
      }
      sources.push_back("'nonce-" + nonce() + "'");
      break;
    }
  }
  // Reassembled with single spaces and "; " separators, so "script-src  'self' ;" with one script
  // hash H becomes "script-src 'self' 'H' 'nonce-N'".
  std::string text;
  for (const auto& [name, sources] : directives) {
    if (!text.empty()) text += "; ";
    text += name;
    for (const std::string& source : sources) text += " " + source;
  }
  return text;
}

SchemeResponse handle_asset_request(const AssetSchemeContext& context, const SchemeRequest& request) {
  SchemeResponse response;
  std::optional<std::string> found_path;
  // The first candidate the asset table holds wins, and its bytes are moved into the reply.
  for (std::string& candidate : asset_candidates(request_path(request.uri))) {
    if (std::optional<std::vector<std::uint8_t>> bytes = context.assets.lookup(candidate)) {
      response.body = std::move(*bytes);
      found_path = std::move(candidate);
      break;
    }
  }
  // A miss gets 404 with no body or Content-Type; the policy header is added only for found paths
  // ending in ".html", rendered with that page's hashes and fresh_nonce.
  if (!found_path) {
    response.status = 404;
  } else {
    response.status = 200;
    response.headers.push_back({"Content-Type", std::string(content_type_for(*found_path))});
    if (context.security.csp && found_path->ends_with(".html")) {
      response.headers.push_back(
          {"Content-Security-Policy",
           render_content_security_policy(*context.security.csp, context.security.asset_policy_modification,
                                          context.assets.page_hashes(*found_path), fresh_nonce)});
    }
  }
  // The configured headers go on 404 replies too; kResponseHeaderNames and values are parallel by
  // index, and each unset value is skipped.
  if (context.security.headers) {
    for (std::size_t i = 0; i < kResponseHeaderNames.size(); ++i) {
      if (const auto& value = context.security.headers->values[i]) {
        response.headers.push_back({std::string(kResponseHeaderNames[i]), *value});
      }
    }
  }
  return response;
}

}  // namespace vestral
