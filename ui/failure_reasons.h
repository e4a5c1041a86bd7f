// The words the window uses for why a request failed, shared by what it says about queries and
// about saving modules.
#pragma once

#include <QString>

#include "net/failure.h"

namespace morvanel {

// A short reason in Chinese for a kind of failure whose words are the same whatever was asked
// for; the empty text for the kinds the caller names itself (too_large: a page or a module) or
// that the client's own text tells best (http_status, other, none).
//
//   failureReason(FailureKind::cannot_connect) -> "无法连接服务器"
//   failureReason(FailureKind::too_large)      -> ""
QString failureReason(FailureKind kind);

}  // namespace morvanel
