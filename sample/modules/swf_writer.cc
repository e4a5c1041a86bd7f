#include "sample/modules/swf_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <utility>

namespace morvanel::swf {
namespace {

constexpr int kVersion = 10;

// Tag codes.
constexpr int kEnd = 0;
constexpr int kShowFrame = 1;
constexpr int kDefineShape = 2;
constexpr int kSetBackgroundColor = 9;
constexpr int kDoAction = 12;
constexpr int kDefineSound = 14;
constexpr int kStartSound = 15;
constexpr int kPlaceObject2 = 26;
constexpr int kDefineButton2 = 34;
constexpr int kFileAttributes = 69;
constexpr int kMetadata = 77;

// The condition under which a button runs a list of actions: the pointer, pressed over the
// button, is released there (one of the sixteen bits of a button's conditions).
constexpr int kOverDownToOverUp = 0x0008;

std::int32_t twips(double pixels) {
    return static_cast<std::int32_t>(std::lround(pixels * kTwipsPerPixel));
}

// Packs fields most significant bit first, as the format's bit-packed records want.
class BitWriter {
public:
    void unsigned_bits(std::uint32_t value, int count) {
        for (int bit = count - 1; bit >= 0; --bit) push_bit((value >> bit) & 1U);
    }
    void signed_bits(std::int32_t value, int count) {
        unsigned_bits(static_cast<std::uint32_t>(value) & ((1U << count) - 1), count);
    }
    // The bytes so far, the last one filled up with zero bits; the writer starts over.
    std::string finish() {
        if (used_ > 0) bytes_ += static_cast<char>(current_ << (8 - used_));
        current_ = 0;
        used_ = 0;
        return std::exchange(bytes_, {});
    }

private:
    void push_bit(std::uint32_t bit) {
        current_ = static_cast<std::uint8_t>((current_ << 1) | bit);
        if (++used_ == 8) {
            bytes_ += static_cast<char>(current_);
            current_ = 0;
            used_ = 0;
        }
    }
    std::string bytes_;
    std::uint8_t current_ = 0;
    int used_ = 0;
};

// Bits that hold `value` as a signed field.
int signed_width(std::int32_t value) {
    int width = 1;
    while (value < -(1 << (width - 1)) || value >= (1 << (width - 1))) ++width;
    return width;
}

int signed_width(std::initializer_list<std::int32_t> values) {
    int width = 1;
    for (const std::int32_t value : values) width = std::max(width, signed_width(value));
    return width;
}

std::string u8(int value) {
    return {static_cast<char>(value & 0xff)};
}

std::string u16(int value) {
    return u8(value) + u8(value >> 8);
}

std::string u32(std::size_t value) {
    if (value > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("a movie's part is beyond the file format's 4 GiB");
    return u16(static_cast<int>(value & 0xffff)) + u16(static_cast<int>(value >> 16));
}

std::string rgb(Rgb colour) {
    return u8(colour.red) + u8(colour.green) + u8(colour.blue);
}

// A RECT record; the corners are in twips.
std::string rect(std::int32_t x_min, std::int32_t x_max, std::int32_t y_min, std::int32_t y_max) {
    const int width = signed_width({x_min, x_max, y_min, y_max});
    BitWriter bits;
    bits.unsigned_bits(width, 5);
    for (const std::int32_t field : {x_min, x_max, y_min, y_max}) bits.signed_bits(field, width);
    return bits.finish();
}

std::string tag(int code, const std::string& body) {
    // Short form up to 62 bytes; 63 in the length field announces a 32-bit length.
    if (body.size() < 0x3f) return u16((code << 6) | static_cast<int>(body.size())) + body;
    return u16((code << 6) | 0x3f) + u32(body.size()) + body;
}

// A 16.16 fixed-point value.
std::int32_t fixed(double value) {
    return static_cast<std::int32_t>(std::lround(value * 65536));
}

// An 8.8 fixed-point multiplier.
std::int32_t multiplier(double value) {
    return static_cast<std::int32_t>(std::lround(value * 256));
}

// Two 16.16 fields behind a flag, left out when both have the value a reader assumes without them.
void fixed_pair(BitWriter& bits, double first, double second, double assumed) {
    const bool present = first != assumed || second != assumed;
    bits.unsigned_bits(present ? 1 : 0, 1);
    if (!present) return;
    const int width = signed_width({fixed(first), fixed(second)});
    bits.unsigned_bits(width, 5);
    bits.signed_bits(fixed(first), width);
    bits.signed_bits(fixed(second), width);
}

std::string matrix_record(const Matrix& m) {
    BitWriter bits;
    fixed_pair(bits, m.a, m.d, 1);  // scale
    fixed_pair(bits, m.b, m.c, 0);  // rotation and skew
    const std::int32_t x = twips(m.tx);
    const std::int32_t y = twips(m.ty);
    const int width = signed_width({x, y});
    bits.unsigned_bits(width, 5);
    bits.signed_bits(x, width);
    bits.signed_bits(y, width);
    return bits.finish();
}

std::string color_transform_record(const ColorTransform& t) {
    const std::int32_t multiply[] = {multiplier(t.red_multiply), multiplier(t.green_multiply),
                                     multiplier(t.blue_multiply), multiplier(t.alpha_multiply)};
    const std::int32_t add[] = {t.red_add, t.green_add, t.blue_add, t.alpha_add};
    const bool has_add = std::any_of(std::begin(add), std::end(add), [](int v) { return v != 0; });
    const bool has_multiply =
        std::any_of(std::begin(multiply), std::end(multiply), [](int v) { return v != 256; });
    int width = 1;
    if (has_multiply) {
        for (const std::int32_t value : multiply) width = std::max(width, signed_width(value));
    }
    if (has_add) {
        for (const std::int32_t value : add) width = std::max(width, signed_width(value));
    }
    if (width > 15) throw std::out_of_range("colour transform term beyond the file format's range");
    BitWriter bits;
    bits.unsigned_bits(has_add ? 1 : 0, 1);
    bits.unsigned_bits(has_multiply ? 1 : 0, 1);
    bits.unsigned_bits(width, 4);
    if (has_multiply) {
        for (const std::int32_t value : multiply) bits.signed_bits(value, width);
    }
    if (has_add) {
        for (const std::int32_t value : add) bits.signed_bits(value, width);
    }
    return bits.finish();
}

// An edge from the pen's position by (dx, dy) twips.
void straight_edge(BitWriter& bits, std::int32_t dx, std::int32_t dy) {
    const int width = std::max(signed_width({dx, dy}), 2);
    bits.unsigned_bits(1, 1);  // edge record
    bits.unsigned_bits(1, 1);  // straight
    bits.unsigned_bits(width - 2, 4);
    if (dx != 0 && dy != 0) {
        bits.unsigned_bits(1, 1);  // general line
        bits.signed_bits(dx, width);
        bits.signed_bits(dy, width);
    } else {
        bits.unsigned_bits(0, 1);
        bits.unsigned_bits(dx == 0 ? 1 : 0, 1);  // vertical
        bits.signed_bits(dx == 0 ? dy : dx, width);
    }
}

// A quadratic edge: to the control point by (cx, cy) twips, from there to the end by (ax, ay).
void curved_edge(BitWriter& bits, std::int32_t cx, std::int32_t cy, std::int32_t ax,
                 std::int32_t ay) {
    const int width = std::max(signed_width({cx, cy, ax, ay}), 2);
    bits.unsigned_bits(1, 1);  // edge record
    bits.unsigned_bits(0, 1);  // curved
    bits.unsigned_bits(width - 2, 4);
    for (const std::int32_t field : {cx, cy, ax, ay}) bits.signed_bits(field, width);
}

struct TwipPoint {
    std::int32_t x;
    std::int32_t y;
};

TwipPoint to_twips(Point point) {
    return {twips(point.x), twips(point.y)};
}

// The shape records of `outlines`, all filled with fill style 1, and their bounds in twips.
std::string shape_records(const std::vector<Outline>& outlines, TwipPoint& low, TwipPoint& high) {
    low = {std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max()};
    high = {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::min()};
    const auto extend = [&](TwipPoint p) {
        low = {std::min(low.x, p.x), std::min(low.y, p.y)};
        high = {std::max(high.x, p.x), std::max(high.y, p.y)};
    };

    BitWriter bits;
    bits.unsigned_bits(1, 4);  // fill style index bits
    bits.unsigned_bits(0, 4);  // line style index bits
    bool first = true;
    for (const Outline& outline : outlines) {
        // A style change that moves the pen; the first one also picks fill style 1 for the
        // right-hand side of the edges, which stays for the rest of the shape.
        const TwipPoint start = to_twips(outline.start());
        extend(start);
        bits.unsigned_bits(0, 1);
        bits.unsigned_bits(first ? 0b00101 : 0b00001, 5);
        const int move = signed_width({start.x, start.y});
        bits.unsigned_bits(move, 5);
        bits.signed_bits(start.x, move);
        bits.signed_bits(start.y, move);
        if (first) bits.unsigned_bits(1, 1);
        first = false;

        // Edges run between rounded points, so the outline closes exactly.
        TwipPoint pen = start;
        for (const Outline::Segment& segment : outline.segments()) {
            const TwipPoint to = to_twips(segment.to);
            if (segment.curved) {
                const TwipPoint control = to_twips(segment.control);
                extend(control);
                curved_edge(bits, control.x - pen.x, control.y - pen.y, to.x - control.x,
                            to.y - control.y);
            } else if (to.x != pen.x || to.y != pen.y) {
                straight_edge(bits, to.x - pen.x, to.y - pen.y);
            }
            extend(to);
            pen = to;
        }
        if (pen.x != start.x || pen.y != start.y)
            straight_edge(bits, start.x - pen.x, start.y - pen.y);
    }
    bits.unsigned_bits(0, 6);  // end of shape
    if (first) low = high = {0, 0};
    return bits.finish();
}

std::string compress(const std::string& bytes) {
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                  reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()),
                  Z_DEFAULT_COMPRESSION) != Z_OK) {
        throw std::runtime_error("zlib could not compress the movie");
    }
    out.resize(size);
    return out;
}

}  // namespace

