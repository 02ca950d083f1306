/*
 * Values the debt of each payer named in a bank collection file and writes one row per debt line
 * to a new result table. aceptar checks the file name and hands over to recaudo_bancos, which
 * reads the bank rows, makes sure the work tables are open, loads the payers and calls Pago_Bancos
 * once per bank row. Pago_Bancos leaves its valuation in m_ultima and, when the payer has debt,
 * also in m_pagador and m_encabezado. After the last row escribirTablas uses those three to fill
 * the per-payer tables, so they describe the last payer and not the whole file.
 */
#include "processes/recaudo.h"

#include <QChar>
#include <QList>
#include <QString>

#include "catalog/once_only.h"
#include "core/engine_messages.h"
#include "core/files.h"
#include "core/scratch_names.h"
#include "core/text.h"
#include "processes/mensajes_recaudo.h"

namespace processes {

namespace fs = std::filesystem;
using expr::Decimal;
using expr::Value;

namespace {

storage::FieldDef N(std::string nombre, int ancho) {
    return {std::move(nombre), 'N', ancho, 0};
}

std::string mayusculas(std::string_view s) {
    return core::text::upper(s);
}

// Column order counts and the case of names doesn't. rehacer uses the answer to choose between
// emptying a table and building it again.
bool mismaEstructura(const storage::Layout& a, const storage::Layout& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (mayusculas(a[i].name) != mayusculas(b[i].name) || a[i].type != b[i].type ||
            a[i].width != b[i].width || a[i].decimals != b[i].decimals)
            return false;
    return true;
}

std::string errorTabla(std::string_view tabla, const storage::Status& st) {
    return "No se pudo procesar la tabla " + core::tableError(tabla, st);
}

// Letters and digits are meant in the Unicode sense, so ñ or Á pass. Dots, slashes and colons
// don't, which keeps path parts out of a file name.
bool caracterDeNombre(char32_t u) {
    return QChar::isLetter(u) || QChar::isDigit(u) || u == U' ' || u == U'_' || u == U'-';
}

storage::Result<std::unique_ptr<storage::Table>> abrirExclusiva(const fs::path& ruta) {
    storage::OpenOptions o;
    o.mode = storage::OpenMode::Exclusive;
    return storage::Table::open(ruta, o);
}

// Every visible row of a table, in file order.
storage::Result<std::vector<storage::Record>> filasDe(storage::Table& t) {
    std::vector<storage::Record> out;
    storage::Cursor c = t.scan();
    while (c.valid()) {
        auto r = t.read(c.recno());
        if (!r) return r.status();
        out.push_back(std::move(r.value()));
        (void)c.next();
    }
    // The loop ends the same way at the end of the table and on a cursor error; this check tells
    // them apart, so a partial list is not returned as complete.
    STORAGE_TRY(c.status());
    return out;
}

}  // namespace

// The column order is a contract: recaudo_bancos fills positions 0 to 11 by number. codigo, at
// position 12, is left blank there.
storage::Layout layoutResultado() {
    return {{"ctadir", 'C', 5, 0}, N("fila", 2),     {"periodo", 'C', 4, 0},
            N("totalbase", 20),    N("vlrliq", 20),  {"emision", 'D', 8, 0},
            {"vence", 'D', 8, 0},  N("interes", 20), N("descuen", 20),
            N("neto", 20),         N("dias", 6),     {"marcar", 'L', 1, 0},
            {"codigo", 'C', 30, 0}};
}

// The name is split at its first dot, so "pagos" and "pagos.txt" pass, "pagos." fails for its
// empty extension, and "a.b.txt" fails because its extension "b.txt" holds a dot. The limit of 10
// on the extension counts bytes, not letters.
bool nombreDeArchivoValido(std::string_view nombre) {
    const std::string_view n = core::text::trimRight(nombre);
    const size_t punto = n.find('.');
    const std::string_view base = n.substr(0, punto);
    const std::string_view ext =
        punto == std::string_view::npos ? std::string_view{} : n.substr(punto + 1);
    if (core::text::trim(base).empty()) return false;
    if (punto != std::string_view::npos && (ext.empty() || ext.size() > 10)) return false;
    const auto letras = [](std::string_view s) {
        // Decoded to whole code points, because a letter such as ñ takes two bytes in UTF-8 and
        // would fail a check made byte by byte.
        return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).toUcs4();
    };
    for (uint c : letras(base))
        if (!caracterDeNombre(static_cast<char32_t>(c))) return false;
    for (uint c : letras(ext))
        if (!QChar::isLetterOrNumber(static_cast<char32_t>(c))) return false;
    return true;
}

RecaudoBanco::RecaudoBanco(core::Context& ctx) : m_ctx(ctx), m_carpeta(ctx.session.dataFolder()) {}

