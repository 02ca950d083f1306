#pragma once
// The pictures of the record bars: read from the program root's graphics
// folder, or the style's own when a picture is missing there.
#include <QIcon>
#include <QStyle>
#include <filesystem>

namespace registry::ui {

// graphics/<name>.bmp (or .png, .ico); the style's `fallback` when none.
QIcon barPicture(const std::filesystem::path& graphics, const char* name,
                 QStyle::StandardPixmap fallback, const QStyle* style);

}  // namespace registry::ui
