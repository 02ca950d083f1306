/*
 * Checks and stores the widths, suffixes and captions of the auxiliary fields. The two salir
 * methods judge one cell each and show the refusal; aceptar() runs both over all fields again
 * before it writes anything, and leaves in m_rechazo which field and which cell failed.
 */
#include "catalog/aux_fields.h"

#include <system_error>

#include "catalog/parameter_texts.h"
#include "core/files.h"
#include "core/text.h"

namespace fs = std::filesystem;

namespace catalog {

bool sufijoAuxiliarValido(const fs::path& dataFolder, std::string_view sufijo) {
    const std::string_view s = core::text::trim(sufijo);
    if (s.empty()) return true;
    if (!registry::sufijoValido(s)) return false;
    std::error_code ec;
    // weakly_canonical also resolves a path whose last part does not exist yet, so a suffix can be
    // accepted before its table is made. The resolved table must lie directly in the data folder.
    const fs::path folder = fs::weakly_canonical(dataFolder, ec);
    if (ec) return false;
    const fs::path table = fs::weakly_canonical(dataFolder / ("IC" + std::string(s)), ec);
    return !ec && table.parent_path() == folder;
}

registry::CamposAux CamposAuxiliares::open() const {
    // A failed read shows no message and yields default fields.
    return registry::readCamposAux(m_ctx.session.dataFolder()).value_or(registry::CamposAux{});
}

bool CamposAuxiliares::salirAncho(int ancho) {
    if (ancho < kAnchoMinimo) {
        m_ctx.dialogs.message(core::Icon::None, textos::kAnchoMayor10);
        return false;
    }
    if (ancho > kAnchoMaximo) {
        m_ctx.dialogs.stop(std::string(textos::kFueraDeRango) + std::to_string(kAnchoMaximo));
        return false;
    }
    return true;
}

bool CamposAuxiliares::salirSufijo(std::string_view sufijo) {
    if (sufijoAuxiliarValido(m_ctx.session.dataFolder(), sufijo)) return true;
    m_ctx.dialogs.stop(textos::kSufijoInvalido);
    return false;
}

bool CamposAuxiliares::aceptar(const registry::CamposAux& campos) {
    m_rechazo.reset();
    for (int n = 1; n <= registry::kCamposAux; ++n) {
        // n counts from 1, as m_rechazo reports it, while the array counts from 0.
        const registry::CampoAux& c = campos[static_cast<size_t>(n - 1)];
        if (!salirAncho(c.width)) {
            m_rechazo = Rechazo{n, true};
            return false;
        }
        if (!salirSufijo(c.suffix)) {
            m_rechazo = Rechazo{n, false};
            return false;
        }
    }
    registry::CamposAux stored = campos;
    for (auto& c : stored) {
        c.suffix = std::string(core::text::trim(c.suffix));
        // Line breaks become blanks one for one, so "A\r\nB" is stored with two blanks between the
        // letters.
        for (char& ch : c.caption)
            if (ch == '\r' || ch == '\n') ch = ' ';
    }
    storage::Status st = registry::writeCamposAux(m_ctx.session.dataFolder(), stored);
    if (!st) {
        m_ctx.dialogs.stop(textos::errorArchivo(registry::kIcampaux));
        return false;
    }
    return true;
}

}  // namespace catalog