RecaudoBanco::~RecaudoBanco() = default;

// Reserves the valuation tables and opens the per-payer ones in exclusive mode. m_delPagador is
// filled in the order of kTablasDelPagador, and rehacer depends on both sharing the same index.
bool RecaudoBanco::abrir() {
    auto t = payments::TablasDeValoracion::reservar(m_carpeta, m_ctx.dialogs);
    if (!t) return false;
    m_temporales = std::move(t.value());
    m_delPagador.clear();
    for (const char* nombre : kTablasDelPagador) {
        auto ruta = storage::findFile(m_carpeta, nombre);
        if (!ruta) {
            // A first layout; the first payer gives each table its own.
            auto c =
                storage::Table::create(m_carpeta / (std::string(nombre) + ".DBF"), {N("fila", 4)});
            if (!c) {
                m_ctx.dialogs.stop(errorTabla(nombre, c.status()));
                m_delPagador.clear();
                return false;
            }
            // Just the path leaves this block: c ends with it, so the handle from the creation is
            // gone before the exclusive open below.
            ruta = (*c)->path();
        }
        auto abierta = abrirExclusiva(*ruta);
        if (!abierta) {
            // A lock gets its own message, since the user can clear it by closing the screen at
            // the other workstation.
            m_ctx.dialogs.stop(
                abierta.status().code() == storage::Code::Locked
                    ? "La tabla de trabajo " + std::string(nombre) +
                          " del recaudo de bancos está en uso en otra estación de trabajo.\n"
                          "Cierre allí la pantalla que la usa e intente de nuevo."
                    : errorTabla(nombre, abierta.status()));
            m_delPagador.clear();
            m_temporales.reset();
            return false;
        }
        m_delPagador.push_back(std::move(abierta.value()));
    }
    return true;
}

bool RecaudoBanco::aceptar(std::string_view nombre) {
    const std::string n = core::text::trimmedRight(nombre);
    if (core::text::trim(n).empty()) {
        m_ctx.dialogs.stop(msg::kEscribaNombre);
        return false;
    }
    if (!nombreDeArchivoValido(n)) {
        m_ctx.dialogs.stop(std::string(msg::kNombreInvalido) + n);
        return false;
    }
    // Found without regard to case, and only when it stays inside the data
    // folder (a link that leads out of it is refused).
    fs::path archivo = core::findInFolder(m_carpeta, n).value_or(m_carpeta / n);
    std::error_code ec;
    // weakly_canonical also accepts a path whose last part doesn't exist, so a missing file gets
    // past this point and is left to leerRecaudo. The data folder is resolved in the same way, so
    // a folder reached through a link still compares equal.
    const fs::path real = fs::weakly_canonical(archivo, ec);
    const fs::path carpeta = fs::weakly_canonical(m_carpeta, ec);
    if (ec || real.parent_path() != carpeta) {
        m_ctx.dialogs.stop(std::string(msg::kNombreInvalido) + n);
        return false;
    }
    return recaudo_bancos(archivo);
}

// Loads what Pago_Bancos needs and must run before it: the JVMAE rows by trimmed codpre, the
// positions of two of their columns, whether JVDIAAC has a row, and the concept text. A missing
// JVMAE is an error; a missing JVDIAAC just leaves m_hayTasas false, and Pago_Bancos then turns
// payers away.
storage::Status RecaudoBanco::leerPagadores() {
    m_jvmae.clear();
    m_hayTasas = false;
    auto fallo = [&](std::string_view tabla, const storage::Status& st) {
        m_ctx.dialogs.stop(errorTabla(tabla, st));
        return st;
    };
    auto ruta = storage::findFile(m_carpeta, "JVMAE");
    if (!ruta) return fallo("JVMAE", storage::Status::notFound("No existe la tabla JVMAE"));
    auto t = storage::Table::open(*ruta);
    if (!t) return fallo("JVMAE", t.status());
    storage::Table& tab = **t;
    // Kept after the table closes, because escribirTablas gives the first per-payer table this
    // same layout.
    m_layoutJvmae = tab.fields();
    const int iCodpre = tab.fieldIndex("codpre");
    m_iCuentapre = tab.fieldIndex("cuentapre");
    m_iCuotas = tab.fieldIndex("cuotas");
    if (iCodpre < 0 || m_iCuentapre < 0 || m_iCuotas < 0)
        return fallo("JVMAE",
                     storage::Status::invalid(
                         "La tabla JVMAE debe tener los campos codpre, cuentapre y cuotas"));
    auto filas = filasDe(tab);
    if (!filas) return fallo("JVMAE", filas.status());
    for (auto& r : *filas) {
        const Value& v = r[static_cast<size_t>(iCodpre)];
        if (!v.isText()) continue;
        // try_emplace keeps the first row when a codpre is repeated. The key is built as a
        // separate string, so moving r into the map doesn't spoil it.
        m_jvmae.try_emplace(core::text::trimmed(v.text()), std::move(r));
    }
    if (auto d = storage::findFile(m_carpeta, "JVDIAAC")) {
        auto td = storage::Table::open(*d);
        if (!td) return fallo("JVDIAAC", td.status());
        storage::Cursor c = (*td)->scan();
        m_hayTasas = c.valid();
        if (!c.status().isOk()) return fallo("JVDIAAC", c.status());
    }
    if (auto lista = catalog::leerConceptosUnaVez(m_carpeta))
        m_auxConcep = catalog::textoDeConceptos(*lista);
    else
        m_auxConcep.clear();
    return {};
}

