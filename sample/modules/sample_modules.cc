#include "sample/modules/sample_modules.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <stdexcept>
#include <utility>

namespace morvanel::sample {
namespace {

using swf::ColorTransform;
using swf::Compression;
using swf::Matrix;
using swf::Outline;
using swf::Placement;
using swf::Point;
using swf::Rgb;
using swf::Shape;

constexpr double kFramesPerSecond = 24;
constexpr double kTau = 2 * std::numbers::pi;
constexpr Rgb kWhite{0xff, 0xff, 0xff};

// Something on the stage: a shape, and where and how it shows at each moment of the loop.
struct Actor {
    Shape shape;
    // `phase` runs from 0 towards 1 over one loop. What it gives must change smoothly and come
    // back to its value at 0 as the phase nears 1, so the loop has no seam: whole numbers of
    // turns, waves and trips per loop.
    std::function<Placement(double phase)> at;
};

// Writes the actors' loop: the first frame places each actor (earlier actors behind later ones),
// every further frame moves the actors whose placement changed. Throws std::logic_error when a
// frame would show the same as the one before, which no module may do.
SampleModule animate(std::string file_name, std::string title, Rgb background, double seconds,
                     const std::vector<Actor>& actors, Compression compression) {
    swf::MovieWriter movie(kStageWidth, kStageHeight, kFramesPerSecond, background);
    std::vector<swf::CharacterId> characters;
    characters.reserve(actors.size());
    for (const Actor& actor : actors) characters.push_back(movie.define_shape(actor.shape));

    const auto frames = static_cast<int>(std::lround(seconds * kFramesPerSecond));
    std::vector<Placement> shown(actors.size());
    for (int frame = 0; frame < frames; ++frame) {
        const double phase = static_cast<double>(frame) / frames;
        bool changed = frame == 0;
        for (std::size_t i = 0; i < actors.size(); ++i) {
            const Placement placement = actors[i].at(phase);
            const auto depth = static_cast<swf::Depth>(i + 1);
            if (frame == 0) {
                movie.place(depth, characters[i], placement);
            } else if (placement != shown[i]) {
                movie.move(depth, placement);
                changed = true;
            }
            shown[i] = placement;
        }
        if (!changed) throw std::logic_error(file_name + ": a frame repeats the one before");
        movie.show_frame();
    }
    return {std::move(file_name), std::move(title), background,
            std::move(movie).finish(compression)};
}

// 0 to 1 and back, `cycles` times per loop, starting at 0.5 and rising.
double wave(double phase, int cycles = 1, double offset = 0) {
    return 0.5 + 0.5 * std::sin(kTau * (cycles * phase + offset));
}

// The fractional part: where a trip that repeats `trips` times per loop stands.
double trip(double phase, int trips = 1, double offset = 0) {
    const double position = trips * phase + offset;
    return position - std::floor(position);
}

// A colour of the colour wheel: `hue` 0 is red, 1/3 green, 2/3 blue, 1 red again.
Rgb hue_colour(double hue, double saturation = 0.7, double value = 1.0) {
    const double h = trip(hue) * 6;
    const auto sector = static_cast<std::size_t>(h) % 6;
    const double f = h - std::floor(h);
    const double low = value * (1 - saturation);
    const double falling = value * (1 - saturation * f);
    const double rising = value * (1 - saturation * (1 - f));
    const std::array<std::array<double, 3>, 6> sectors = {{{value, rising, low},
                                                           {falling, value, low},
                                                           {low, value, rising},
                                                           {low, falling, value},
                                                           {rising, low, value},
                                                           {value, low, falling}}};
    const auto channel = [&](std::size_t i) {
        return static_cast<std::uint8_t>(std::lround(sectors[sector][i] * 255));
    };
    return {channel(0), channel(1), channel(2)};
}

Placement at(Point to, double degrees = 0, double scale_x = 1, double scale_y = 1) {
    return {Matrix::transform(to, degrees, scale_x, scale_y), std::nullopt};
}

Placement at(Point to, double degrees, double scale_x, double scale_y, ColorTransform colour) {
    return {Matrix::transform(to, degrees, scale_x, scale_y), colour};
}

// An actor drawn where it stands, which never moves.
Actor still(Rgb fill, std::vector<Outline> outlines) {
    return {{fill, std::move(outlines)}, [](double) { return Placement{}; }};
}

Outline circle(double radius) {
    return swf::circle_outline({0, 0}, radius);
}

// A star of `points` points around the origin, the first pointing up, drawn clockwise.
Outline star(int points, double outer, double inner) {
    std::vector<Point> corners;
    for (int i = 0; i < 2 * points; ++i) {
        const double angle = -std::numbers::pi / 2 + i * std::numbers::pi / points;
        const double radius = i % 2 == 0 ? outer : inner;
        corners.push_back({radius * std::cos(angle), radius * std::sin(angle)});
    }
    return swf::polygon_outline(corners);
}

// A night sky over dark hills: stars that twinkle and turn, a moon waxing and waning a little,
// and a shooting star once a loop.
SampleModule starry_night() {
    const Rgb sky{0x0e, 0x16, 0x3a};
    std::vector<Actor> actors;
    Outline hills({0, 184});
    hills.line_to({0, 156})
        .curve_to({40, 136}, {86, 152})
        .curve_to({130, 166}, {176, 146})
        .curve_to({222, 128}, {270, 150})
        .line_to({270, 184});
    actors.push_back(still({0x07, 0x0b, 0x1e}, {hills}));

    const Point moon{214, 46};
    actors.push_back({{{0xf6, 0xe7, 0xa1}, {circle(20)}}, [=](double p) {
                          return at({moon.x, moon.y + 3 * std::sin(kTau * p)});
                      }});
    // The sky's colour over the moon's right side makes the crescent.
    actors.push_back({{sky, {circle(18)}}, [=](double p) {
                          return at({moon.x + 6 + 6 * wave(p), moon.y + 3 * std::sin(kTau * p)});
                      }});

    const Point stars[] = {{30, 34},   {66, 20},  {98, 52},  {132, 26}, {160, 62},
                           {178, 16},  {250, 96}, {44, 80},  {112, 98}, {200, 104},
                           {150, 118}, {22, 124}, {84, 128}, {246, 20}};
    const Rgb tints[] = {kWhite, {0xff, 0xf1, 0xa8}, {0xb8, 0xd8, 0xff}};
    for (int i = 0; i < static_cast<int>(std::size(stars)); ++i) {
        const Point where = stars[i];
        const int cycles = 1 + i % 3;
        const double offset = i * 0.37;
        const double turn = (i % 2 == 0 ? 72.0 : -72.0);  // a star looks the same every 72 degrees
        const Rgb tint = tints[i % 3];
        const double size = i % 4 == 0 ? 1.3 : 1.0;
        actors.push_back({{kWhite, {star(5, 7, 3)}}, [=](double p) {
                              const double glow = wave(p, cycles, offset);
                              const double scale = size * (0.55 + 0.45 * glow);
                              return at(where, turn * p, scale, scale,
                                        ColorTransform::tint(tint, 0.45 + 0.55 * glow));
                          }});
    }

    // The shooting star flies during the first third of the loop and waits off the stage after.
    Outline streak({6, 0});
    streak.line_to({-44, 2.5}).line_to({-44, -2.5});
    actors.push_back({{kWhite, {streak}}, [](double p) {
                          constexpr double kFlight = 1.0 / 3;
                          if (p >= kFlight) return at({-80, 100}, 25);
                          const double t = p / kFlight;
                          const double opacity = std::min(1.0, 4 * std::min(t, 1 - t));
                          return at({-20 + 320 * t, 20 + 150 * t}, 25, 1, 1,
                                    ColorTransform::tint(kWhite, 0.25 + 0.75 * opacity));
                      }});
    return animate("星空.swf", "静夜星空", sky, 4, actors, Compression::zlib);
}

// A pinwheel turning on a hill under a turning sun, its blades changing colour, clouds drifting.
SampleModule pinwheel() {
    const Rgb sky{0x8e, 0xcf, 0xf0};
    std::vector<Actor> actors;
    actors.push_back({{{0x5d, 0xb0, 0x4f}, {circle(100)}}, [](double) {
                          return at({135, 222}, 0, 1.8, 0.8);
                      }});

    const Point sun{228, 42};
    actors.push_back({{{0xff, 0xd5, 0x4a}, {star(12, 27, 19)}}, [=](double p) {
                          const double scale = 1 + 0.06 * std::sin(kTau * 2 * p);
                          return at(sun, 30 * p, scale, scale);  // 12 rays: same every 30 degrees
                      }});
    actors.push_back({{{0xff, 0xe9, 0x8a}, {circle(16)}}, [=](double) { return at(sun); }});

    Outline cloud({-30, 8});
    cloud.line_to({30, 8})
        .curve_to({40, -6}, {18, -6})
        .curve_to({12, -22}, {-4, -10})
        .curve_to({-18, -20}, {-22, -2})
        .curve_to({-36, -2}, {-30, 8});
    // Each cloud crosses the stage once a loop, coming back in from the left.
    for (const Point start : {Point{-40, 40}, Point{150, 74}}) {
        actors.push_back({{kWhite, {cloud}}, [=](double p) {
                              return at({-40 + 350 * trip(p, 1, (start.x + 40) / 350), start.y});
                          }});
    }

    const Point hub{135, 92};
    actors.push_back(still({0x8b, 0x5a, 0x2b}, {swf::rectangle_outline({133, hub.y}, 5, 100)}));
    Outline blade({0, 0});
    blade.line_to({0, -50}).line_to({32, -18});
    for (int i = 0; i < 4; ++i) {
        actors.push_back({{kWhite, {blade}}, [=](double p) {
                              return at(hub, 90 * i + 360 * p, 1, 1,
                                        ColorTransform::tint(hue_colour(i / 4.0 + p)));
                          }});
    }
    actors.push_back({{{0xff, 0xf4, 0xd0}, {circle(5)}}, [=](double) { return at(hub); }});
    return animate("pinwheel.swf", "风车转转", sky, 3, actors, Compression::none);
}

// Three balls bouncing on a floor, squashed as they land, their shadows growing as they fall.
SampleModule bouncing_balls() {
    const Rgb cream{0xfb, 0xf3, 0xe4};
    constexpr double kFloor = 158;
    constexpr double kRadius = 16;
    std::vector<Actor> actors;
    actors.push_back(
        still({0xd9, 0xb3, 0x82}, {swf::rectangle_outline({0, kFloor}, 270, 184 - kFloor)}));
    actors.push_back(still({0xb8, 0x8a, 0x55}, {swf::rectangle_outline({0, kFloor}, 270, 3)}));

    struct Ball {
        double x;
        double offset;
    };
    const Ball balls[] = {{60, 0}, {135, 1.0 / 3}, {210, 2.0 / 3}};
    // Each ball bounces twice a loop: `t` runs from one landing to the next.
    const auto height = [](double t) { return 4 * t * (1 - t); };
    const auto squash = [](double t) { return std::max(0.0, 1 - std::min(t, 1 - t) / 0.07); };
    const auto sway = [](double x, double p) { return x + 10 * std::sin(kTau * p); };
    for (int i = 0; i < 3; ++i) {
        const Ball ball = balls[i];
        // Each ball's shadow lies behind it; the balls stay too far apart to meet another's.
        actors.push_back(
            {{{0xc2, 0x98, 0x66}, {circle(kRadius)}}, [=](double p) {
                 const double t = trip(p, 2, ball.offset);
                 return at({sway(ball.x, p), kFloor + 2}, 0, 1.1 - 0.6 * height(t), 0.25);
             }});
        actors.push_back({{kWhite, {circle(kRadius)}}, [=](double p) {
                              const double t = trip(p, 2, ball.offset);
                              const double scale_x = 1 + 0.25 * squash(t);
                              const double scale_y = 1 - 0.3 * squash(t);
                              const double y = kFloor - kRadius * scale_y - 96 * height(t);
                              return at({sway(ball.x, p), y}, 0, scale_x, scale_y,
                                        ColorTransform::tint(hue_colour(i / 3.0 + p, 0.75)));
                          }});
    }
    return animate("bouncing_balls.swf", "跳跳球", cream, 2, actors, Compression::zlib);
}

// The bars of a sound meter, each rising and falling to its own beat, green when low and red
// when high, with a cap riding on top.
SampleModule equalizer() {
    const Rgb night{0x16, 0x16, 0x2a};
    constexpr double kBase = 170;
    constexpr double kTallest = 120;
    std::vector<Actor> actors;
    actors.push_back(still({0x44, 0x44, 0x66}, {swf::rectangle_outline({10, kBase + 1}, 250, 2)}));

    constexpr int kBars = 9;
    const auto level = [](int bar, double p) {
        const double beat = 0.5 + 0.3 * std::sin(kTau * ((1 + bar % 3) * p + bar * 0.21)) +
                            0.2 * std::sin(kTau * ((3 + bar % 4) * p + bar * 0.13));
        return 0.12 + 0.88 * std::clamp(beat, 0.0, 1.0);
    };
    for (int bar = 0; bar < kBars; ++bar) {
        const double x = 23 + bar * 28.0;
        actors.push_back(
            {{kWhite, {swf::rectangle_outline({-10, -kTallest}, 20, kTallest)}}, [=](double p) {
                 const double height = level(bar, p);
                 return at({x, kBase}, 0, 1, height,
                           ColorTransform::tint(hue_colour((1 - height) / 3, 0.8)));
             }});
        actors.push_back({{kWhite, {swf::rectangle_outline({-10, -3}, 20, 3)}}, [=](double p) {
                              return at({x, kBase - kTallest * level(bar, p) - 4});
                          }});
    }
    return animate("equalizer.swf", "音乐律动", night, 2, actors, Compression::none);
}

// A sun that glows and pulses, a blue planet with its moon and a red planet on their orbits.
SampleModule planets() {
    const Rgb space{0x06, 0x07, 0x16};
    const Point sun{135, 92};
    std::vector<Actor> actors;

    std::vector<Outline> far_stars;
    for (int i = 0; i < 40; ++i) {
        // Scattered by a fixed rule, kept off the top-left corner.
        const double x = 18 + std::fmod(i * 97.3, 240);
        const double y = 8 + std::fmod(i * 53.9, 170);
        far_stars.push_back(swf::rectangle_outline({x, y}, 1.5, 1.5));
    }
    actors.push_back(still({0x9a, 0xa4, 0xc8}, std::move(far_stars)));

    struct Orbit {
        double across;  // half the width
        double down;    // half the height
        double start;   // the phase where the planet stands at phase 0
    };
    const Orbit inner{70, 38, 0};
    const Orbit outer{112, 66, 0.16};
    std::vector<Outline> dots;
    for (const Orbit orbit : {inner, outer}) {
        for (int i = 0; i < 48; ++i) {
            const double angle = kTau * i / 48;
            dots.push_back(swf::rectangle_outline({sun.x + orbit.across * std::cos(angle) - 1,
                                                   sun.y + orbit.down * std::sin(angle) - 1},
                                                  2, 2));
        }
    }
    actors.push_back(still({0x30, 0x36, 0x5c}, std::move(dots)));

    actors.push_back({{{0xff, 0x9a, 0x2e}, {circle(30)}}, [=](double p) {
                          const double scale = 1 + 0.12 * wave(p, 3);
                          return at(sun, 0, scale, scale, ColorTransform::tint(kWhite, 0.35));
                      }});
    actors.push_back({{{0xff, 0xc8, 0x3c}, {circle(20)}}, [=](double p) {
                          const double scale = 1 + 0.04 * std::sin(kTau * 3 * p);
                          return at(sun, 0, scale, scale);
                      }});

    const auto on = [=](Orbit orbit, int turns, double p) {
        const double angle = kTau * (turns * p + orbit.start);
        return Point{sun.x + orbit.across * std::cos(angle), sun.y + orbit.down * std::sin(angle)};
    };
    actors.push_back(
        {{{0x4a, 0x9b, 0xff}, {circle(8)}}, [=](double p) { return at(on(inner, 2, p)); }});
    actors.push_back(
        {{{0xd0, 0xd0, 0xd0}, {circle(3)}}, [=](double p) {
             const Point planet = on(inner, 2, p);
             const double angle = kTau * 6 * p;
             return at({planet.x + 15 * std::cos(angle), planet.y + 15 * std::sin(angle)});
         }});
    actors.push_back(
        {{{0xe0, 0x5a, 0x4a}, {circle(6)}}, [=](double p) { return at(on(outer, 1, p)); }});
    return animate("planets.swf", "小小星系", space, 6, actors, Compression::zlib);
}

}  // namespace

std::vector<SampleModule> sample_modules() {
    return {starry_night(), pinwheel(), bouncing_balls(), equalizer(), planets()};
}

SampleModule button_module() {
    using swf::Action;
    swf::MovieWriter movie(kStageWidth, kStageHeight, kFramesPerSecond, button::kFirstBackground);
    // The button's faces are drawn around its origin, which stands on the click point.
    const Point corner{button::kTopLeft.x - button::kClickPoint.x,
                       button::kTopLeft.y - button::kClickPoint.y};
    const auto face = [&](Rgb fill) {
        return movie.define_shape(
            {fill, {swf::rectangle_outline(corner, button::kWidth, button::kHeight)}});
    };
    const swf::CharacterId up = face(button::kUp);
    const swf::CharacterId over = face(button::kOver);
    const swf::CharacterId down = face(button::kDown);
    const swf::CharacterId second_background = movie.define_shape(
        {button::kSecondBackground, {swf::rectangle_outline({0, 0}, kStageWidth, kStageHeight)}});
    // A click plays the movie on to the next frame, which stops it again; after the last frame
    // comes the first, which leaves out the second's background.
    const swf::CharacterId clickable = movie.define_button({up, over, down, up, {Action::play()}});

    constexpr swf::Depth kBackgroundDepth = 1;
    constexpr swf::Depth kButtonDepth = 2;
    movie.place(kButtonDepth, clickable, at(button::kClickPoint));
    movie.frame_actions({Action::stop()});
    movie.show_frame();
    movie.place(kBackgroundDepth, second_background);
    movie.frame_actions({Action::stop()});
    movie.show_frame();
    return {std::string(button::kFileName), "变色按钮", button::kFirstBackground,
            std::move(movie).finish(Compression::none)};
}

std::vector<SampleModule> all_modules() {
    std::vector<SampleModule> modules = sample_modules();
    modules.push_back(button_module());
    return modules;
}

}  // namespace morvanel::sample
