// The rules every HTTP(S) transfer of the host follows, whichever client runs it: web schemes only,
// a bounded number of redirects, and no redirect from https down to plain http.
#pragma once

#include <curl/curl.h>

#include <string_view>

namespace engine {

// Redirects a transfer follows before it fails.
inline constexpr long kMaxRedirects = 5;

// Sets the protocol and redirect options on `easy` for a transfer of `url`, and `caFile` (a PEM
// file of trust anchors) in place of the system's certificate store when it is not empty. A
// transfer that starts on https may only be redirected to https. The first option libcurl refuses
// is returned (CURLE_OK when all are set).
CURLcode applyTransferPolicy(CURL* easy, std::string_view url, std::string_view caFile = {});

}  // namespace engine