Outline& Outline::line_to(Point to) {
    segments_.push_back({false, {}, to});
    return *this;
}

Outline& Outline::curve_to(Point control, Point to) {
    segments_.push_back({true, control, to});
    return *this;
}

Outline rectangle_outline(Point top_left, double width, double height) {
    const double left = top_left.x;
    const double top = top_left.y;
    // Clockwise as seen, so the fill lies on the right of every edge.
    Outline outline(top_left);
    outline.line_to({left + width, top})
        .line_to({left + width, top + height})
        .line_to({left, top + height})
        .line_to(top_left);
    return outline;
}

Outline circle_outline(Point centre, double radius) {
    constexpr int kArcs = 8;
    constexpr double kStep = 2 * std::numbers::pi / kArcs;
    // The control point lies where the tangents at the arc's two ends meet.
    const double control_radius = radius / std::cos(kStep / 2);
    const auto at = [&](double r, double angle) {
        return Point{centre.x + r * std::cos(angle), centre.y + r * std::sin(angle)};
    };
    Outline outline(at(radius, 0));
    for (int arc = 0; arc < kArcs; ++arc) {
        outline.curve_to(at(control_radius, (arc + 0.5) * kStep), at(radius, (arc + 1) * kStep));
    }
    return outline;
}

Outline polygon_outline(std::span<const Point> corners) {
    if (corners.empty()) return Outline({});
    Outline outline(corners.front());
    for (const Point corner : corners.subspan(1)) outline.line_to(corner);
    outline.line_to(corners.front());
    return outline;
}

