#pragma once

// The answer to a request of the page whose key is missing or wrong: the
// JSON error an API client reads, or for a browser (one that accepts HTML) a
// short page that says so in sentences, in the reader's language.

#include <string_view>

#include "net/http_message.h"

namespace tarv::net {

// "en", "nl", "fr", "es" or "pt": the first of the page's languages that
// Accept-Language names with a weight above 0, else "en".
std::string_view ReaderLanguage(const HttpRequest& request);

HttpResponse KeyRefusedResponse(const HttpRequest& request, std::string_view detail);

}  // namespace tarv::net
