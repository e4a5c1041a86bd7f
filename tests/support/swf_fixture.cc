#include "tests/support/swf_fixture.h"

#include <QtEndian>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace morvanel::testing {
namespace {

constexpr int kTwipsPerPixel = 20;

// Packs fields most significant bit first, as the file format's bit-packed records want.
class BitWriter {
public:
    void unsigned_bits(std::uint32_t value, int count) {
        for (int bit = count - 1; bit >= 0; --bit) push_bit((value >> bit) & 1U);
    }
    void signed_bits(std::int32_t value, int count) {
        unsigned_bits(static_cast<std::uint32_t>(value) & ((1U << count) - 1), count);
    }
    QByteArray finish() {
        if (used_ > 0) bytes_.append(static_cast<char>(current_ << (8 - used_)));
        current_ = 0;
        used_ = 0;
        return std::exchange(bytes_, {});
    }

private:
    void push_bit(std::uint32_t bit) {
        current_ = static_cast<std::uint8_t>((current_ << 1) | bit);
        if (++used_ == 8) {
            bytes_.append(static_cast<char>(current_));
            current_ = 0;
            used_ = 0;
        }
    }
    QByteArray bytes_;
    std::uint8_t current_ = 0;
    int used_ = 0;
};

// Bits that hold `value` as a signed field.
int signed_width(std::int32_t value) {
    int width = 1;
    while (value < -(1 << (width - 1)) || value >= (1 << (width - 1))) ++width;
    return width;
}

QByteArray u16(int value) {
    QByteArray bytes(2, '\0');
    qToLittleEndian(static_cast<quint16>(value), bytes.data());
    return bytes;
}

QByteArray u32(qsizetype value) {
    QByteArray bytes(4, '\0');
    qToLittleEndian(static_cast<quint32>(value), bytes.data());
    return bytes;
}

QByteArray rgb(const QColor& colour) {
    QByteArray bytes;
    for (const int channel : {colour.red(), colour.green(), colour.blue()})
        bytes.append(static_cast<char>(channel));
    return bytes;
}

QByteArray rect(QRect pixels) {
    const std::int32_t fields[] = {
        pixels.left() * kTwipsPerPixel, (pixels.left() + pixels.width()) * kTwipsPerPixel,
        pixels.top() * kTwipsPerPixel, (pixels.top() + pixels.height()) * kTwipsPerPixel};
    int width = 1;
    for (const std::int32_t field : fields) width = std::max(width, signed_width(field));
    BitWriter bits;
    bits.unsigned_bits(width, 5);
    for (const std::int32_t field : fields) bits.signed_bits(field, width);
    return bits.finish();
}

QByteArray tag(int code, const QByteArray& body) {
    if (body.size() < 0x3f) return u16((code << 6) | static_cast<int>(body.size())) + body;
    return u16((code << 6) | 0x3f) + u32(body.size()) + body;
}

// A straight edge of (dx, dy) twips in a shape record.
void straight_edge(BitWriter& bits, std::int32_t dx, std::int32_t dy) {
    const int width = std::max({signed_width(dx), signed_width(dy), 2});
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

QByteArray define_rectangle(int id, QRect pixels, const QColor& fill) {
    QByteArray body = u16(id) + rect(pixels);
    body += '\x01';  // one fill style: solid
    body += '\x00' + rgb(fill);
    body += '\x00';  // no line styles
    BitWriter bits;
    bits.unsigned_bits(1, 4);  // fill style index bits
    bits.unsigned_bits(0, 4);  // line style index bits
    const std::int32_t x = pixels.left() * kTwipsPerPixel;
    const std::int32_t y = pixels.top() * kTwipsPerPixel;
    const std::int32_t w = pixels.width() * kTwipsPerPixel;
    const std::int32_t h = pixels.height() * kTwipsPerPixel;
    // Style change: move to the top-left corner, fill style 1 on the right of the edges.
    bits.unsigned_bits(0, 1);
    bits.unsigned_bits(0b00101, 5);
    const int move = std::max(signed_width(x), signed_width(y));
    bits.unsigned_bits(move, 5);
    bits.signed_bits(x, move);
    bits.signed_bits(y, move);
    bits.unsigned_bits(1, 1);
    straight_edge(bits, w, 0);
    straight_edge(bits, 0, h);
    straight_edge(bits, -w, 0);
    straight_edge(bits, 0, -h);
    bits.unsigned_bits(0, 6);  // end of shape
    return tag(2, body + bits.finish());
}

QByteArray place(int id, int depth) {
    return tag(26, QByteArray(1, '\x02') + u16(depth) + u16(id));
}

QByteArray load_movie(const QString& address, const QString& target) {
    const QByteArray payload = address.toUtf8() + '\0' + target.toUtf8() + '\0';
    return tag(12, '\x83' + u16(static_cast<int>(payload.size())) + payload + '\0');
}

}  // namespace

QByteArray swf_file(const SwfMovie& movie) {
    QByteArray body = rect(QRect(QPoint(0, 0), movie.stage));
    body += u16(24 << 8);  // 24 frames a second, 8.8 fixed point
    body += u16(1);        // one frame
    body += tag(9, rgb(movie.background));
    if (movie.padding > 0) body += tag(77, QByteArray(movie.padding, ' ') + '\0');
    if (!movie.shape.isEmpty()) body += define_rectangle(1, movie.shape, movie.fill) + place(1, 1);
    if (!movie.load_into_level1.isEmpty()) body += load_movie(movie.load_into_level1, "_level1");
    body += tag(1, {});  // show frame
    body += tag(0, {});  // end

    const int version = 10;
    const QByteArray length = u32(8 + body.size());
    if (!movie.compressed) return "FWS" + QByteArray(1, char(version)) + length + body;
    // qCompress puts a 4-byte length before the zlib stream; the file wants the stream alone.
    return "CWS" + QByteArray(1, char(version)) + length + qCompress(body).mid(4);
}

namespace {

bool near(QColor a, QColor b) {
    return qAbs(a.red() - b.red()) <= 8 && qAbs(a.green() - b.green()) <= 8 &&
           qAbs(a.blue() - b.blue()) <= 8;
}

}  // namespace

bool shows_movie(const QImage& image, const SwfMovie& movie) {
    if (image.size() != movie.stage) return false;
    const QRect inside = movie.shape.adjusted(3, 3, -3, -3);
    const QRect edges = movie.shape.adjusted(-3, -3, 3, 3);
    for (int y = 1; y < image.height(); y += 6) {
        for (int x = 1; x < image.width(); x += 6) {
            const QPoint point(x, y);
            const QColor seen = image.pixelColor(point);
            if (inside.contains(point) && !near(seen, movie.fill)) return false;
            if (!edges.contains(point) && !near(seen, movie.background)) return false;
        }
    }
    return true;
}

}  // namespace morvanel::testing