Action Action::play() {
    return Action(u8(0x06));
}

Action Action::stop() {
    return Action(u8(0x07));
}

Action Action::next_frame() {
    return Action(u8(0x04));
}

Action Action::previous_frame() {
    return Action(u8(0x05));
}

Action Action::go_to_frame(int number) {
    if (number < 1 || number > 0x10000) throw std::out_of_range("no such frame in a movie");
    // The record holds the frame's index, from 0, behind the length of that field.
    return Action(u8(0x81) + u16(2) + u16(number - 1));
}

Matrix Matrix::transform(Point to, double degrees, double scale_x, double scale_y) {
    const double radians = degrees * std::numbers::pi / 180;
    const double cosine = std::cos(radians);
    const double sine = std::sin(radians);
    return {scale_x * cosine, scale_x * sine, -scale_y * sine, scale_y * cosine, to.x, to.y};
}

ColorTransform ColorTransform::tint(Rgb colour, double opacity) {
    ColorTransform transform;
    transform.red_multiply = colour.red / 255.0;
    transform.green_multiply = colour.green / 255.0;
    transform.blue_multiply = colour.blue / 255.0;
    transform.alpha_multiply = opacity;
    return transform;
}

MovieWriter::MovieWriter(int width, int height, double frames_per_second, Rgb background)
    : width_(width), height_(height), frames_per_second_(frames_per_second) {
    tags_ += tag(kSetBackgroundColor, rgb(background));
}