// An error stops the whole run, false skips this bank row, and true means m_ultima holds debt to
// write. A blank key is skipped without a message; an unknown code or missing rates are shown
// first.
storage::Result<bool> RecaudoBanco::Pago_Bancos(std::string_view clave, const expr::Date& fecha) {
    const std::string k = core::text::trimmed(clave);
    if (k.empty()) return false;
    auto it = m_jvmae.find(k);
    if (it == m_jvmae.end()) {
        m_ctx.dialogs.stop(std::string(msg::kCodigoNoExiste) + k, msg::kTituloPredial);
        return false;
    }
    if (!m_hayTasas) {
        m_ctx.dialogs.stop(msg::kSinTasasPredial, msg::kTituloPredial);
        return false;
    }
    const storage::Record& r = it->second;
    const Value& cp = r[static_cast<size_t>(m_iCuentapre)];
    const Value& cu = r[static_cast<size_t>(m_iCuotas)];
    payments::Solicitud s;
    s.matricula = cp.isText() ? core::text::trimmed(cp.text()) : std::string();
    s.fechaPago = fecha;
    s.modoPago = false;
    s.auxConcep = m_auxConcep;
    // A cuotas value that isn't a number counts as 0.
    s.cuotas = cu.isNumber() ? static_cast<int>(cu.number().toInt64()) : 0;
    auto v = m_motor->valorar(s);
    if (!v) return v.status();
    // Set before the yaPago test, so m_ultima may be a payer without debt while m_pagador still
    // holds an earlier one. escribirTablas treats the two separately for that reason.
    m_ultima = std::move(v.value());
    if (m_ultima->yaPago) {
        m_ctx.dialogs.info(std::string(msg::kPredioSinDeuda) + k, msg::kTituloPredial);
        return false;
    }
    m_pagador = m_ultima;
    m_encabezado = r;
    return true;
}

// The file is read before the work tables are touched, so an unreadable or empty one changes none
// of them. An empty file still returns true, after its message.
bool RecaudoBanco::recaudo_bancos(const fs::path& archivo) {
    auto filas = leerRecaudo(archivo);
    if (!filas) {
        m_ctx.dialogs.stop(filas.status().message());
        return false;
    }
    if (filas->empty()) {
        m_ctx.dialogs.message(core::Icon::None, msg::kNoExisteInformacion);
        return true;
    }
    // The tables stay reserved between calls, so a second file goes on with those already open.
    if (!m_temporales && !abrir()) return false;
    if (!leerPagadores().isOk()) return false;
    m_motor = std::make_unique<payments::MotorDeuda>(m_carpeta, m_ctx.session, m_ctx.dialogs,
                                                     std::make_shared<PoliticaBanco>());
    // Cleared for each file; otherwise a file in which no payer has debt would write the payer of
    // the previous one.
    m_ultima.reset();
    m_pagador.reset();

    auto nombre = core::arctemp(m_carpeta);
    if (!nombre) {
        m_ctx.dialogs.stop(errorTabla("temporales", nombre.status()));
        return false;
    }
    m_resultado = *nombre;
    auto creada = storage::Table::create(m_carpeta / m_resultado, layoutResultado());
    if (!creada) {
        m_ctx.dialogs.stop(errorTabla(m_resultado, creada.status()));
        (void)core::borrartemp(m_carpeta, m_resultado.substr(0, 8));
        return false;
    }
    std::unique_ptr<storage::Table> resultado = std::move(creada.value());
    // A failure leaves no half-written result behind.
    auto abandonar = [&]() {
        // The handle is released before the file is removed, and the name is cleared so that
        // m_resultado doesn't point at a deleted table.
        resultado.reset();
        (void)core::borrartemp(m_carpeta, m_resultado.substr(0, 8));
        m_resultado.clear();
        return false;
    };

    for (const FilaBanco& f : *filas) {
        auto paga = Pago_Bancos(f.clave, f.dia);
        if (!paga) return abandonar();
        // A payer that can't be valued or owes nothing adds no rows, and the run goes on with the
        // next bank row.
        if (!*paga) continue;
        const std::string ctadir = m_ultima->matricula;
        for (const payments::FilaDeuda& d : m_ultima->deudas) {
            storage::Record r = resultado->blank();
            r[0] = Value(ctadir);
            r[1] = Value(d.fila);
            r[2] = Value(d.periodo);
            // Amounts are rounded to whole units because the N columns have no decimals: 1250.60
            // is stored as 1251.
            r[3] = Value(d.totalbase.round(0));
            r[4] = Value(d.vlrliq.round(0));
            r[5] = Value(d.emision);
            r[6] = Value(d.vence);
            r[7] = Value(d.interes.round(0));
            r[8] = Value(d.descuen.round(0));
            r[9] = Value(d.neto.round(0));
            r[10] = Value(d.dias);
            r[11] = Value(false);
            auto a = resultado->append(r);
            if (!a) {
                m_ctx.dialogs.stop(errorTabla(m_resultado, a.status()));
                return abandonar();
            }
        }
    }
    // The result is complete and closed here. A later error in escribirTablas returns false but
    // leaves this table in place.
    resultado.reset();
    if (!escribirTablas().isOk()) return false;
    m_ctx.dialogs.message(core::Icon::None, std::string(msg::kProcesoFinalizado) + "\n" +
                                                std::string(msg::kTablaResultado) +
                                                (m_carpeta / m_resultado).string());
    return true;
}

