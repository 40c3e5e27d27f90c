#pragma once

// Reader pages for the markdown articles of a site bundle: when navigation reaches a route the
// bundle has no page for, the route's content files become a page tree (header, cover, body,
// reference links, sibling cards, back link, the index page's footer) with its texts in English
// and Chinese, added to the bundle for as long as it lives.

#include <optional>
#include <string>
#include <string_view>

#include "core/vop_node.hpp"
#include "runtime/app_bundle.hpp"
#include "runtime/page_view.hpp"
#include "runtime/store_outside.hpp"

namespace site_reader {

struct ReaderPage {
    VopJsonNode tree;
    VopLocaleTables texts;  // "en" and "zh"
};

// The prefix of a reader page's key, which begins the ids of its nodes and the keys of its texts.
inline constexpr std::string_view kReaderKeyPrefix = "__rdr_";
// kReaderKeyPrefix and the route with "/" made "_"; a route that holds "_" itself gets "-" and
// eight hex digits of a hash of the route as well, so "a/b_c" and "a_b/c" keep apart.
std::string reader_key(std::string_view route);

// "2024-03-07…" as "Mar 7, 2024"; any other text as written (trimmed).
std::string reader_date_display(std::string_view date);

std::optional<ReaderPage> synthesize_site_content_reader_page(runtime::PageView store,
                                                              std::string_view route);

// The reader page of a route the bundle has no page for, with the page entry it joins the bundle
// under; none unless the bundle is a site bundle with content for the route.
std::optional<runtime::GeneratedPage> site_content_page(runtime::PageView store,
                                                        std::string_view page_id);

}  // namespace site_reader
