/*
 * Loads libcurl at run time with dlopen and fills a table with one function pointer for each
 * libcurl call the program makes, each looked up by name. A missing library or symbol ends the
 * process through fatal. curl_library builds the table on its first call and returns that same
 * table afterwards.
 */
#include "platform/curl_library.hpp"

#include <dlfcn.h>

#include <string>

#include "platform/fatal.hpp"

namespace zvn {
namespace {

// F is deduced from the field, so dlsym's untyped result is cast to exactly the pointer type that
// curl.h declares for that call.
template <class F>
void resolve(void* handle, const char* name, F& function) {
  function = reinterpret_cast<F>(dlsym(handle, name));
  if (!function) fatal(std::string("libcurl lacks ") + name);
}

CurlLibrary load() {
  // Never unloaded: its exit handlers stay valid until the process ends.
  void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    fatal(std::string("unable to load libcurl: ") + (why ? why : "unknown error"));
  }
  CurlLibrary lib{};
  resolve(handle, "curl_global_init", lib.global_init);
  resolve(handle, "curl_easy_init", lib.easy_init);
  resolve(handle, "curl_easy_cleanup", lib.easy_cleanup);
  resolve(handle, "curl_easy_reset", lib.easy_reset);
  resolve(handle, "curl_easy_setopt", lib.easy_setopt);
  resolve(handle, "curl_easy_perform", lib.easy_perform);
  resolve(handle, "curl_easy_getinfo", lib.easy_getinfo);
  resolve(handle, "curl_easy_strerror", lib.easy_strerror);
  resolve(handle, "curl_slist_append", lib.slist_append);
  resolve(handle, "curl_slist_free_all", lib.slist_free_all);
  return lib;
}

}  // namespace

const CurlLibrary& curl_library() {
  // A function-local static is initialised once, even when several threads make the first call
  // together.
  static const CurlLibrary lib = load();
  return lib;
}

}  // namespace zvn
