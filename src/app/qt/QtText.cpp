/*
 * Converts text to and from UTF-8 and file names through Qt's file-system encoding, always by
 * pointer and length.
 */
#include "app/qt/QtText.h"

#include <QFile>

namespace quorvane {

// A string_view need not end in a NUL, so its size is passed along; without it fromUtf8() would
// read on to the next zero byte.
QString toQString(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QString toQString(const std::filesystem::path& path) {
    // QFile::decodeName applies the file-system encoding Qt uses for every other file name.
    const std::string& native = path.native();
    return QFile::decodeName(QByteArray(native.data(), static_cast<qsizetype>(native.size())));
}

std::string toStdString(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

std::filesystem::path toPath(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    return std::filesystem::path(std::string(native.constData(), static_cast<std::size_t>(native.size())));
}

}  // namespace quorvane
