/*
 * Closes the movement table at a cutoff date. Movements up to the cutoff survive only if their
 * account and invoice do not add up to zero, later ones all survive, and the kept rows get two
 * characters of their account code replaced. aceptar checks the inputs and asks, then cerrar
 * reports negative sums, copies the survivors to two work tables, rewrites the main table from
 * them in one transaction and packs it. Until that rewrite the movement table is only read, so a
 * failure before it leaves the movements as they were.
 */
#include "processes/cierre.h"

#include <map>
#include <utility>
#include <vector>

#include "core/engine_messages.h"
#include "core/report/xls.h"
#include "core/text.h"
#include "processes/mensajes_cierre.h"
#include "processes/mensajes_recaudo.h"
#include "reemplazo.h"
#include "storage/folder.h"
#include "storage/query.h"

namespace processes {

namespace {

namespace q = storage::query;
using core::text::trimRight;

bool letraODigito(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The size is in bytes, which equals characters here because letraODigito accepts only ASCII; a
// single two-byte character such as an accented letter has size 2 but fails on its first byte.
bool dosLetrasODigitos(std::string_view d) {
    return d.size() == 2 && letraODigito(d[0]) && letraODigito(d[1]);
}

// Drops a work table left by an earlier run; none there is no error.
storage::Status descartar(storage::DataFolder& folder, std::string_view nombre) {
    if (auto p = folder.find(nombre)) return storage::dropTable(*p);
    return {};
}

}  // namespace

// Replaces the fifth and sixth characters of a code: "13050507" with "AB" becomes "1305AB07". A
// code of fewer than six characters comes back exactly as given, while a longer one also loses its
// outer blanks.
std::string reescribirCuenta(std::string_view codigo, std::string_view digitos) {
    const std::string_view t = core::text::trim(codigo);
    if (core::text::charCount(t) < 6) return std::string(codigo);
    // Positions are counted in characters and turned into byte offsets, so a multi-byte character
    // is never cut in half. Both offsets exist because the code has at least six characters.
    const size_t desde = core::text::byteOffset(t, 4);
    const size_t hasta = core::text::byteOffset(t, 6);
    std::string r(t.substr(0, desde));
    r += digitos;
    r += t.substr(hasta);
    return r;
}

// Dereferencing the optional date holds because 31 December 2007 is a real calendar day.
CierreEjercicio::CierreEjercicio(core::Context& ctx)
    : m_ctx(ctx), m_corte(*expr::Date::fromYmd(2007, 12, 31)) {}

std::string CierreEjercicio::carpeta() const {
    return m_ctx.session.dataFolder().string();
}

// Stores the text trimmed and in upper case, so " ab" is kept as "AB", but does not reject
// anything. aceptar tests it through digitosValidos; cerrar uses it as it stands.
void CierreEjercicio::setDigitos(std::string_view d) {
    m_digitos = core::text::upper(core::text::trim(d));
}

bool CierreEjercicio::digitosValidos() const {
    return dosLetrasODigitos(m_digitos);
}

// Returns true only when the closing went through. A false from cerrar needs no message here,
// since cerrar has already shown its own.
bool CierreEjercicio::aceptar() {
    if (m_corte.isEmpty()) {
        m_ctx.dialogs.stop(msg::kDigiteCorte);
        return false;
    }
    if (!digitosValidos()) {
        m_ctx.dialogs.stop(msg::kDigitosInvalidos);
        return false;
    }
    const std::string pregunta = std::string(msg::kPreguntaCierre1) + m_corte.dmy() +
                                 std::string(msg::kPreguntaCierre2) + m_digitos;
    if (!m_ctx.dialogs.ask(pregunta, core::kTitulo, core::Icon::Question, true)) return false;
    if (!cerrar()) return false;
    m_ctx.dialogs.message(core::Icon::None, msg::kProcesoFinalizado);
    return true;
}

void CierreEjercicio::mostrarFalla(const storage::Status& st) {
    m_ctx.dialogs.stop(std::string(msg::kErrorNo) + std::to_string(static_cast<int>(st.code())) +
                           std::string(msg::kMensaje) + core::spanishMessage(st),
                       msg::kTituloError);
    m_ctx.dialogs.stop(msg::kNoSeCerro);
}

// Each failure is shown before its status is returned. The result is good once the rewrite has
// been committed, even if the packing after it fails.
storage::Status CierreEjercicio::cerrar() {
    auto opened = storage::DataFolder::open(m_ctx.session.dataFolder());
    if (!opened) {
        mostrarFalla(opened.status());
        return opened.status();
    }
    storage::DataFolder& folder = **opened;
    if (!folder.exists(cierre::kTabla)) {
        m_ctx.dialogs.stop(msg::kNoExisteMovimientos);
        return storage::Status::notFound(std::string(cierre::kTabla));
    }
    // The main workspace's own copy would keep the table from being ours alone.
    (void)m_ctx.workspace.close(cierre::kTabla);
    // Exclusive access is held from the first scan to the packing, so the record numbers gathered
    // below still point at the same rows when they are read again.
    auto abierta = folder.openTable(cierre::kTabla, {storage::OpenMode::Exclusive, 0});
    if (!abierta) {
        if (abierta.status().code() == storage::Code::Locked)
            m_ctx.dialogs.stop(msg::kTablaEnUso);
        else
            mostrarFalla(abierta.status());
        return abierta.status();
    }
    storage::Table& t = **abierta;
    const int iCodigo = t.fieldIndex("codigo"), iApu = t.fieldIndex("apu_dir"),
              iNumero = t.fieldIndex("numero"), iEmision = t.fieldIndex("emision"),
              iMonto = t.fieldIndex("monto");
    // prdopago is checked although its index is not kept, because groupTable uses it by name.
    if (iCodigo < 0 || iApu < 0 || iNumero < 0 || iEmision < 0 || iMonto < 0 ||
        t.fieldIndex("prdopago") < 0) {
        auto st = storage::Status::invalid("ICTRAKEL lacks a field the closing needs");
        mostrarFalla(st);
        return st;
    }

    // 1. The invoices, accounts and years that add up to less than zero.
    {
        // Groups the whole table, whatever the cutoff. The result has the keys first and the sum
        // last, so g[0] is numero, g[1] apu_dir, g[2] prdopago and g[3] the balance.
        auto grupos =
            q::groupTable(t, {"numero", "apu_dir", "prdopago"}, {{q::Agg::Sum, "monto", "saldo"}});
        if (!grupos) {
            mostrarFalla(grupos.status());
            return grupos.status();
        }
        core::xls::Sheet hoja;
        hoja.columns = {"Saldo", "Numero", "Cuenta", "Per"};
        for (const auto& g : grupos->rows) {
            if (g[3].number().sign() >= 0) continue;
            hoja.rows.push_back({g[3], expr::Value(std::string(trimRight(g[0].text()))),
                                 expr::Value(std::string(trimRight(g[1].text()))), g[2]});
        }
        // With no negative balance nothing is written, and a report already in the folder stays
        // there. When there is one, failing to write the report stops the closing.
        if (!hoja.rows.empty()) {
            auto escrito =
                core::xls::write(folder.path() / cierre::kInforme, hoja, core::xls::Format::Biff5);
            if (!escrito) {
                m_ctx.dialogs.stop(std::string(msg::kInformeFallo) + escrito.error);
                m_ctx.dialogs.stop(msg::kNoSeCerro);
                return storage::Status::ioError(escrito.error);
            }
            m_ctx.dialogs.info(std::string(msg::kInformeGenerado) + std::string(msg::kInformeEn) +
                               folder.path().string() + std::string(msg::kInformeLlamado));
        }
    }
    paso(PasoCierre::Informe);

    // Cleans up both work tables and ignores the outcome, so the error shown and returned is the
    // one that stopped the closing.
    auto falla = [&](const storage::Status& st) {
        (void)descartar(folder, cierre::kViejos);
        (void)descartar(folder, cierre::kPosteriores);
        mostrarFalla(st);
        return st;
    };

    // 2. Old and later movements; the old ones grouped by account and invoice.
    std::vector<std::pair<uint32_t, size_t>> viejos;  // recno, group
    std::vector<uint32_t> posteriores;
    // Maps account and invoice to a position in sumas. The year is not part of this key, unlike in
    // the report, so balances of different years on one invoice offset each other.
    std::map<std::pair<std::string, std::string>, size_t> claves;
    std::vector<expr::Decimal> sumas;
    {
        auto c = t.scan();
        for (; c.valid(); (void)c.next()) {
            const expr::Value emision = c.get(iEmision);
            // The cutoff day itself is old, and so is a row without a date: with 31/12/2007 as
            // cutoff, 01/01/2008 is the first later day.
            const bool viejo =
                !emision.isDate() || emision.date().isEmpty() || emision.date() <= m_corte;
            if (!viejo) {
                posteriores.push_back(c.recno());
                continue;
            }
            auto clave = std::make_pair(std::string(trimRight(c.get(iApu).text())),
                                        std::string(trimRight(c.get(iNumero).text())));
            // A new key takes the next free position, and its sum must be added at once to keep
            // positions and sums in step. For a known key emplace returns the existing position
            // instead.
            auto [it, nuevo] = claves.emplace(std::move(clave), sumas.size());
            if (nuevo) sumas.emplace_back();
            sumas[it->second] += c.get(iMonto).number();
            viejos.emplace_back(c.recno(), it->second);
        }
        // The loop also ends when reading fails, so the status is what tells a complete scan from
        // a broken one.
        if (!c.status()) return falla(c.status());
    }

    // 3. The work tables: the old movements kept, then the later ones, with
    // their account codes rewritten.
    for (std::string_view nombre : {cierre::kViejos, cierre::kPosteriores})
        if (storage::Status st = descartar(folder, nombre); !st) return falla(st);
    auto copiar = [&](std::string_view nombre,
                      const std::vector<uint32_t>& filas) -> storage::Status {
        auto destino = folder.createTable(nombre, t.fields(), t.flavor());
        if (!destino) return destino.status();
        for (uint32_t r : filas) {
            auto rec = t.read(r);
            if (!rec) return rec.status();
            (*rec)[size_t(iCodigo)] =
                expr::Value(reescribirCuenta((*rec)[size_t(iCodigo)].text(), m_digitos));
            rec->deleted = false;
            auto a = (*destino)->append(*rec);
            if (!a) return a.status();
        }
        return {};
    };
    {
        std::vector<uint32_t> guardados;
        // Rows are kept or dropped by group and never merged: 100 and -100 both go, while 100 and
        // -40 both stay as two rows.
        for (auto [r, g] : viejos)
            if (!sumas[g].isZero()) guardados.push_back(r);
        storage::Status st = copiar(cierre::kViejos, guardados);
        if (st) st = copiar(cierre::kPosteriores, posteriores);
        if (!st) return falla(st);
    }
    paso(PasoCierre::Trabajo);

    // 4-5. The movement table rewritten in one transaction: its first rows
    // take the work tables' rows in order, the rest are marked deleted.
    if (storage::Status st =
            detail::reemplazarFilas(folder, t, {cierre::kViejos, cierre::kPosteriores},
                                    [this] { paso(PasoCierre::Reescritura); });
        !st)
        return falla(st);
    // The movements are committed from here on, so later trouble must not go through falla, which
    // would tell the user that nothing was closed.
    paso(PasoCierre::Confirmado);

    // 6. The work tables go; the rows marked deleted go for good.
    (void)descartar(folder, cierre::kViejos);
    (void)descartar(folder, cierre::kPosteriores);
    // A failed packing only earns a warning: the closing stands, and the replaced rows merely
    // remain in the file, marked deleted.
    if (storage::Status st = t.pack(); !st)
        m_ctx.dialogs.warn(std::string(msg::kNoCompactada) + core::spanishMessage(st));
    paso(PasoCierre::Compactado);
    return {};
}

}  // namespace processes