CharacterId MovieWriter::define_shape(const Shape& shape) {
    if (next_character_ == std::numeric_limits<CharacterId>::max())
        throw std::length_error("too many characters for one movie");
    const CharacterId id = next_character_++;
    TwipPoint low{};
    TwipPoint high{};
    const std::string records = shape_records(shape.outlines, low, high);
    std::string body = u16(id) + rect(low.x, high.x, low.y, high.y);
    body += u8(1);  // one fill style: solid
    body += u8(0x00) + rgb(shape.fill);
    body += u8(0);  // no line styles
    body += records;
    tags_ += tag(kDefineShape, body);
    return id;
}

CharacterId MovieWriter::define_button(const Button& button) {
    if (next_character_ == std::numeric_limits<CharacterId>::max())
        throw std::length_error("too many characters for one movie");
    // One record per character, which names every state that shows it, at depths from 1 in
    // the order of the states.
    struct Record {
        CharacterId character;
        int states;  // the states that show it: up 1, over 2, down 4, hit 8
    };
    std::vector<Record> records;
    const Record by_state[] = {
        {button.up, 0x01}, {button.over, 0x02}, {button.down, 0x04}, {button.hit, 0x08}};
    for (const Record& state : by_state) {
        if (state.character == 0 || state.character >= next_character_)
            throw std::invalid_argument("a button state shows a character not defined before it");
        const auto same = std::find_if(records.begin(), records.end(), [&](const Record& r) {
            return r.character == state.character;
        });
        if (same == records.end()) {
            records.push_back(state);
        } else {
            same->states |= state.states;
        }
    }
    std::string characters;
    for (std::size_t i = 0; i < records.size(); ++i) {
        characters +=
            u8(records[i].states) + u16(records[i].character) + u16(static_cast<int>(i + 1));
        characters += matrix_record(Matrix{}) + color_transform_record(ColorTransform{});
    }
    characters += u8(0);  // end of the characters

    const CharacterId id = next_character_++;
    std::string body = u16(id) + u8(0);  // an ordinary button, not one of a menu
    if (button.on_click.empty()) {
        body += u16(0) + characters;  // no actions follow
    } else {
        // The offset counts from its own field to the list of actions. That list is the only one,
        // so the last (0: no next list), and runs on the one condition of a click.
        body += u16(static_cast<int>(2 + characters.size())) + characters;
        body += u16(0) + u16(kOverDownToOverUp);
        for (const Action& action : button.on_click) body += action.bytes();
        body += u8(0);
    }
    tags_ += tag(kDefineButton2, body);
    return id;
}

