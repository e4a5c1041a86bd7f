// The project's own Flash modules: small looping animations and a module with a button, drawn
// from code, so every byte is ours and any of them can be changed here.
#pragma once

#include "sample/modules/swf_writer.h"

#include <string>
#include <string_view>
#include <vector>

namespace morvanel::sample {

// Every module's stage, in pixels: the size of the program's view.
inline constexpr int kStageWidth = 270;
inline constexpr int kStageHeight = 184;

struct SampleModule {
    std::string file_name;  // UTF-8, ends in ".swf"; one of them is in Chinese characters
    std::string title;      // UTF-8, a few Chinese words that name the animation
    // The stage's top-left corner shows this colour in every frame (the button module's: in its
    // first): nothing moves over it.
    swf::Rgb background;
    std::string bytes;  // the whole file
};

// All modules, in a fixed order, at least one compressed ("CWS") and one not ("FWS"). Each loops
// after two to six seconds at 24 frames a second, and every frame differs from the one before.
// The same bytes on every call.
std::vector<SampleModule> sample_modules();

// What a test of the button module needs to know: where to click and what to look at. Points are
// in the stage's pixels from its top-left corner, as the module shows at its own size.
namespace button {

inline constexpr std::string_view kFileName = "button.swf";
// The background of the first frame, shown until a click, and of the second.
inline constexpr swf::Rgb kFirstBackground{0x00, 0x00, 0xff};
inline constexpr swf::Rgb kSecondBackground{0xff, 0x80, 0x00};
// The button: a rectangle in the middle of the stage, in green that is lighter while the pointer
// is over it and darker while a press on it lasts.
inline constexpr swf::Point kTopLeft{75, 60};
inline constexpr double kWidth = 120;
inline constexpr double kHeight = 64;
inline constexpr swf::Rgb kUp{0x00, 0xb0, 0x00};
inline constexpr swf::Rgb kOver{0x60, 0xe0, 0x60};
inline constexpr swf::Rgb kDown{0x00, 0x70, 0x00};
// Where to click: the button's centre.
inline constexpr swf::Point kClickPoint{135, 92};
// Points that show the frame's background in either frame, far from the button: the corners
// and the middle of the bottom edge, each 10 pixels in.
inline constexpr swf::Point kBackgroundPoints[] = {
    {10, 10}, {260, 10}, {10, 174}, {260, 174}, {135, 174}};

}  // namespace button

// A module to click, button.swf (see button:: above for its colours and points): two frames at
// the stage's size and 24 frames a second, each waiting until the button in the middle is
// clicked, a press and a release over it. A click on the first frame's blue shows the second's
// orange, and a click there shows the first again. Its background is the first frame's. The
// same bytes on every call.
SampleModule button_module();

// Every module the project serves: those of sample_modules(), then button_module().
std::vector<SampleModule> all_modules();

}  // namespace morvanel::sample
