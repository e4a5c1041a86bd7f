// What the window says about a query: the grey line of an empty list, in the user's language,
// with the client's own words kept for whoever needs them.
#pragma once

#include <QString>

#include "lookup/lookup.h"

namespace morvanel {

struct QueryMessage {
    // The grey line in the list, in Chinese; empty when the query listed modules.
    QString line;
    // The whole story for the line's tooltip and for standard error: the client's exact text,
    // or the status line. Empty when the query did not fail.
    QString details;
    // Whether the query failed: its fetch failed, or the service answered with a status other
    // than 2xx and no module. A failed query is also told on standard error.
    bool failed = false;
};

// The message for a query that left `rows` rows in the list. The line says why in a few Chinese
// words; the client's own text, in English, goes only to the details.
//
//   a refused connection  -> line "查询失败：无法连接服务器",
//                            details "Failed to connect to ...: Connection refused"
//   a 404 without modules -> line "查询失败：HTTP 404 Not Found", details "HTTP 404 Not Found"
//   a 200 without modules -> line "未找到模块"
QueryMessage queryMessage(const LookupReport& report, int rows);

}  // namespace morvanel
