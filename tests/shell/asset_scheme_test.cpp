// The asset scheme: which asset a request path finds, the content types, the policy header
// logic for when a policy exists, configured headers, and 404.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "shell/asset_scheme.hpp"
#include "shell/text_codec.hpp"

namespace vestral {

// Table of the fixture assets served in these tests. Each served body is compared with the file of
// the same name that fixture_file reads from disk.
PackedAssetTable shell_fixture_asset_table();

namespace {

// Reads the whole file as bytes from the fixture folder. A file that cannot be opened reads as an
// empty string.
std::string fixture_file(std::string_view relative) {
  std::ifstream file(std::filesystem::path(VESTRAL_SHELL_FIXTURE_DIR) / relative, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Builds a GET request for the given uri on the webview labelled main. Every request in these
// tests goes through it.
SchemeRequest get(std::string uri) {
  SchemeRequest request;
  request.method = "GET";
  request.uri = std::move(uri);
  request.webview_label = "main";
  return request;
}

// Returns nullopt when find_header gives null, so a test can tell a missing header from an empty
// value.
std::optional<std::string> header_value(const SchemeResponse& response, std::string_view name) {
  if (const HttpHeader* found = find_header(response.headers, name)) return found->value;
  return std::nullopt;
}

TEST(AssetScheme, LookupOrder) {
  const AssetProvider assets(shell_fixture_asset_table());
  const SecurityPolicy security;
  struct Case {
    const char* uri;
    const char* file;
    const char* type;
  };
  // A bare host and a trailing slash both reach index.html. A path without an extension tries its
  // .html page before its folder's index.html, so both.html wins over both/. Query and fragment
  // are dropped. Lookup is case-sensitive, so APP.JS finds nothing, and neither does a path ending
  // in a lone %; both fall back to the start page.
  for (const Case& c : std::initializer_list<Case>{
           {"vestral://localhost/", "index.html", "text/html"},
           {"vestral://localhost", "index.html", "text/html"},
           {"vestral://localhost/index.html", "index.html", "text/html"},
           {"vestral://localhost/about", "about.html", "text/html"},
           {"vestral://localhost/about.html", "about.html", "text/html"},
           {"vestral://localhost/about/", "about.html", "text/html"},
           {"vestral://localhost/docs", "docs/index.html", "text/html"},
           {"vestral://localhost/docs/", "docs/index.html", "text/html"},
           {"vestral://localhost/both", "both.html", "text/html"},          // the page before the folder
           {"vestral://localhost/both/", "both.html", "text/html"},
           {"vestral://localhost/app.js?v=2#top", "app.js", "text/javascript"},
           {"vestral://localhost/style.css", "style.css", "text/css"},
           {"vestral://localhost/a%20b.txt", "a b.txt", "text/plain"},
           {"vestral://localhost/blob.bin", "blob.bin", "application/octet-stream"},
           {"vestral://localhost/missing/page", "index.html", "text/html"},   // anything else: the start page
           {"vestral://localhost/APP.JS", "index.html", "text/html"},
           {"vestral://localhost/a b.txt%", "index.html", "text/html"},
       }) {
    SCOPED_TRACE(c.uri);
    const SchemeResponse response = handle_asset_request(AssetSchemeContext{assets, security}, get(c.uri));
    EXPECT_EQ(response.status, 200);
    // The body must match the fixture file byte for byte.
    EXPECT_EQ(std::string(response.body.begin(), response.body.end()), fixture_file(c.file));
    EXPECT_EQ(header_value(response, "Content-Type"), c.type);
    // With a default SecurityPolicy, Content-Type is the only header, and no policy header is
    // sent.
    EXPECT_FALSE(header_value(response, "Content-Security-Policy").has_value());
    EXPECT_EQ(response.headers.size(), 1u);
  }
}

TEST(AssetScheme, CandidatesFollowTheFixedOrder) {
  // Candidates come in a fixed order: the path without its trailing slash, that path plus .html,
  // that path plus /index.html, and last /index.html as the start page.
  EXPECT_EQ(asset_candidates("/guide/"),
            (std::vector<std::string>{"/guide", "/guide.html", "/guide/index.html", "/index.html"}));
  // An empty path is taken as /index.html before the same three forms are built. That is why the
  // list starts with /index.html, /index.html.html and /index.html/index.html.
  EXPECT_EQ(asset_candidates(""),
            (std::vector<std::string>{"/index.html", "/index.html.html", "/index.html/index.html", "/index.html"}));
  // The path is percent-decoded first, so %2F becomes a real slash in the first candidate.
  EXPECT_EQ(asset_candidates("/%C3%BC%2Fx")[0], "/\xc3\xbc/x");
}

TEST(AssetScheme, ContentTypes) {
  // Extensions match without regard to case, as /A.PNG shows. A double extension like .tar.gz, a
  // name with no extension and a dot only in a folder name all give application/octet-stream.
  for (const auto& [path, type] : std::initializer_list<std::pair<const char*, const char*>>{
           {"/a.html", "text/html"},        {"/a.js", "text/javascript"},   {"/a.mjs", "text/javascript"},
           {"/a.css", "text/css"},          {"/a.json", "application/json"}, {"/a.svg", "image/svg+xml"},
           {"/a.png", "image/png"},         {"/a.jpg", "image/jpeg"},       {"/a.gif", "image/gif"},
           {"/a.webp", "image/webp"},       {"/a.ico", "image/vnd.microsoft.icon"},
           {"/a.wasm", "application/wasm"}, {"/a.woff2", "font/woff2"},     {"/a.txt", "text/plain"},
           {"/A.PNG", "image/png"},         {"/a.tar.gz", "application/octet-stream"},
           {"/noext", "application/octet-stream"}, {"/dir.d/noext", "application/octet-stream"}}) {
    EXPECT_EQ(content_type_for(path), type) << path;
  }
}

TEST(AssetScheme, NothingFoundIs404) {
  // With an empty table no candidate exists, not even the start page. The answer is 404 with an
  // empty body.
  const AssetProvider empty(PackedAssetTable{});
  const SecurityPolicy security;
  const SchemeResponse response = handle_asset_request(AssetSchemeContext{empty, security}, get("vestral://localhost/"));
  EXPECT_EQ(response.status, 404);
  EXPECT_TRUE(response.body.empty());
}

TEST(AssetScheme, PolicyHeaderOnlyForPagesWhenAPolicyExists) {
  const AssetProvider assets(shell_fixture_asset_table());
  SecurityPolicy security;
  security.csp = std::string("default-src 'self'; script-src 'self'");
  const AssetSchemeContext context{assets, security};

  // about is served as an HTML page, so it gets the configured policy with a nonce source added at
  // the end of script-src.
  const SchemeResponse page = handle_asset_request(context, get("vestral://localhost/about"));
  const std::optional<std::string> policy = header_value(page, "Content-Security-Policy");
  ASSERT_TRUE(policy.has_value());
  EXPECT_TRUE(policy->starts_with("default-src 'self'; script-src 'self' 'nonce-")) << *policy;
  EXPECT_EQ(std::string(page.body.begin(), page.body.end()), fixture_file("about.html"));
  // A fresh nonce each time.
  EXPECT_NE(header_value(handle_asset_request(context, get("vestral://localhost/about")), "Content-Security-Policy"),
            policy);
  // app.js is not a page, so it gets no policy header even though a policy is set.
  EXPECT_FALSE(header_value(handle_asset_request(context, get("vestral://localhost/app.js")),
                            "Content-Security-Policy"));
}

TEST(AssetScheme, PolicyRendering) {
  const std::vector<PolicyHash> hashes = {{PolicyHashKind::Script, "sha256-AAA"},
                                          {PolicyHashKind::Style, "sha256-BBB"},
                                          {PolicyHashKind::Script, "sha256-CCC"}};
  int drawn = 0;
  // Counts its draws, so nonces come out as n1, n2 and so on, and the expected texts can name them
  // exactly.
  const auto nonce = [&] { return "n" + std::to_string(++drawn); };
  using DirectiveMap = std::map<std::string, std::vector<std::string>>;
  struct Case {
    const char* name;
    ContentSecurityPolicy policy;
    AssetPolicyModification modification;
    std::string expected;
  };
  // In the first case, spaces are trimmed and directives are joined with "; ". Script hashes AAA
  // and CCC go to script-src in list order, then nonce n1. style-src gets BBB, then n2. false
  // allows changes to every directive, true returns the policy as given, and a list names
  // directives left alone. The map form is written in key order, so img-src comes before
  // script-src.
  const std::vector<Case> cases = {
      {"text, modifiable", std::string(" default-src 'self' ;script-src 'self';  style-src  'unsafe-inline' "), false,
       "default-src 'self'; script-src 'self' 'sha256-AAA' 'sha256-CCC' 'nonce-n1'; style-src 'unsafe-inline' "
       "'sha256-BBB' 'nonce-n2'"},
      {"switched off", std::string("script-src 'self'; style-src 'self'"), true,
       "script-src 'self'; style-src 'self'"},
      {"script-src kept", std::string("script-src 'self'; style-src 'self'"),
       std::vector<std::string>{"script-src"}, "script-src 'self'; style-src 'self' 'sha256-BBB' 'nonce-n1'"},
      {"absent directives are not added", std::string("default-src 'self'"), false, "default-src 'self'"},
      {"map form", DirectiveMap{{"script-src", {"'self'"}}, {"img-src", {"data:"}}}, false,
       "img-src data:; script-src 'self' 'sha256-AAA' 'sha256-CCC' 'nonce-n1'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset so that each case's first drawn nonce is n1.
    drawn = 0;
    EXPECT_EQ(render_content_security_policy(c.policy, c.modification, hashes, nonce), c.expected);
  }
}

TEST(AssetScheme, ConfiguredHeadersInTheirOrder) {
  const AssetProvider assets(shell_fixture_asset_table());
  SecurityPolicy security;
  security.headers = ResponseHeaders{};
  // values is indexed like kResponseHeaderNames: index 0 is Access-Control-Allow-Credentials and
  // index 6 is Cross-Origin-Opener-Policy.
  security.headers->values[12] = "custom";
  security.headers->values[0] = "true";
  security.headers->values[6] = "same-origin";
  for (const char* uri : {"vestral://localhost/", "vestral://localhost/app.js"}) {
    const SchemeResponse response = handle_asset_request(AssetSchemeContext{assets, security}, get(uri));
    // Content-Type comes first. The three configured headers follow in index order 0, 6, 12, not
    // in the order they were set.
    ASSERT_EQ(response.headers.size(), 4u);
    EXPECT_EQ(response.headers[1].name, "Access-Control-Allow-Credentials");
    EXPECT_EQ(response.headers[2].name, "Cross-Origin-Opener-Policy");
    EXPECT_EQ(response.headers[2].value, "same-origin");
    EXPECT_EQ(response.headers[3].name, kResponseHeaderNames[12]);
    EXPECT_EQ(response.headers[3].value, "custom");
  }
  const AssetProvider empty(PackedAssetTable{});
  // The 404 response carries three headers, one fewer than a found asset.
  EXPECT_EQ(handle_asset_request(AssetSchemeContext{empty, security}, get("vestral://localhost/")).headers.size(), 3u);
}

}  // namespace
}  // namespace vestral
