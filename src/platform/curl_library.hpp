// libcurl, loaded on first use: a process that makes no request does not
// load it and the thirty libraries it needs.
#pragma once

#include <curl/curl.h>

namespace zvn {

struct CurlLibrary {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_reset) easy_reset;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
};

// Loaded once, from any thread; a library that cannot be loaded is fatal.
const CurlLibrary& curl_library();

}  // namespace zvn
