#pragma once
// "Campos Auxiliares" (auxiliares): the definitions of the register's ten
// auxiliary fields in the settings file ICAMPAUX, in the form the register
// reads (registry/auxiliares.h): per field a caption (empty hides it), the
// width of its box ("Tamaño", more than 10) and the suffix of the code table
// "IC" + suffix that F4 lists ("Concepto para F4", empty for none).
#include <optional>
#include <string_view>

#include "core/context.h"
#include "registry/auxiliares.h"

namespace catalog {

// A suffix may become a file name: letters, digits, blank, "_" and "-"
// only, and "IC" + suffix must resolve inside the data folder. Empty is
// allowed (no list).
bool sufijoAuxiliarValido(const std::filesystem::path& dataFolder, std::string_view sufijo);

class CamposAuxiliares {
public:
    static constexpr int kAnchoMinimo = 11;
    // The widest box the register's page can show.
    static constexpr int kAnchoMaximo = 2000;

    explicit CamposAuxiliares(core::Context& ctx) : m_ctx(ctx) {}
    // The stored definitions, or empty captions and suffixes with widths
    // 150 when there is no file.
    registry::CamposAux open() const;

    // Leaving a width spinner: 10 or less shows "El valor debe ser mayor a
    // 10" (no icon) and returns false (the focus stays in it).
    bool salirAncho(int ancho);
    // Leaving a suffix box: an unsafe suffix is refused with a message.
    bool salirSufijo(std::string_view sufijo);

    // "Aceptar": every width and suffix checked again (the first refused one
    // is named by rechazado(): field 1 to 10 and whether the width); then
    // ICAMPAUX is replaced with the thirty values. true: the screen closes.
    bool aceptar(const registry::CamposAux& campos);
    struct Rechazo {
        int campo = 0;  // 1 to 10
        bool ancho = false;
    };
    std::optional<Rechazo> rechazado() const { return m_rechazo; }

private:
    core::Context& m_ctx;
    std::optional<Rechazo> m_rechazo;
};

}  // namespace catalog
