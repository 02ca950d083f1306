/*
 * Checks an account code against the chart kQxmae and runs a small screen that edits one of two
 * account settings. The session decides at construction which setting it is; open() loads it into
 * the box, prepararBusqueda() hands the box text to the account lookup through session variables,
 * and aceptar() checks the code before storing it.
 */
#include "catalog/accounts.h"

#include "catalog/cell_checks.h"
#include "catalog/parameter_texts.h"
#include "catalog/settings_row.h"
#include "core/files.h"
#include "core/lookups/account_charts.h"
#include "core/lookups/account_lookup.h"
#include "core/text.h"
#include "storage/folder.h"

namespace fs = std::filesystem;
namespace lk = core::lookups;

namespace catalog {

bool aceptarCuenta(core::Context& ctx, std::string_view codigo) {
    // The summary-account message has no icon on these screens.
    const AccountVoice voice{core::Icon::None, core::Icon::Stop, core::kTitulo};
    auto ok =
        checkAccount(ctx.session.dataFolder(), lk::charts::kQxmae, codigo, voice, ctx.dialogs);
    if (!ok) {
        // A false inside a good result was already explained to the user by checkAccount; only a
        // failed read still needs its message here.
        ctx.dialogs.stop(textos::errorTabla(lk::charts::kQxmae, ok.status()));
        return false;
    }
    return *ok;
}

CuentaCastigo::CuentaCastigo(core::Context& ctx, lk::Targets& targets)
    : m_ctx(ctx),
      m_prescripcion(ctx.session.text(lk::var::kF4de) == lk::f4de::kPrescripcion),
      m_binding(targets, std::string(lk::screen::kFrmprescri)) {
    m_binding.bind(std::string(lk::ctl::kText1), &m_box);
}

std::string_view CuentaCastigo::caption() const {
    return m_prescripcion ? textos::kPrescripcion : textos::kAnulacion;
}

std::string_view CuentaCastigo::campo() const {
    return m_prescripcion ? campo::kCodprscrp : campo::kCodanulac;
}

storage::Status CuentaCastigo::open() {
    auto row = SettingsRow::read(m_ctx.session.dataFolder());
    if (!row) {
        m_ctx.dialogs.stop(textos::errorTabla(kIcparame, row.status()));
        return row.status();
    }
    m_box.setValue(row->text(campo()));
    return {};
}

void CuentaCastigo::prepararBusqueda() {
    m_ctx.session.set(lk::var::kF4, true);
    m_ctx.session.set(lk::var::kLoquelleva, m_box.text());
    m_ctx.session.set(lk::var::kGridcolumna, lk::AccountLookup::loquelleva());
}

bool CuentaCastigo::aceptar() {
    const std::string code(core::text::trim(m_box.text()));
    // A blank box passes this check, so accepting it stores an empty code and clears the setting.
    if (!aceptarCuenta(m_ctx, code)) return false;
    storage::Status st = writeSettings(m_ctx.session.dataFolder(), {{campo(), code}});
    if (!st) {
        m_ctx.dialogs.stop(textos::errorTabla(kIcparame, st));
        return false;
    }
    // The box takes the trimmed code only once it is stored; after a failure the typed text stays.
    m_box.setValue(code);
    return true;
}

}  // namespace catalog
