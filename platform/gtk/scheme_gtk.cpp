// The own origin: every request of casement://casement.localhost/ is answered from the assets.
#include <exception>

#include "platform/assets/asset_serving.h"
#include "platform/bridge/own_origin.h"
#include "platform/gtk/app_gtk.h"
#include "platform/gtk/glib_log.h"

namespace corvelant::platform::gtk {

namespace {
// Every refusal and failure finishes the request with a not-found error, so no request is left
// unanswered.
void finish_not_found(WebKitURISchemeRequest* request, std::string_view uri) {
  // %.*s prints exactly the view's bytes, since a string_view need not be NUL-terminated.
  g_error_ptr error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%.*s is not served here",
                                static_cast<int>(uri.size()), uri.data()));
  webkit_uri_scheme_request_finish_error(request, error.get());
}
}  // namespace

void GtkApp::on_scheme_request(WebKitURISchemeRequest* request) {
  const char* raw_uri = webkit_uri_scheme_request_get_uri(request);
  // A null URI is treated as empty, so the origin check, the log and the error text never see
  // null.
  const std::string_view uri = raw_uri != nullptr ? raw_uri : "";
  try {
    // Only the reserved host is ours; a look-alike host gets nothing.
    if (!is_own_origin(uri)) {
      shell_log().warn("refused a request outside the own origin: {}", uri);
      finish_not_found(request, uri);
      return;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    // A null path is passed as empty, leaving serve_asset_request to decide what that serves.
    ServedAsset served = serve_asset_request(context_.assets, path != nullptr ? path : "");
    // A miss is signalled by both the bytes and the key being empty; an empty asset that has a key
    // is still served, with length zero.
    if (served.bytes.empty() && served.key.empty()) {
      finish_not_found(request, uri);
      return;
    }
    // The vector moves to the heap so GBytes can point at its data without a copy; the free
    // function deletes it when the last GBytes reference is dropped, which can be after this
    // method returns.
    auto* owned = new std::vector<std::uint8_t>(std::move(served.bytes));
    g_bytes_ptr bytes(g_bytes_new_with_free_func(
        owned->data(), owned->size(),
        [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, owned));
    // The length comes from the GBytes, so the response declares exactly the bytes the stream will
    // yield.
    const auto size = static_cast<gint64>(g_bytes_get_size(bytes.get()));
    g_object_ptr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    g_object_ptr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), served.content_type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response.get());
  } catch (const std::exception& e) {
    // An exception from serving still ends in a not-found answer after being logged.
    shell_log().error("serving {} failed: {}", uri, e.what());
    finish_not_found(request, uri);
  }
}

}  // namespace corvelant::platform::gtk
