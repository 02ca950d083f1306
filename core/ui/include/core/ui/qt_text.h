#pragma once
// Text between the program (UTF-8 std::string) and Qt (QString).
#include <QString>
#include <string>
#include <string_view>

namespace core::ui {

QString toQ(std::string_view s);
std::string fromQ(const QString& s);

}  // namespace core::ui
