/*
 * Builds the program's status line and the http_status Failure that carries it, with the reason
 * phrase also kept on its own.
 */
#include "net/failure.h"

#include <utility>

namespace morvanel {

std::string status_text(long status, std::string_view reason_phrase) {
    std::string text = "HTTP " + std::to_string(status);
    if (!reason_phrase.empty()) text.append(" ").append(reason_phrase);
    return text;
}

Failure http_status_failure(long status, std::string reason_phrase) {
    // The line is built before the phrase is moved into the failure, since it reads that phrase.
    std::string reason = status_text(status, reason_phrase);
    return {FailureKind::http_status, std::move(reason), status, std::move(reason_phrase)};
}

}  // namespace morvanel
