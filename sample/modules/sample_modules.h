// The project's own Flash modules: small looping animations drawn from code, so every byte is
// ours and any of them can be changed here.
#pragma once

#include "sample/modules/swf_writer.h"

#include <string>
#include <vector>

namespace morvanel::sample {

// Every module's stage, in pixels: the size of the program's view.
inline constexpr int kStageWidth = 270;
inline constexpr int kStageHeight = 184;

struct SampleModule {
    std::string file_name;  // UTF-8, ends in ".swf"; one of them is in Chinese characters
    std::string title;      // UTF-8, a few Chinese words that name the animation
    // The stage's top-left corner shows this colour in every frame: nothing moves over it.
    swf::Rgb background;
    std::string bytes;  // the whole file
};

// All modules, in a fixed order, at least one compressed ("CWS") and one not ("FWS"). Each loops
// after two to six seconds at 24 frames a second, and every frame differs from the one before.
// The same bytes on every call.
std::vector<SampleModule> sample_modules();

}  // namespace morvanel::sample
