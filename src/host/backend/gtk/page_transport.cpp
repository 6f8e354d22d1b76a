#include "host/backend/gtk/page_transport.h"

#include <algorithm>
#include <iostream>
#include <memory>

#include "host/backend/gtk/bridge_post.h"
#include "host/backend/gtk/webkit_allocator.h"

namespace host::gtk {

std::string origin_of(const char* uri) {
  if (!uri) return "null";
  std::string_view text(uri);
  const size_t sep = text.find("://");
  if (sep == std::string_view::npos || sep == 0) return "null";
  std::string scheme(text.substr(0, sep));
  std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  std::string_view rest = text.substr(sep + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  std::string host(rest);
  std::ranges::transform(host, host.begin(), [](unsigned char c) { return std::tolower(c); });
  return scheme + "://" + host;
}

std::string page_transport_script() {
  // A short text goes to the script message handler, looked up at each call, once the web view
  // has put it in place. A long one is posted to the private scheme: the handler's copy of a
  // message and its conversion to UTF-8 cost the main thread far more than a request body does.
  // Either way the text goes as it is (the host reads it as JSON) and the answer is its JSON
  // text. The two ways keep no order between them: a short call made after a long one can reach
  // the host first; only each call's own answer is promised. A text over the bound is refused
  // here, before it is copied to the host, as the host would refuse it (its length in UTF-16
  // units is at most its length in UTF-8 bytes).
  const std::string refusal = "{\"error\":\"invalid request: " + message_too_large() + "\"}";
  return "(()=>{const send=window.fetch.bind(window);"
         "Object.defineProperty(window,'__ZIZO_POST__',{value:(message)=>{"
         "const text=String(message);"
         "if(text.length>" +
         std::to_string(kMaxMessageBytes) + ")return Promise.resolve('" + refusal +
         "');"
         "if(text.length>" +
         std::to_string(kPostedMessageUnits) + ")return send('" + kBridgePostUrl +
         "',{method:'POST',body:text,cache:'no-store'}).then((r)=>r.ok?r.text():"
         "Promise.reject(new Error('bridge: status '+r.status)));"
         "return window.webkit.messageHandlers.zizo.postMessage(text);},"
         "configurable:false,writable:false});})();";
}

namespace {

constexpr const char* kHandlerName = "zizo";

// The page's deliver function takes the text as an argument, so it is never parsed as script.
constexpr const char* kDeliverBody =
    "window.__ZIZO_DELIVER__ ? window.__ZIZO_DELIVER__(text)"
    " : (window.__ZIZO_PENDING__ ||= []).push(text);";

// Script run in a message's own context, so that its string is measured and cut there without
// being copied whole: (s) => its length, (s, n) => its first n units.
JSCValue* text_helper(JSCValue* value) {
  static constexpr const char* kKey = "zizo-text-helper";
  JSCContext* context = jsc_value_get_context(value);
  auto* helper = static_cast<JSCValue*>(g_object_get_data(G_OBJECT(context), kKey));
  if (!helper) {
    helper = jsc_context_evaluate(
        context, "(s, n) => typeof s !== 'string' ? -1 : n < 0 ? s.length : s.slice(0, n)", -1);
    g_object_set_data_full(G_OBJECT(context), kKey, helper, g_object_unref);
  }
  return helper;
}

size_t text_length(JSCValue* value) {
  GObjectPtr<JSCValue> length(jsc_value_function_call(text_helper(value), JSC_TYPE_VALUE, value,
                                                      G_TYPE_INT, -1, G_TYPE_NONE));
  const double units =
      length && jsc_value_is_number(length.get()) ? jsc_value_to_double(length.get()) : 0;
  return units > 0 ? static_cast<size_t>(units) : 0;
}

std::string text_head(JSCValue* value) {
  GObjectPtr<JSCValue> head(jsc_value_function_call(text_helper(value), JSC_TYPE_VALUE, value,
                                                    G_TYPE_INT, static_cast<int>(kMessageHeadBytes),
                                                    G_TYPE_NONE));
  if (!head || !jsc_value_is_string(head.get())) return {};
  GCharPtr text(jsc_value_to_string(head.get()));
  return text ? text.get() : "";
}

// The key of a message that is no text, as the envelope's one member, when it has a short one.
std::string key_of(JSCValue* value) {
  if (!jsc_value_is_object(value)) return {};
  GObjectPtr<JSCValue> key(jsc_value_object_get_property(value, "key"));
  if (!key || !jsc_value_is_string(key.get()) || text_length(key.get()) > kMessageHeadBytes)
    return {};
  GCharPtr json(jsc_value_to_json(key.get(), 0));
  return json ? std::string("{\"key\":") + json.get() + "}" : std::string();
}

// One answer owed to the page: the reply handle and the script context it came from.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void answer(const std::string& text) {
    if (answered_) return;
    answered_ = true;
    // A string value: the page parses the JSON text itself.
    GObjectPtr<JSCValue> value(jsc_value_new_string(context_, text.c_str()));
    webkit_script_message_reply_return_value(reply_, value.get());
    after_answer(text.size());
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  bool answered_ = false;
};

}  // namespace

PageTransport::PageTransport(WebViewDelegate* delegate)
    : delegate_(delegate), ucm_(webkit_user_content_manager_new()) {
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm_.get(), kHandlerName,
                                                                         nullptr);
  g_signal_connect(ucm_.get(), "script-message-with-reply-received::zizo",
                   G_CALLBACK(&PageTransport::on_script_message), this);
}

