// The asset scheme: a request for the application's own pages answered from the packed asset
// table, with the content-security policy and configured headers the settings ask for.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "context/app_settings.hpp"
#include "context/assets.hpp"
#include "shell/backend.hpp"

namespace vestral {

// The path part of a scheme request's address ("/a/b" of "vestral://localhost/a/b?x#y").
std::string_view request_path(std::string_view uri);

// The asset paths tried for a request path, in order.
std::vector<std::string> asset_candidates(std::string_view request_path);

// "text/html" for "/index.html"; application/octet-stream for what is not known.
std::string_view content_type_for(std::string_view asset_path);

// The policy text with hashes and a fresh nonce added to script-src and style-src where the
// modification rule allows; `nonce` gives each nonce.
std::string render_content_security_policy(const ContentSecurityPolicy& policy,
                                           const AssetPolicyModification& modification,
                                           const std::vector<PolicyHash>& hashes,
                                           const std::function<std::string()>& nonce);

struct AssetSchemeContext {
  const AssetProvider& assets;
  const SecurityPolicy& security;
};

SchemeResponse handle_asset_request(const AssetSchemeContext& context, const SchemeRequest& request);

}  // namespace vestral
