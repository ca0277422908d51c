// Owners of what libcurl hands out.
#pragma once

#include <curl/curl.h>

#include "foundation/unique_handle.h"

namespace lunvexa {

using CurlEasy = UniquePointer<CURL, curl_easy_cleanup>;
using CurlMulti = UniquePointer<CURLM, curl_multi_cleanup>;
using CurlShare = UniquePointer<CURLSH, curl_share_cleanup>;
using CurlUrl = UniquePointer<CURLU, curl_url_cleanup>;
using CurlList = UniquePointer<curl_slist, curl_slist_free_all>;
using CurlText = UniquePointer<char, curl_free>;

}  // namespace lunvexa
