// The words the window uses for why a request failed, shared by what it says about queries and
// about saving modules.
#pragma once

#include <QString>
#include <string>

#include "net/http_client.h"

namespace morvanel {

// A short reason in Chinese for a kind of failure whose words are the same whatever was asked
// for; the empty text for the kinds the caller names itself (too_large: a page or a module) or
// that the client's own text tells best (http_status, other, none).
//
//   failureReason(FailureKind::cannot_connect) -> "无法连接服务器"
//   failureReason(FailureKind::too_large)      -> ""
QString failureReason(FailureKind kind);

// The status line as the user reads it.
//
//   statusText(404, "Not Found") -> "HTTP 404 Not Found"
//   statusText(503, "")          -> "HTTP 503"
QString statusText(long status, const std::string& reasonPhrase);

}  // namespace morvanel
