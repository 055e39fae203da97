#pragma once
// The page's files over brenlo://, from the table built into the program.
#include <string>

#include <webkit2/webkit2.h>

namespace brenlo {

constexpr const char* page_scheme = "brenlo";

// Whether the address is one of the application's own pages.
bool is_page_uri(const std::string& page_origin, const char* uri);

// Serves the scheme on the context: only addresses under the page's origin
// find a file, and every answer carries its Content-Security-Policy.
void serve_page_scheme(WebKitWebContext* context, const std::string& page_origin);

} // namespace brenlo
