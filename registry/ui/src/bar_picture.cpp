/*
 * Looks up a bar button's picture by name on disk and falls back to the style's standard icon.
 */
#include "registry/ui/bar_picture.h"

#include <string>

namespace registry::ui {

QIcon barPicture(const std::filesystem::path& graphics, const char* name,
                 QStyle::StandardPixmap fallback, const QStyle* style) {
    // The order decides: with both a .bmp and a .png present, the .bmp wins.
    for (const char* ext : {".bmp", ".png", ".ico"}) {
        const std::filesystem::path path = graphics / (std::string(name) + ext);
        if (std::filesystem::exists(path)) return QIcon(QString::fromStdString(path.string()));
    }
    return style->standardIcon(fallback);
}

}  // namespace registry::ui
