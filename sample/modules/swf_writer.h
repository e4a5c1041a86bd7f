// Writes Flash movies (SWF files): filled shapes placed on a stage and moved frame by frame,
// buttons, the few actions that move between frames, and a steady tone, optionally
// zlib-compressed ("CWS"). Plain C++ over zlib; enough of the format for small animations, a
// module to click and test fixtures, nothing more (no line styles, bitmaps, text, other sound,
// or script beyond the actions below).
//
// Coordinates are pixels, y pointing down; the file stores them as twips (1/20 pixel), rounded.
//
//   MovieWriter movie(270, 184, 24.0, {0x10, 0x18, 0x40});
//   const auto ball = movie.define_shape({{0xff, 0xff, 0xff}, {circle_outline({0, 0}, 10)}});
//   for (int frame = 0; frame < 48; ++frame) {
//       const Placement at{Matrix::transform({20.0 + frame * 5, 90}), std::nullopt};
//       frame == 0 ? movie.place(1, ball, at) : movie.move(1, at);
//       movie.show_frame();
//   }
//   const std::string file = std::move(movie).finish(Compression::zlib);
//
// A movie that waits on its first frame until its button is clicked, then plays on:
//
//   const auto face =
//       movie.define_shape({{0x00, 0xc0, 0x00}, {rectangle_outline({-40, -20}, 80, 40)}});
//   const auto button = movie.define_button({face, face, face, face, {Action::play()}});
//   movie.place(1, button, {Matrix::transform({135, 92}), std::nullopt});
//   movie.frame_actions({Action::stop()});
//   movie.show_frame();
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvanel::swf {

inline constexpr int kTwipsPerPixel = 20;

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const Rgb&) const = default;
};

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

// One closed outline: it starts at its first point and every segment starts where the previous
// one ended. The writer closes an outline whose last segment does not end at its start.
class Outline {
public:
    explicit Outline(Point start) : start_(start) {}
    Outline& line_to(Point to);
    // A quadratic curve to `to`, pulled towards `control`.
    Outline& curve_to(Point control, Point to);

    struct Segment {
        bool curved = false;
        Point control;  // curved segments only
        Point to;
    };
    Point start() const { return start_; }
    const std::vector<Segment>& segments() const { return segments_; }

private:
    Point start_;
    std::vector<Segment> segments_;
};

Outline rectangle_outline(Point top_left, double width, double height);
// A circle of eight quadratic curves, close to a true circle at any size a stage shows.
Outline circle_outline(Point centre, double radius);
// A polygon through `corners`, in order.
Outline polygon_outline(std::span<const Point> corners);

// Outlines filled with one solid colour. They should not overlap: players differ on how they fill
// an overlap.
struct Shape {
    Rgb fill;
    std::vector<Outline> outlines;
};

// Where a placed shape appears: a point (x, y) of the shape shows at
// (a*x + c*y + tx, b*x + d*y + ty) on the stage, in pixels.
struct Matrix {
    double a = 1;
    double b = 0;
    double c = 0;
    double d = 1;
    double tx = 0;
    double ty = 0;
    bool operator==(const Matrix&) const = default;

    // Scales by (scale_x, scale_y), turns by `degrees` clockwise (as seen, y pointing down), then
    // moves the shape's origin to `to`.
    static Matrix transform(Point to, double degrees = 0, double scale_x = 1, double scale_y = 1);
};

// How a placed shape's colours change: each channel, alpha included, becomes
// channel * multiply + add, clamped to 0..255. Multipliers are stored in steps of 1/256.
struct ColorTransform {
    double red_multiply = 1;
    double green_multiply = 1;
    double blue_multiply = 1;
    double alpha_multiply = 1;
    int red_add = 0;
    int green_add = 0;
    int blue_add = 0;
    int alpha_add = 0;
    bool operator==(const ColorTransform&) const = default;

    // Turns white into `colour` (and every other colour darker in proportion), with `opacity`
    // from 0 (invisible) to 1.
    static ColorTransform tint(Rgb colour, double opacity = 1);
};

// What a place or move sets. An unset part keeps its value on a move and is the identity on a
// place.
struct Placement {
    std::optional<Matrix> matrix;
    std::optional<ColorTransform> colour;
    bool operator==(const Placement&) const = default;
};

// One action of the movie's script (ActionScript 1), which a frame or a button runs. The actions
// here steer the movie's own timeline; each is one record of the file.
class Action {
public:
    // Plays on from the frame shown, or from the first after the last.
    static Action play();
    // Stays on the frame shown until another action plays the movie again.
    static Action stop();
    static Action next_frame();
    static Action previous_frame();
    // Goes to frame `number`, counted from 1 for the first. Throws std::out_of_range for a number
    // the file cannot hold (below 1, above 65,536).
    static Action go_to_frame(int number);

    // The action record as the file holds it: Action::stop().bytes() is "\x07".
    const std::string& bytes() const { return bytes_; }
    bool operator==(const Action&) const = default;

private:
    explicit Action(std::string bytes) : bytes_(std::move(bytes)) {}
    std::string bytes_;
};

enum class Compression {
    none,  // "FWS"
    zlib,  // "CWS": everything behind the first eight bytes is one zlib stream
};

using CharacterId = std::uint16_t;
using Depth = std::uint16_t;

// A button: what it shows in each of its states, each a shape defined before it and drawn at the
// button's origin, and what a click on it runs. A state may show the same shape as another.
struct Button {
    CharacterId up = 0;    // while the pointer is elsewhere
    CharacterId over = 0;  // while the pointer is over the hit area and no button of it is pressed
    CharacterId down = 0;  // while a press that began on the button goes on over it
    CharacterId hit = 0;   // never shown: where the button reacts to the pointer
    // Run when a press that began on the button is released over it (a click, and never a press
    // alone); none: the button only changes what it shows.
    std::vector<Action> on_click;
};

// Collects the tags of one movie, frame by frame, and writes the file. Characters are numbered
// from 1 in order of definition; a depth holds one placed character, higher depths in front.
// A movie loops: after its last frame the player goes on with the first.
class MovieWriter {
public:
    // A stage of `width` x `height` pixels in `background`, shown `frames_per_second` frames a
    // second (stored in steps of 1/256).
    MovieWriter(int width, int height, double frames_per_second, Rgb background);

    CharacterId define_shape(const Shape& shape);
    // Throws std::invalid_argument when a state's character has not been defined yet.
    CharacterId define_button(const Button& button);
    // Puts `character` at `depth`, which must be free.
    void place(Depth depth, CharacterId character, const Placement& placement = {});
    // Changes what stands at `depth`.
    void move(Depth depth, const Placement& placement);
    // An action of the current frame: loads the movie at `address` (relative to this movie's)
    // into `target`, such as "_level1".
    void load_movie(std::string_view address, std::string_view target);
    // Actions the player runs, in order, each time it shows the current frame, once the frame's
    // shapes are in place: {Action::stop()} makes a movie wait on the frame.
    void frame_actions(const std::vector<Action>& actions);
    // A sound of the current frame: a sine tone of 441 Hz at half the loudest level, which goes
    // on for about three hours.
    void tone();
    // Text the player does not show; the file announces that it carries metadata.
    void metadata(std::string_view text);
    // Ends the current frame.
    void show_frame();

    int frame_count() const { return frame_count_; }

    // The whole file, frame count and lengths filled in.
    std::string finish(Compression compression) &&;

private:
    int width_;
    int height_;
    double frames_per_second_;
    std::string tags_;
    CharacterId next_character_ = 1;
    int frame_count_ = 0;
    bool has_metadata_ = false;
};

}  // namespace morvanel::swf
