// The Flash writer's buttons and actions, byte for byte against records checked by hand with the
// file format's published layout, read back through the test's own reader; and the button module
// built from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sample/modules/sample_modules.h"
#include "sample/modules/swf_writer.h"
#include "tests/sample/swf_header.h"

namespace {

using morvanel::swf::Action;
using morvanel::swf::Button;
using morvanel::swf::Compression;
using morvanel::swf::MovieWriter;
using morvanel::testing::read_swf_tags;
using morvanel::testing::SwfTag;

constexpr int kShowFrame = 1;
constexpr int kDoAction = 12;
constexpr int kDefineButton2 = 34;

// Bytes written as their values, to keep each record's fields apart: bytes({0x07, 0x00}).
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (const int value : values) out += static_cast<char>(value);
    return out;
}

// A movie with two shapes (characters 1 and 2) and what `write` adds; the tag it added, read back.
std::vector<SwfTag> tags_added(const std::function<void(MovieWriter&)>& write) {
    MovieWriter movie(270, 184, 24, {0, 0, 0xff});
    const auto square = morvanel::swf::rectangle_outline({0, 0}, 10, 10);
    movie.define_shape({{0xff, 0, 0}, {square}});
    movie.define_shape({{0, 0xff, 0}, {square}});
    write(movie);
    const auto tags = read_swf_tags(std::move(movie).finish(Compression::zlib));
    EXPECT_TRUE(tags.has_value());
    if (!tags) return {};
    // FileAttributes, SetBackgroundColor and the two shapes come first, End last.
    EXPECT_GE(tags->size(), 5U);
    if (tags->size() < 5) return {};
    return {tags->begin() + 4, tags->end() - 1};
}

