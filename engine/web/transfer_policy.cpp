#include "engine/web/transfer_policy.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace engine {

namespace {

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

}  // namespace

CURLcode applyTransferPolicy(CURL* easy, std::string_view url, std::string_view caFile) {
  // A reply must never send us to file:// or the like, nor from a verified server to plain text.
  const char* redirects = startsWithNoCase(url, "https://") ? "https" : "http,https";
  CURLcode rc = curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  if (rc == CURLE_OK) rc = curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, redirects);
  if (rc == CURLE_OK) rc = curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  if (rc == CURLE_OK) rc = curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
  if (rc == CURLE_OK && !caFile.empty()) {
    // libcurl copies the text.
    const std::string path(caFile);
    rc = curl_easy_setopt(easy, CURLOPT_CAINFO, path.c_str());
    if (rc == CURLE_OK) rc = curl_easy_setopt(easy, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }
  return rc;
}

}  // namespace engine