void MovieWriter::place(Depth depth, CharacterId character, const Placement& placement) {
    int flags = 0x02;  // has a character
    if (placement.matrix) flags |= 0x04;
    if (placement.colour) flags |= 0x08;
    std::string body = u8(flags) + u16(depth) + u16(character);
    if (placement.matrix) body += matrix_record(*placement.matrix);
    if (placement.colour) body += color_transform_record(*placement.colour);
    tags_ += tag(kPlaceObject2, body);
}

void MovieWriter::move(Depth depth, const Placement& placement) {
    int flags = 0x01;  // changes what stands at the depth
    if (placement.matrix) flags |= 0x04;
    if (placement.colour) flags |= 0x08;
    std::string body = u8(flags) + u16(depth);
    if (placement.matrix) body += matrix_record(*placement.matrix);
    if (placement.colour) body += color_transform_record(*placement.colour);
    tags_ += tag(kPlaceObject2, body);
}

void MovieWriter::load_movie(std::string_view address, std::string_view target) {
    std::string payload(address);
    payload += '\0';
    payload += target;
    payload += '\0';
    if (payload.size() > 0xffff) throw std::length_error("address too long for one action");
    // GetURL with its payload length, then the end of the action list.
    tags_ += tag(kDoAction, u8(0x83) + u16(static_cast<int>(payload.size())) + payload + u8(0));
}

void MovieWriter::frame_actions(const std::vector<Action>& actions) {
    std::string body;
    for (const Action& action : actions) body += action.bytes();
    tags_ += tag(kDoAction, body + u8(0));
}

void MovieWriter::tone() {
    if (next_character_ == std::numeric_limits<CharacterId>::max())
        throw std::length_error("too many characters for one movie");
    const CharacterId id = next_character_++;
    // 88 whole periods of 441 Hz at 11025 samples a second (25 samples each), so that the sound
    // loops without a click.
    constexpr int kSamplesPerPeriod = 25;
    constexpr int kSamples = 88 * kSamplesPerPeriod;
    std::string samples;
    for (int i = 0; i < kSamples; ++i) {
        const double phase = 2 * std::numbers::pi * (i % kSamplesPerPeriod) / kSamplesPerPeriod;
        samples += u16(static_cast<int>(std::lround(std::sin(phase) * 16'383)));
    }
    // Uncompressed little-endian samples (3), 11 kHz (1), 16 bits (1), mono (0).
    const int format = (3 << 4) | (1 << 2) | (1 << 1);
    tags_ += tag(kDefineSound, u16(id) + u8(format) + u32(kSamples) + samples);
    // Started with a loop count (the only field of its sound info), as often as the format allows.
    tags_ += tag(kStartSound, u16(id) + u8(0x04) + u16(0xffff));
}

void MovieWriter::metadata(std::string_view text) {
    tags_ += tag(kMetadata, std::string(text) + '\0');
    has_metadata_ = true;
}

void MovieWriter::show_frame() {
    if (frame_count_ == 0xffff) throw std::length_error("too many frames for one movie");
    tags_ += tag(kShowFrame, {});
    ++frame_count_;
}

std::string MovieWriter::finish(Compression compression) && {
    std::string body = rect(0, width_ * kTwipsPerPixel, 0, height_ * kTwipsPerPixel);
    body += u16(static_cast<int>(std::lround(frames_per_second_ * 256)));
    body += u16(frame_count_);
    // The format wants the file's attributes as the first tag; these say: ActionScript 1 and 2,
    // no network access when played from a local file, metadata if there is some.
    body += tag(kFileAttributes, u32(has_metadata_ ? 0x10 : 0x00));
    body += tags_;
    body += tag(kEnd, {});

    const std::string length = u32(8 + body.size());
    if (compression == Compression::none) return "FWS" + u8(kVersion) + length + body;
    return "CWS" + u8(kVersion) + length + compress(body);
}

}  // namespace morvanel::swf