storage::Status RecaudoBanco::rehacer(size_t i, const storage::Layout& layout,
                                      const std::vector<storage::Record>& filas) {
    const char* nombre = kTablasDelPagador[i];
    auto fallo = [&](const storage::Status& st) {
        m_ctx.dialogs.stop(errorTabla(nombre, st));
        return st;
    };
    // With the same structure the open table is emptied and its handle kept. Otherwise the handle
    // is released, the file dropped and created again, and the new table reopened in exclusive
    // mode, as abrir had it.
    if (mismaEstructura(m_delPagador[i]->fields(), layout)) {
        storage::Status st = m_delPagador[i]->zap();
        if (!st.isOk()) return fallo(st);
    } else {
        const fs::path ruta = m_delPagador[i]->path();
        m_delPagador[i].reset();
        storage::Status st = storage::dropTable(ruta);
        if (!st.isOk()) return fallo(st);
        auto c = storage::Table::create(m_carpeta / (std::string(nombre) + ".DBF"), layout);
        if (!c) return fallo(c.status());
        const fs::path nueva = (*c)->path();
        c.value().reset();
        auto abierta = abrirExclusiva(nueva);
        if (!abierta) return fallo(abierta.status());
        m_delPagador[i] = std::move(abierta.value());
    }
    for (const storage::Record& r : filas) {
        storage::Record fila = m_delPagador[i]->blank();
        // Copied by position up to the shorter of the two, so columns the source lacks stay blank.
        for (size_t k = 0; k < fila.size() && k < r.size(); ++k) fila[k] = r[k];
        auto a = m_delPagador[i]->append(fila);
        if (!a) return fallo(a.status());
    }
    return {};
}

// The per-payer tables from the last payer with debt rows, then the engine's
// scratch tables as the last valuation left them.
storage::Status RecaudoBanco::escribirTablas() {
    if (m_pagador) {
        STORAGE_TRY(m_temporales->escribir(*m_pagador));
        STORAGE_TRY(rehacer(0, m_layoutJvmae, {m_encabezado}));
        // Read after escribir has filled them with m_pagador. The second escribir, for m_ultima,
        // has to come after these copies because it writes through the same m_temporales.
        storage::Table* deudas = m_temporales->tabla("TEMPOPAGOSIC");
        storage::Table* conceptos = m_temporales->tabla("TEMPOCAMPOIC");
        auto d = filasDe(*deudas);
        if (!d) {
            m_ctx.dialogs.stop(errorTabla("TEMPOPAGOSIC", d.status()));
            return d.status();
        }
        STORAGE_TRY(rehacer(1, deudas->fields(), *d));
        auto c = filasDe(*conceptos);
        if (!c) {
            m_ctx.dialogs.stop(errorTabla("TEMPOCAMPOIC", c.status()));
            return c.status();
        }
        storage::Layout campo = conceptos->fields();
        // The rows in c have one value fewer than this layout, so rehacer leaves periodo blank in
        // each of them.
        campo.push_back({"periodo", 'C', 4, 0});
        STORAGE_TRY(rehacer(2, campo, *c));
    }
    // A valuation that found nothing to value before the concept columns
    // (no declared base) has no layout to give: the tables stay as the
    // last payer with debt left them.
    if (m_ultima && !m_ultima->conceptos.empty()) STORAGE_TRY(m_temporales->escribir(*m_ultima));
    return {};
}

}  // namespace processes
