/*
 * Turns a parsed Flash module header, whole or cut short by an error, into named Chinese details
 * for the window. moduleDetails builds the ordered list of name and value pairs, and
 * moduleDetailsText and moduleDetailsLine only lay that list out: one as lines of "name：value",
 * the other on a single line. The helpers format the numbers, the sizes and the compression, and
 * moduleHeaderProblem names the error when reading stopped early.
 */
#include "ui/module_details.h"

#include <QLocale>
#include <QStringList>

namespace morvanel {

namespace {

QLocale chinese() {
    return {QLocale::Chinese, QLocale::China};
}

QString compressionText(ModuleCompression compression) {
    const QString signature = QString::fromLatin1(signature_of(compression));
    switch (compression) {
        case ModuleCompression::zlib:
            return signature + QStringLiteral("（zlib 压缩）");
        case ModuleCompression::lzma:
            return signature + QStringLiteral("（LZMA 压缩）");
        case ModuleCompression::none:
            break;
    }
    return signature + QStringLiteral("（未压缩）");
}

// Below 1024 bytes only the exact count shows, so 800 gives "800 字节". From 1024 on, a
// locale-formatted size with one decimal comes first and the exact byte count follows in brackets.
QString sizeText(std::uint32_t declaredLength) {
    const QLocale locale = chinese();
    // Below a kilobyte the rounded size would only say the same again.
    if (declaredLength < 1024) return locale.toString(declaredLength) + QStringLiteral(" 字节");
    return QStringLiteral("%1（解压后 %2 字节）")
        .arg(
            locale.formattedDataSize(qint64{declaredLength}, 1, QLocale::DataSizeTraditionalFormat),
            locale.toString(qulonglong{declaredLength}));
}

}  // namespace

// The value is fixed to two decimals, then trailing zeros and a bare point are cut: 12.50 gives
// "12.5", 24.00 gives "24" and 0.00 gives "0". The loop stops at the point, so 100.00 keeps "100".
QString headerNumber(double value) {
    QString text = QString::number(value, 'f', 2);
    while (text.endsWith(QLatin1Char('0'))) text.chop(1);
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    return text;
}

QString moduleHeaderProblem(ModuleHeaderError error) {
    switch (error) {
        case ModuleHeaderError::none:
            return {};
        case ModuleHeaderError::not_a_module:
            return QStringLiteral("不是 Flash 模块");
        case ModuleHeaderError::ends_early:
            return QStringLiteral("模块不完整");
        case ModuleHeaderError::no_memory:
            return QStringLiteral("内存不足");
        // Each of these errors reads as a damaged module, as does any value outside the
        // enumeration.
        case ModuleHeaderError::beyond_declared_length:
        case ModuleHeaderError::bad_compressed_data:
        case ModuleHeaderError::bad_lzma_properties:
        case ModuleHeaderError::bad_stage:
        case ModuleHeaderError::bad_file_attributes:
        case ModuleHeaderError::header_too_deep:
            break;
    }
    return QStringLiteral("模块已损坏");
}

QList<ModuleDetail> moduleDetails(const ModuleHeaderResult& result) {
    // A part counts as read when the whole header was read, or when reading stopped in a later
    // part. A failed result therefore still lists each group before the one where it failed, and
    // its problem closes the list.
    const auto reached = [&result](ModuleHeaderPart part) {
        return static_cast<bool>(result) || result.part > part;
    };
    const ModuleHeader& header = result.header;
    QList<ModuleDetail> details;
    if (reached(ModuleHeaderPart::file_header)) {
        details.append({QStringLiteral("格式"), compressionText(header.file.compression)});
        details.append({QStringLiteral("版本"), QString::number(header.file.version)});
        details.append({QStringLiteral("大小"), sizeText(header.file.declared_length)});
    }
    if (reached(ModuleHeaderPart::stage)) {
        details.append(
            {QStringLiteral("舞台"), QStringLiteral("%1 × %2 像素")
                                         .arg(headerNumber(header.stage_width_pixels()),
                                              headerNumber(header.stage_height_pixels()))});
    }
    if (reached(ModuleHeaderPart::frames)) {
        details.append({QStringLiteral("帧率"),
                        headerNumber(header.frames_per_second()) + QStringLiteral(" 帧/秒")});
        details.append({QStringLiteral("帧数"), QString::number(header.frame_count)});
    }
    if (result) {
        details.append({QStringLiteral("脚本"), header.action_script_3
                                                    ? QStringLiteral("ActionScript 3")
                                                    : QStringLiteral("ActionScript 1 或 2")});
    } else {
        details.append({QStringLiteral("问题"), moduleHeaderProblem(result.error)});
    }
    return details;
}

QString moduleDetailsText(const ModuleHeaderResult& result) {
    QStringList lines;
    for (const ModuleDetail& detail : moduleDetails(result)) {
        lines.append(detail.name + QStringLiteral("：") + detail.value);
    }
    return lines.join(QLatin1Char('\n'));
}

QString moduleDetailsLine(const ModuleHeaderResult& result) {
    QStringList parts;
    for (const ModuleDetail& detail : moduleDetails(result)) {
        // The format and size values already say what they are, so they stand without their names.
        // The others get their name and a space in front, as in "帧率 24 帧/秒".
        parts.append(detail.name == QStringLiteral("格式") || detail.name == QStringLiteral("大小")
                         ? detail.value
                         : detail.name + QLatin1Char(' ') + detail.value);
    }
    return parts.join(QStringLiteral(" · "));
}

}  // namespace morvanel
