#include "ui/cp936.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace morvanel {
namespace {

// ICU's "GBK" is the Windows code page 936 (0x80 is the euro sign); "GB18030" would write
// characters outside the code page as four-byte sequences that code page 936 cannot read.
constexpr const char* kCodecName = "GBK";

}  // namespace

std::string to_cp936(const QString& text) {
    QStringEncoder encoder(kCodecName);
    const QByteArray bytes = encoder.encode(text);
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

std::optional<std::string> exact_cp936(const QString& text) {
    // The way back catches what the way there hides: a character the code page lacks comes out
    // as "?" or as a look-alike, and reads back as something else.
    std::string bytes = to_cp936(text);
    if (from_cp936(bytes) != text) return std::nullopt;
    return bytes;
}

QString from_cp936(std::string_view bytes) {
    QStringDecoder decoder(kCodecName);
    return decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

}  // namespace morvanel
