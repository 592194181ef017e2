// The message-channel road's answer as a record, and its two forms: a script the host runs in the
// page (the Chrome web view's road), or JSON text handed back as the post's own reply (WebKit's
// road), which reaches the frame that posted and no other.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/bridge_request.hpp"

namespace vestral {

struct ChannelReply {
  enum class Kind {
    ConsoleError,      // the message could not be read: `text` goes to the page's console
    RunCallback,       // run callback `callback` with `value`
    FetchChannelData,  // the value waits in the channel queue under `channel_id`
  };
  Kind kind = Kind::ConsoleError;
  std::string text;
  std::uint32_t callback = 0;
  std::uint32_t error = 0;        // FetchChannelData: the request's error callback
  std::uint32_t channel_id = 0;
  InvokeBody value;
};

// None for a message that gets no answer (a wrong key).
std::optional<ChannelReply> answer_channel_message(const BridgeContext& context, std::string_view webview_label,
                                                   std::string_view page_address, std::string_view message);

std::string channel_reply_script(const ChannelReply& reply);

// {"console": text} | {"callback": id, "json": value} | {"callback": id, "bytes": [...]} |
// {"fetch": channel id, "callback": id, "error": id}
std::string channel_reply_json(const ChannelReply& reply);

}  // namespace vestral
