/*
 * Runs a payments screen on top of Pagos. Opening takes the screen lock, opens Pagos with this
 * screen's policy and tables, and reserves the lines table before the object is handed out. Later
 * calls work through m_pagos, adding their own checks, messages and captions. When Pagos applies a
 * payment it calls back through onAplicar, where an Aplicacion stores the lines in the reserved
 * table and the outcome goes to onLineas. Closing releases the table, Pagos and the lock, and the
 * destructor does the same.
 */
#include "payments/clase_pagos.h"

#include <span>

#include "core/engine_messages.h"
#include "core/screen_lock.h"
#include "core/settings.h"
#include "core/text.h"
#include "lectura.h"
#include "payments/impresion.h"
#include "storage/table.h"

namespace payments {

namespace t = textos_clase;
namespace cfg = core::settings;
using expr::Decimal;
using expr::Value;

namespace {

constexpr std::string_view kLockName = "FRMMVMNTOS";

std::string mensaje(std::string_view tabla, const storage::Status& st) {
    return "No se pudo procesar la tabla " + core::tableError(tabla, st);
}

}  // namespace

// Never returns an empty optional: primera only picks the wording, and the year is appended
// directly, with no separator added here.
std::optional<std::string> PoliticaClase::paradaSinTasaAnual(int anio, bool primera) const {
    return std::string(primera ? t::kSinInteresesPrimerAnio : t::kSinInteresesAnio) +
           std::to_string(anio);
}

// Gives one row per breakdown line, in the same order. Values are matched to template columns by
// position alone, so their sequence must not change, and positions 0 to 5 of presupuesto are read
// without a check.
std::vector<FilaPlantilla> plantillaClase(const Desglose& desglose) {
    std::vector<FilaPlantilla> out;
    for (const LineaDesglose& l : desglose) {
        // The breakdown keeps its budget codes as prc, prd, prco, prdo, prdoc,
        // prcoc; the template puts prdo before prco.
        const auto& p = l.presupuesto;
        out.push_back({Value(l.codcon), Value(l.cuenta), Value(l.capital),
                       Value(l.cuentaInteresAnio), Value(l.emision), Value(l.cuentaInteres),
                       Value(l.interes), Value(l.cuentaDescuento), Value(l.descuento),
                       Value(l.numero), Value(p[0]), Value(p[1]), Value(p[3]), Value(p[2]),
                       Value(p[4]), Value(p[5]), Value(l.detalle), Value(l.base), Value(l.vence)});
    }
    return out;
}

storage::Result<std::unique_ptr<ClasePagos>> ClasePagos::abrir(core::Session& session,
                                                               core::Dialogs& dialogs,
                                                               std::string_view nombre) {
    std::unique_ptr<ClasePagos> c(new ClasePagos(session, dialogs));
    // The lock comes before any table is opened, so a second holder is turned away early. Locked
    // gets the "in use" text; any other failure shows its own message.
    auto lock = core::ScreenLock::acquire(session.dataFolder(), kLockName);
    if (!lock) {
        if (lock.status().code() == storage::Code::Locked)
            dialogs.stop(t::kFormaEnUso);
        else
            dialogs.stop("No se pudo abrir la forma de pagos: " + lock.status().message());
        return lock.status();
    }
    // Stored in the object at once, so that a later early return destroys c and thereby frees the
    // lock.
    c->m_lock = std::move(lock.value());

    // The comparison is exact after trimming, so case matters. " ANULACION " gives KEL36, while
    // "anulacion", an empty name or any other text falls back to KEL34.
    const std::string n = core::text::trimmed(nombre);
    const char* modulo = n == "PRESCRIPCION" ? "KEL35" : n == "ANULACION" ? "KEL36" : "KEL34";
    auto p =
        Pagos::abrir(session, dialogs, modulo, std::make_shared<PoliticaClase>(), kTablasClase);
    if (!p) return p.status();
    c->m_pagos = std::move(p.value());
    STORAGE_TRY(c->reservarLineas());
    // The raw pointer stays valid because c owns m_pagos, which holds this callback, and the
    // object stays on the heap when the unique_ptr moves. onLineas is looked up at each
    // application, so it may be assigned after opening; it is not called when aplicar yields
    // nothing.
    c->m_pagos->onAplicar = [raw = c.get()](Pagos& pagos) {
        Aplicacion aplicacion(raw->m_session, raw->m_dialogs);
        aplicacion.escribirLineas = [raw](const std::vector<LineaPago>& l) {
            return raw->escribirLineas(l);
        };
        auto lineas = aplicacion.aplicar(pagos);
        if (lineas && raw->onLineas) raw->onLineas(std::move(*lineas));
    };
    return c;
}

ClasePagos::ClasePagos(core::Session& session, core::Dialogs& dialogs)
    : m_session(session), m_dialogs(dialogs) {}

ClasePagos::~ClasePagos() {
    cerrar();
}

// The lock goes last, so nobody else can enter the screen while its table and Pagos are still
// being closed. m_pagos is kept, so after an explicit close the destructor calls Pagos::cerrar a
// second time.
void ClasePagos::cerrar() {
    m_lineas.reset();
    if (m_pagos) m_pagos->cerrar();
    m_lock.reset();
}

// temtrakel1 with its layout, made again when the one found differs, then
// held for exclusive use.
storage::Status ClasePagos::reservarLineas() {
    const std::filesystem::path carpeta = m_session.dataFolder();
    auto fallo = [&](std::string_view tabla, const storage::Status& st) {
        m_dialogs.stop(mensaje(tabla, st));
        return st;
    };
    auto ictrakel = storage::findFile(carpeta, "ICTRAKEL");
    if (!ictrakel)
        return fallo("ICTRAKEL", storage::Status::notFound("No existe la tabla ICTRAKEL"));
    auto plantilla = storage::readLayout(*ictrakel);
    if (!plantilla) return fallo("ICTRAKEL", plantilla.status());
    // The expected layout is derived from ICTRAKEL as it is now, which is why that table must
    // exist and be readable first. A change in its fields can therefore make the lines table be
    // rebuilt on the next opening.
    const storage::Layout layout = layoutLineas(*plantilla, false);

    auto ruta = storage::findFile(carpeta, kLineasClase);
    bool rehacer = !ruta;
    if (ruta) {
        auto actual = storage::readLayout(*ruta);
        // An unreadable layout counts as different. Sizes are compared first, which keeps the
        // index loop below within both layouts; after that one mismatch in name (ignoring case),
        // type or width is enough to rebuild.
        rehacer = !actual || actual->size() != layout.size();
        if (actual && !rehacer)
            for (size_t i = 0; i < layout.size(); ++i)
                if (core::text::upper((*actual)[i].name) != core::text::upper(layout[i].name) ||
                    (*actual)[i].type != layout[i].type || (*actual)[i].width != layout[i].width)
                    rehacer = true;
    }
    storage::OpenOptions o;
    o.mode = storage::OpenMode::Exclusive;
    if (rehacer) {
        // Dropping loses the old rows, which is acceptable because escribirLineas empties the
        // table before each write anyway. Locked here means another user holds the table, so it
        // gets the same message as a busy screen.
        if (ruta)
            if (storage::Status st = storage::dropTable(*ruta); !st.isOk()) {
                if (st.code() == storage::Code::Locked) {
                    m_dialogs.stop(t::kFormaEnUso);
                    return st;
                }
                return fallo(kLineasClase, st);
            }
        auto creada =
            storage::Table::create(carpeta / (std::string(kLineasClase) + ".DBF"), layout);
        if (!creada) return fallo(kLineasClase, creada.status());
        // Only the path is kept: creada ends with this block, so its handle is gone before the
        // exclusive open below.
        ruta = (*creada)->path();
    }
    auto abierta = storage::Table::open(*ruta, o);
    if (!abierta) {
        if (abierta.status().code() == storage::Code::Locked) {
            m_dialogs.stop(t::kFormaEnUso);
            return abierta.status();
        }
        return fallo(kLineasClase, abierta.status());
    }
    m_lineas = std::move(abierta.value());
    return {};
}

// Replaces the whole content, so the table holds just the latest application, and an empty vector
// leaves it empty. A failed append stops the loop with the earlier rows already written. The table
// must still be reserved, since m_lineas is dereferenced unchecked.
storage::Status ClasePagos::escribirLineas(const std::vector<LineaPago>& lineas) {
    auto fallo = [&](const storage::Status& st) {
        m_dialogs.stop(mensaje(kLineasClase, st));
        return st;
    };
    storage::Table& tb = *m_lineas;
    if (storage::Status st = tb.zap(); !st.isOk()) return fallo(st);
    for (const LineaPago& l : lineas) {
        auto a = tb.append(registroDe(l, tb));
        if (!a) return fallo(a.status());
    }
    return {};
}

// The kFecFc setting is saved and put back around the change, whether or not it succeeds, so the
// new payment date does not leak into it. If the setting was absent, it ends up holding an empty
// Value.
bool ClasePagos::cambiarFecha(const expr::Date& fecha) {
    const Value cargo = m_session.get(cfg::kFecFc) ? *m_session.get(cfg::kFecFc) : Value();
    const bool ok = m_pagos->cambiarFecha(fecha);
    m_session.set(cfg::kFecFc, cargo);
    return ok;
}

bool ClasePagos::cargar(std::string_view matricula) {
    return m_pagos->cargar(matricula);
}

// A row without a due date has nothing to value, so it never reaches Pagos::moverA. The range test
// must precede the index; out-of-range rows are passed on to Pagos.
void ClasePagos::moverA(int fila) {
    const auto& deudas = m_pagos->deudas();
    if (fila >= 0 && fila < static_cast<int>(deudas.size()) &&
        deudas[static_cast<size_t>(fila)].vence.isEmpty()) {
        // The payments screen's row change shows the message and empties
        // the concept tables; the class's text is its own.
        m_pagos->cambiarValoracion([](Valoracion& v, std::vector<FilaDeuda>&) {
            v.filasConceptos.clear();
            v.sumas.clear();
        });
        m_dialogs.info(t::kSinDeuda);
        return;
    }
    m_pagos->moverA(fila);
}

// Adds up only the marked rows: with 100 marked, 50 unmarked and 30 marked the result is 130.
expr::Decimal ClasePagos::totalDeuda() const {
    Decimal total;
    for (const FilaDeuda& d : m_pagos->deudas())
        if (d.marcar) total += d.neto;
    return total;
}

// Empty when there is no valuation, no valid current row, or no breakdown for that row.
std::vector<FilaPlantilla> ClasePagos::plantillaActual() const {
    const Valoracion* v = m_pagos->valoracion();
    const int i = m_pagos->filaActual();
    if (!v || i < 0 || i >= static_cast<int>(m_pagos->deudas().size())) return {};
    const Desglose* d = v->desglose(m_pagos->deudas()[static_cast<size_t>(i)]);
    return d ? plantillaClase(*d) : std::vector<FilaPlantilla>{};
}

// Pagos builds the dialog and may refuse it; here only the captions and the proposal are adjusted.
// Descuento keeps what Pagos supplied.
std::optional<DialogoMedio> ClasePagos::abrirMedio(Medio medio) {
    auto d = m_pagos->abrirMedio(medio);
    if (!d) return d;
    switch (medio) {
        case Medio::Efectivo:
            d->cajas = {"Entidad", "Monto"};
            break;
        case Medio::Tarjeta:
            d->cajas = {"Entidad", "Número", "Monto"};
            d->conPropuesta = false;
            break;
        case Medio::Cheque:
            d->cajas = {"Cuenta", "Entidad", "Número de Cheque", "Monto"};
            d->conPropuesta = false;
            break;
        case Medio::Deposito: {
            d->cajas = {"Entidad", "Número del depósito ", "Monto"};
            // The proposal starts at zero and takes the amount of a "DP" row already entered; with
            // several, the last one wins.
            d->propuesta = Decimal{};
            for (const FilaMedio& f : m_pagos->filasMedios())
                if (f.tipo == "DP") d->propuesta = f.monto;
            break;
        }
        case Medio::Descuento:
            break;
    }
    return d;
}

// In payment mode it stops only if nothing was received and the marked debt is zero, so 50
// received with no row marked goes through. Outside that mode a nonzero marked total is required.
void ClasePagos::aceptar() {
    const bool sinDeuda = totalDeuda().isZero();
    if (m_pagos->modoPago()) {
        if (m_pagos->ttalrecibido().isZero() && sinDeuda) {
            m_dialogs.stop(t::kSinTotalRecibido);
            return;
        }
    } else if (sinDeuda) {
        m_dialogs.stop(t::kSinAnio);
        return;
    }
    m_pagos->aceptar();
}

// The positions are a contract with the print function in imprimir. Without a matricula, table or
// matching row all seven texts stay empty, and a missing column blanks only its own position.
std::array<std::string, 7> ClasePagos::datos() const {
    std::array<std::string, 7> out;
    const std::string mat = m_pagos->matricula();
    if (mat.empty()) return out;
    auto icmae = detail::Tabla::abrir(m_session.dataFolder(), "ICMAE", true);
    if (!icmae) return out;
    auto filas = icmae->filasDe("matricula", "MATRICULA", mat);
    if (!filas || filas->empty()) return out;
    const storage::Record& r = filas->front();
    const char* campos[] = {"matricula",  "nombre_est", "apellidos", "nombres",
                            "numero_ide", "direccion",  "telefono1"};
    for (size_t i = 0; i < out.size(); ++i) {
        const int c = icmae->campo(campos[i]);
        if (c < 0) continue;
        const Value& v = r[static_cast<size_t>(c)];
        // Numeric columns are written without decimals.
        out[i] = v.isNumber() ? v.number().toString(0) : icmae->texto(r, campos[i]);
    }
    return out;
}

void ClasePagos::imprimir(core::Context& ctx) {
    if (!m_pagos->valoracion()) return;
    // Set before printing starts, so the session already carries the payment date while the
    // receipt is produced.
    m_session.set("xemision", m_pagos->fechaPago());
    const std::array<std::string, 7> d = datos();
    ImpresionPagos impresion(ctx, *m_pagos);
    impresion.imprimirRecibo([d](expr::FunctionTable& f) {
        f.add(
            "datos", 1, 1,
            [d](std::span<const Value> a) -> expr::Expected<Value> {
                // The index counts from 1, so 1 gives the matricula and 7 the telephone. A
                // non-numeric argument becomes 0 and ends in the error. The texts are a copy taken
                // before printing.
                const int64_t i = a[0].isNumber() ? a[0].number().toInt64() : 0;
                if (i < 1 || i > 7) return expr::Error{0, "datos tiene siete columnas"};
                return Value(d[static_cast<size_t>(i - 1)]);
            },
            expr::Type::Text);
    });
}

}  // namespace payments
