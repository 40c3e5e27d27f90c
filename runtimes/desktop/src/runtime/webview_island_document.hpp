#pragma once

// The complete HTML document a generated web-view island loads: the body as given, the page
// theme as CSS variables and a content-security policy that lets it run no script and reach no
// network. Bundles compiled from a web site directory get a policy that allows inline script.

#include <string>
#include <string_view>

struct VopTheme;

namespace runtime {

std::string wrap_webview_island_document(std::string_view body, const VopTheme& theme, bool dark);
std::string wrap_trusted_site_island_document(std::string_view body, const VopTheme& theme,
                                              bool dark);

}  // namespace runtime
