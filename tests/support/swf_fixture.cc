#include "tests/support/swf_fixture.h"

#include "sample/modules/swf_writer.h"

#include <cstdint>
#include <string>
#include <utility>

namespace morvanel::testing {
namespace {

swf::Rgb rgb(const QColor& colour) {
    return {static_cast<std::uint8_t>(colour.red()), static_cast<std::uint8_t>(colour.green()),
            static_cast<std::uint8_t>(colour.blue())};
}

bool near(QColor a, QColor b) {
    return qAbs(a.red() - b.red()) <= 8 && qAbs(a.green() - b.green()) <= 8 &&
           qAbs(a.blue() - b.blue()) <= 8;
}

}  // namespace

QByteArray swf_file(const SwfMovie& movie) {
    swf::MovieWriter writer(movie.stage.width(), movie.stage.height(), 24, rgb(movie.background));
    if (movie.padding > 0) writer.metadata(std::string(movie.padding, ' '));
    if (!movie.shape.isEmpty()) {
        const QRect& shape = movie.shape;
        const swf::CharacterId id = writer.define_shape(
            {rgb(movie.fill),
             {swf::rectangle_outline({double(shape.left()), double(shape.top())}, shape.width(),
                                     shape.height())}});
        writer.place(1, id);
    }
    if (movie.tone) writer.tone();
    if (!movie.load_into_level1.isEmpty())
        writer.load_movie(movie.load_into_level1.toStdString(), "_level1");
    writer.show_frame();
    const std::string file = std::move(writer).finish(movie.compressed ? swf::Compression::zlib
                                                                       : swf::Compression::none);
    return QByteArray::fromStdString(file);
}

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
