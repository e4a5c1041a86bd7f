// Pointing the HTML view at an address: the one place every navigation goes through.
#pragma once

#include <QString>

class QWebEngineView;

namespace morvanel {

// Starts navigating `view` to `address` and returns without waiting for the page. The empty
// address shows "about:blank"; any other text goes to the view as it stands, untested, and an
// address equal to the current one loads again.
void show_address(QWebEngineView& view, const QString& address);

}  // namespace morvanel
