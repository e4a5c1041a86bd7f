// When the window starts its HTML view and its player. The program always takes the defaults;
// the start-up and player benchmarks choose others to measure what the defaults save, and tests
// that need no web page leave the view out.
#pragma once

#include <memory>

namespace morvanel {

class Lookup;
class MainWindow;

struct WindowStart {
    // The web engine takes a good part of a second to start, so the program lets the window
    // paint first and starts the HTML view right after.
    enum class HtmlView { AfterFirstPaint, WithWindow, Never };
    // The player gets ready in the background once the view shows its first page, so that the
    // first module starts quickly; or only with the first module, to measure what that costs.
    enum class Player { WhenIdle, WithFirstModule };

    HtmlView htmlView = HtmlView::AfterFirstPaint;
    Player player = Player::WhenIdle;
};

// The main window over `lookup` (see MainWindow), started as `start` says.
std::unique_ptr<MainWindow> createWindow(Lookup& lookup, WindowStart start);

}  // namespace morvanel
