#include "catalog/accounts.h"

#include "catalog/parameter_texts.h"
#include "catalog/settings_row.h"
#include "core/files.h"
#include "core/lookups/account_charts.h"
#include "core/lookups/account_lookup.h"
#include "storage/folder.h"

namespace fs = std::filesystem;
namespace lk = core::lookups;

namespace catalog {

storage::Result<EstadoCuenta> revisarCuenta(const fs::path& dataFolder, std::string_view codigo) {
    const std::string code(core::trim(codigo));
    if (code.empty()) return EstadoCuenta::Valida;
    if (code.back() == '.') return EstadoCuenta::Mayor;
    auto folder = storage::DataFolder::open(dataFolder);
    if (!folder) return folder.status();
    if (!(*folder)->exists(lk::charts::kQxmae)) return EstadoCuenta::NoExiste;
    auto t = (*folder)->openTable(lk::charts::kQxmae, {storage::OpenMode::ReadOnly});
    if (!t) return t.status();
    const int f = (*t)->fieldIndex(lk::charts::kCodigo);
    if (f < 0) return storage::Status::invalid(std::string(lk::charts::kQxmae));
    auto c = (*t)->scan();
    while (c.valid()) {
        expr::Value v = c.get(f);
        if (v.isText() && core::trim(v.text()) == code) return EstadoCuenta::Valida;
        STORAGE_TRY(c.next());
    }
    STORAGE_TRY(c.status());
    return EstadoCuenta::NoExiste;
}

bool aceptarCuenta(core::Context& ctx, std::string_view codigo) {
    auto e = revisarCuenta(ctx.session.dataFolder(), codigo);
    if (!e) {
        ctx.dialogs.stop(textos::errorTabla(lk::charts::kQxmae, e.status()));
        return false;
    }
    switch (*e) {
        case EstadoCuenta::Valida:
            return true;
        case EstadoCuenta::Mayor:
            ctx.dialogs.message(core::Icon::None, textos::kCuentaMayor);
            return false;
        case EstadoCuenta::NoExiste:
            ctx.dialogs.stop(textos::kCodigoNoExiste);
            return false;
    }
    return false;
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
    const std::string code(core::trim(m_box.text()));
    if (!aceptarCuenta(m_ctx, code)) return false;
    storage::Status st = writeSettings(m_ctx.session.dataFolder(), {{campo(), code}});
    if (!st) {
        m_ctx.dialogs.stop(textos::errorTabla(kIcparame, st));
        return false;
    }
    m_box.setValue(code);
    return true;
}

}  // namespace catalog
