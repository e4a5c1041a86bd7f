#include "ui/page_text.h"

#include <QStringDecoder>

#include "lookup/page_charset.h"

namespace morvanel {

QString decodePageText(std::string_view bytes, const std::string& charset) {
    // Stateless: a text is decoded whole, so a character it ends in the middle of is an error
    // to show, not a start to keep for a next call that never comes.
    QStringDecoder decoder(charset.c_str(), QStringDecoder::Flag::Stateless);
    if (!decoder.isValid()) {
        decoder =
            QStringDecoder(default_page_charset().name.c_str(), QStringDecoder::Flag::Stateless);
    }
    return decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

}  // namespace morvanel