PageTransport::~PageTransport() { g_signal_handlers_disconnect_by_data(ucm_.get(), this); }

void PageTransport::deliver(const std::string& json_text) {
  if (!view_) return;
  // Until the page's document exists, a script would run in the one being left.
  if (!committed_) {
    pending_.push_back(json_text);
    return;
  }
  run_deliver(json_text);
}

void PageTransport::page_committed() {
  committed_ = true;
  auto pending = std::move(pending_);
  pending_.clear();
  for (const auto& text : pending) run_deliver(text);
}

void PageTransport::page_lost() {
  committed_ = false;
  // Addressed to the page that is gone.
  pending_.clear();
}

void PageTransport::run_deliver(const std::string& json_text) {
  std::string text = json_text;
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    GCharPtr valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
    text = valid.get();
  }
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&builder, "{sv}", "text", g_variant_new_string(text.c_str()));
  GVariant* args = g_variant_ref_sink(g_variant_builder_end(&builder));
  webkit_web_view_call_async_javascript_function(
      view_, kDeliverBody, -1, args, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        GError* raw = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &raw);
        GErrorPtr error(raw);
        if (value) g_object_unref(value);
        if (error)
          std::cerr << "web view: a message did not reach the page: " << error->message << '\n';
      },
      nullptr);
  g_variant_unref(args);
}

gboolean PageTransport::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                          WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<PageTransport*>(data);
  if (!self->view_ || !self->delegate_) return FALSE;
  std::string origin = origin_of(webkit_web_view_get_uri(self->view_));
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  auto answer = [pending](std::string text) { pending->answer(text); };
  // The message's length is known before it is copied: one over the bound is never converted
  // whole, nor is anything but text (a page's script posting to the handler itself).
  if (!jsc_value_is_string(value)) {
    self->delegate_->on_unread_message(origin, key_of(value), "not a JSON text", answer);
    return TRUE;
  }
  if (text_length(value) > kMaxMessageBytes) {
    self->delegate_->on_unread_message(origin, text_head(value), message_too_large(), answer);
    return TRUE;
  }
  GCharPtr text(jsc_value_to_string(value));
  self->delegate_->on_message(origin, text ? text.get() : "", answer);
  return TRUE;
}

}  // namespace host::gtk