TEST(SwfWriterActions, RecordsHoldTheirCodesAndFields) {
    struct Case {
        const char* name;
        Action action;
        std::string record;
    };
    const Case cases[] = {
        {"play", Action::play(), bytes({0x06})},
        {"stop", Action::stop(), bytes({0x07})},
        {"next frame", Action::next_frame(), bytes({0x04})},
        {"previous frame", Action::previous_frame(), bytes({0x05})},
        // Code 0x81, two bytes of fields, the frame's index from 0.
        {"the first frame", Action::go_to_frame(1), bytes({0x81, 0x02, 0x00, 0x00, 0x00})},
        {"frame 2", Action::go_to_frame(2), bytes({0x81, 0x02, 0x00, 0x01, 0x00})},
        {"frame 300", Action::go_to_frame(300), bytes({0x81, 0x02, 0x00, 0x2b, 0x01})},
        {"the last frame a file holds", Action::go_to_frame(65'536),
         bytes({0x81, 0x02, 0x00, 0xff, 0xff})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.action.bytes(), c.record);
    }
    for (const int number : {0, -1, 65'537}) {
        SCOPED_TRACE(number);
        EXPECT_THROW(Action::go_to_frame(number), std::out_of_range);
    }
}

TEST(SwfWriterActions, FrameActionsEndInAZeroByte) {
    struct Case {
        const char* name;
        std::vector<Action> actions;
        std::string body;
    };
    const Case cases[] = {
        {"stop", {Action::stop()}, bytes({0x07, 0x00})},
        {"none", {}, bytes({0x00})},
        {"go to frame 2 and play",
         {Action::go_to_frame(2), Action::play()},
         bytes({0x81, 0x02, 0x00, 0x01, 0x00, 0x06, 0x00})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto tags = tags_added([&](MovieWriter& movie) { movie.frame_actions(c.actions); });
        EXPECT_EQ(tags, (std::vector<SwfTag>{{kDoAction, c.body}}));
    }
}

// Each character of a button has one record: its states (up 1, over 2, down 4, hit 8), its id,
// its depth in the button from 1, an identity matrix (no scale, no turn, a translation of one
// bit each: 0x02 0x00) and an identity colour transform (no terms, four bits a term: 0x04).
TEST(SwfWriterButtons, ButtonRecordsAndTheirClickAction) {
    struct Case {
        const char* name;
        Button button;
        std::string body;
    };
    const Case cases[] = {
        {"one shape for up, over and hit, another for down, a click plays",
         {1, 1, 2, 1, {Action::play()}},
         bytes({0x03, 0x00,  // the button's id: the third character
                0x00,        // not a menu button
                0x13, 0x00,  // 19 bytes from here to the actions: 2 + two records + end
                0x0b, 0x01, 0x00, 0x01, 0x00, 0x02, 0x00, 0x04,  // up, over, hit: 1 at depth 1
                0x04, 0x02, 0x00, 0x02, 0x00, 0x02, 0x00, 0x04,  // down: 2 at depth 2
                0x00,                                            // no more records
                0x00, 0x00,                                      // the last list of actions
                0x08, 0x00,  // on a release over the button after a press on it
                0x06,        // play
                0x00})},
        {"no actions: the offset is 0 and nothing follows the records",
         {1, 2, 2, 1, {}},
         bytes({0x03, 0x00, 0x00, 0x00, 0x00,                    //
                0x09, 0x01, 0x00, 0x01, 0x00, 0x02, 0x00, 0x04,  // up and hit
                0x06, 0x02, 0x00, 0x02, 0x00, 0x02, 0x00, 0x04,  // over and down
                0x00})},
        {"one shape for every state, two actions",
         {2, 2, 2, 2, {Action::go_to_frame(2), Action::stop()}},
         bytes({0x03, 0x00, 0x00, 0x0b, 0x00,                    //
                0x0f, 0x02, 0x00, 0x01, 0x00, 0x02, 0x00, 0x04,  // all four
                0x00,                                            //
                0x00, 0x00, 0x08, 0x00,                          //
                0x81, 0x02, 0x00, 0x01, 0x00,                    // go to frame 2
                0x07,                                            // stop
                0x00})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto tags =
            tags_added([&](MovieWriter& movie) { EXPECT_EQ(movie.define_button(c.button), 3); });
        EXPECT_EQ(tags, (std::vector<SwfTag>{{kDefineButton2, c.body}}));
    }
}

TEST(SwfWriterButtons, RefusesCharactersNotDefinedBefore) {
    const Button cases[] = {{0, 1, 1, 1, {}}, {1, 1, 1, 3, {}}, {1, 9, 1, 1, {}}};
    for (const Button& button : cases) {
        SCOPED_TRACE(::testing::PrintToString(
            std::vector<int>{button.up, button.over, button.down, button.hit}));
        tags_added([&](MovieWriter& movie) {
            EXPECT_THROW(movie.define_button(button), std::invalid_argument);
        });
    }
}

// The button module as a player reads it: two frames at the stage's size, each of which stops,
// and a button whose click plays on.
TEST(ButtonModule, EachFrameWaitsForAClickThatPlaysOn) {
    const auto module = morvanel::sample::button_module();
    EXPECT_EQ(module.file_name, morvanel::sample::button::kFileName);
    const auto header = morvanel::testing::read_swf_header(module.bytes);
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->stage_width, morvanel::sample::kStageWidth * 20);
    EXPECT_EQ(header->stage_height, morvanel::sample::kStageHeight * 20);
    EXPECT_EQ(header->frame_count, 2);

    const auto tags = read_swf_tags(module.bytes);
    ASSERT_TRUE(tags.has_value());
    int frames = 0;
    bool stops = false;
    for (const SwfTag& tag : *tags) {
        if (tag.code == kDoAction) stops = stops || tag.body == bytes({0x07, 0x00});
        if (tag.code == kShowFrame) {
            EXPECT_TRUE(stops) << "frame " << frames + 1 << " does not stop";
            stops = false;
            ++frames;
        }
    }
    EXPECT_EQ(frames, 2);
    const auto button = std::find_if(tags->begin(), tags->end(),
                                     [](const SwfTag& tag) { return tag.code == kDefineButton2; });
    ASSERT_NE(button, tags->end());
    EXPECT_TRUE(button->body.ends_with(bytes({0x08, 0x00, 0x06, 0x00}))) << "no click that plays";
}

}  // namespace
