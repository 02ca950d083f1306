/*
 * Converts text between UTF-8 standard strings and QString, going by length.
 */
#include "core/ui/qt_text.h"

namespace core::ui {

QString toQ(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
std::string fromQ(const QString& s) {
    return s.toUtf8().toStdString();
}

}  // namespace core::ui
