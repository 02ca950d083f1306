/*
 * Runs a grid of opening balances from typing to posting. Its rows live in m_filas and are
 * mirrored one by one in the scratch table TEMPOTABLA, with m_recnos tying each grid row to its
 * record. After abrir has taken the screen lock and bound the lookups, dejarCelda, entrarCelda and
 * receive change the rows, and a write to the mirror follows each change. guardar reads m_filas,
 * not the mirror: it checks that the rows are complete, takes the folder lock, and lets
 * guardarEnTransaccion write ICTRASAL, ICTRAKEL, ICLIQBAS and ICCONSEC as one transaction that is
 * committed whole or rolled back.
 */
#include "processes/captura_saldos.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <numeric>

#include "billing/movements.h"
#include "billing/numbering.h"
#include "core/engine_messages.h"
#include "core/lookups/concept_lookup.h"
#include "core/settings.h"
#include "core/text.h"
#include "hora.h"
#include "processes/mensajes_migracion.h"
#include "storage/folder.h"

namespace processes {

namespace fs = std::filesystem;
using expr::Decimal;
using expr::Value;
namespace text = core::text;
namespace var = core::settings;

namespace {

// The order is a contract: encabezado and campo index these two arrays by column constant with no
// range check, and escribirTemporal fills its record by the positions of kCampos. A column added
// or moved must change in all of them together.
constexpr std::string_view kEncabezados[] = {
    msg::kColAnio,   msg::kColMatricula, msg::kColIngresos, msg::kColConcepto,
    msg::kColNumero, msg::kColMonto,     msg::kColFecha};

const storage::FieldDef kCampos[] = {{"PRDOPAGO", 'N', 4, 0},  {"MATRICULA", 'C', 5, 0},
                                     {"INGRESOS", 'N', 20, 2}, {"CODCON", 'C', 5, 0},
                                     {"NUMERO", 'C', 8, 0},    {"MONTO", 'N', 17, 2},
                                     {"FECHASAL", 'D', 8, 0}};

// The cast to unsigned char is needed because isdigit is undefined for negative char values, which
// accented letters can produce.
bool cuatroDigitos(std::string_view s) {
    return s.size() == 4 && std::all_of(s.begin(), s.end(), [](char c) {
               return std::isdigit(static_cast<unsigned char>(c));
           });
}

// Lets a code compare equal whether its table stores it as text or as a number: a year held as the
// number 2023 and one held as "2023 " both give "2023". Values that are neither text nor number
// give an empty string.
std::string textoDe(const Value& v) {
    if (v.isText()) return text::trimmed(v.text());
    if (v.isNumber()) return v.number().toString(0);
    return {};
}

// The number formed by the characters of a document number from the third on.
int64_t numeroDesdeTercero(std::string_view numero) {
    // "IC000123" gives 123. Reading ends at the first character that is not a digit, so "IC12A4"
    // gives 12, and a text of two characters or fewer gives 0. The cut above 9999999 keeps a long
    // run of digits from overflowing.
    const std::string t = text::trimmed(numero);
    if (t.size() <= 2) return 0;
    int64_t n = 0;
    for (char c : t.substr(2)) {
        if (!std::isdigit(static_cast<unsigned char>(c))) break;
        n = n * 10 + (c - '0');
        if (n > 9999999) break;
    }
    return n;
}

// Inverse of numeroDesdeTercero: 42 gives "IC000042", and a negative number counts as 0. Above
// 999999 the text would grow past the eight characters of NUMERO, so callers check that limit
// before they count up.
std::string documento(int64_t n) {
    std::string digitos = std::to_string(n < 0 ? 0 : n);
    if (digitos.size() < 6) digitos.insert(0, 6 - digitos.size(), '0');
    return "IC" + digitos;
}

}  // namespace

// A grid row ready to be stored: its activity and tariff and its sheet row.
struct CapturaSaldos::Trabajo {
    int fila = 0;  // in the grid
    // Points into m_filas, so the grid must not gain or lose rows while a list of these is in use.
    const FilaCaptura* f = nullptr;
    std::string actividad;  // activity code
    Decimal tarifa;
    std::string caption;  // the sheet row's caption
    billing::CuentasConcepto cuentas;
};

CapturaSaldos::CapturaSaldos(core::Context& ctx, core::lookups::Targets& targets, CapturaView* view)
    : m_ctx(ctx), m_targets(targets), m_view(view), m_carpeta(ctx.session.dataFolder()) {
    // The slot follows m_actual at the moment of the call, not the row that was current when the
    // lookup opened. A chosen concept goes through dejarCelda, so it meets the same check as a
    // typed one.
    m_celdaConcepto = std::make_unique<core::lookups::FunctionSlot>(
        [this] {
            return Value(m_actual >= 0 && m_actual < filas() ? fila(m_actual).codcon
                                                             : std::string());
        },
        [this](const Value& v) {
            if (m_actual < 0 || m_actual >= filas()) return;
            (void)dejarCelda(m_actual, kConcepto, v.isText() ? v.text() : std::string());
            mostrar();
        });
}

CapturaSaldos::~CapturaSaldos() {
    // Unbinds only what abrir bound; a screen whose abrir failed must leave the receivers of the
    // shared targets as they are.
    if (m_ligado) {
        m_targets.bindReceiver(core::lookups::f4de::kCaptusaldo, nullptr);
        m_targets.bindConceptReceiver(kFrmcaptusaldo, nullptr);
    }
}

std::string_view CapturaSaldos::encabezado(int columna) {
    return kEncabezados[columna];
}

storage::FieldDef CapturaSaldos::campo(int columna) {
    return kCampos[columna];
}

bool CapturaSaldos::abrir() {
    // The lock comes before the scratch table is touched, because TEMPOTABLA has one fixed name in
    // the data folder and is dropped below; without the lock a second workstation would drop the
    // rows of the first.
    auto lock = core::ScreenLock::acquire(m_carpeta, kFrmcaptusaldo);
    if (!lock) {
        m_ctx.dialogs.stop(lock.status().code() == storage::Code::Locked
                               ? std::string(msg::kCapturaEnUso)
                               : core::tableError(kTempotabla, lock.status()));
        return false;
    }
    m_lock = std::move(lock.value());
    // Common exit for failures after the lock is taken. It releases the table and then the lock,
    // so a later abrir can try again.
    auto fallo = [&](std::string_view tabla, const storage::Status& st) {
        m_ctx.dialogs.stop(core::tableError(tabla, st));
        m_temporal.reset();
        m_lock.reset();
        return false;
    };
    // The grid starts with no row: TEMPOTABLA is made afresh.
    if (auto p = storage::findFile(m_carpeta, kTempotabla))
        if (auto st = storage::dropTable(*p); !st) return fallo(kTempotabla, st);
    auto creada = storage::Table::create(m_carpeta / (std::string(kTempotabla) + ".DBF"),
                                         storage::Layout(std::begin(kCampos), std::end(kCampos)));
    if (!creada) return fallo(kTempotabla, creada.status());
    const fs::path ruta = (*creada)->path();
    // The handle from the creation has to be released before the same file is opened again in
    // exclusive mode.
    creada.value().reset();
    storage::OpenOptions o;
    o.mode = storage::OpenMode::Exclusive;
    auto t = storage::Table::open(ruta, o);
    if (!t) return fallo(kTempotabla, t.status());
    m_temporal = std::move(t.value());
    m_ctx.session.set(var::kNomformulario, std::string(kFrmcaptusaldo));
    m_ctx.session.set(var::kF4concepto, false);
    m_ctx.session.set(var::kLoquelleva, std::string());
    m_targets.bindReceiver(core::lookups::f4de::kCaptusaldo, this);
    m_targets.bindConceptReceiver(kFrmcaptusaldo, this);
    m_ligado = true;
    m_filas.clear();
    m_recnos.clear();
    m_actual = -1;
    m_moverHabilitado = true;
    m_guardarHabilitado = true;
    return true;
}

void CapturaSaldos::mostrar() {
    if (m_view) m_view->refresh();
}

void CapturaSaldos::setActual(int f) {
    if (f >= 0 && f < filas()) m_actual = f;
}

// An amount never typed shows as blank, while a typed zero shows as a number; the optional fields
// of the row keep the two apart.
std::string CapturaSaldos::texto(int f, int columna) const {
    if (f < 0 || f >= filas()) return {};
    const FilaCaptura& r = fila(f);
    switch (columna) {
        case kAnio:
            return r.prdopago;
        case kMatricula:
            return r.matricula;
        case kIngresos:
            return r.ingresos ? r.ingresos->toString(2) : std::string();
        case kConcepto:
            return r.codcon;
        case kNumero:
            return r.numero;
        case kMonto:
            return r.monto ? r.monto->toString(2) : std::string();
        case kFecha:
            return r.fechasal.isEmpty() ? std::string() : r.fechasal.dmy();
        default:
            return {};
    }
}

// Expects the code already in upper case, as the set is filled that way. A hit costs no file
// access; a miss reloads the whole set from ICMAE. When the table cannot be opened or lacks the
// field the answer is false, so the user sees the code refused as not registered.
bool CapturaSaldos::registrada(const std::string& matricula) {
    if (m_matriculas.count(matricula)) return true;
    // Read again: another workstation may have registered it meanwhile.
    m_matriculas.clear();
    auto f = storage::DataFolder::open(m_carpeta);
    if (!f) return false;
    auto t = (*f)->openTable("ICMAE", {storage::OpenMode::ReadOnly, 0});
    if (!t) return false;
    const int i = (*t)->fieldIndex("matricula");
    if (i < 0) return false;
    storage::Cursor c = (*t)->scan();
    while (c.valid()) {
        m_matriculas.insert(text::upper(textoDe(c.get(i))));
        (void)c.next();
    }
    return m_matriculas.count(matricula) > 0;
}

// Checks one cell and stores it. A refusal shows its message, leaves the row unchanged and hands
// back the typed text with false; an accepted cell returns the text as stored, for example a code
// in upper case. Empty text is accepted in every column and clears the value, since completeness
// is checked only by revisarFila at save time.
CapturaSaldos::Salida CapturaSaldos::dejarCelda(int f, int columna, std::string_view tecleado) {
    if (f < 0 || f >= filas()) return {true, std::string(tecleado)};
    FilaCaptura& r = m_filas[static_cast<size_t>(f)];
    const std::string t = text::trimmed(tecleado);
    const std::string up = text::upper(t);
    auto rechazo = [&](std::string mensaje) {
        m_ctx.dialogs.stop(mensaje);
        return Salida{false, std::string(tecleado)};
    };
    // Returns nullopt when the value was stored or cleared, and a refusal otherwise, so callers
    // return early only when it holds something. sinCero separates the two amounts: "0" is
    // accepted for the income column and refused for the balance.
    auto numero = [&](std::optional<Decimal>& destino, bool sinCero) -> std::optional<Salida> {
        if (t.empty()) {
            destino.reset();
            return std::nullopt;
        }
        auto n = Decimal::parse(t);
        if (!n) return rechazo(std::string(tecleado) + " no es un número válido");
        if (sinCero && n->isZero()) return rechazo(std::string(msg::kMontoCero));
        destino = *n;
        return std::nullopt;
    };
    switch (columna) {
        case kAnio:
            if (!t.empty() && !cuatroDigitos(t)) return rechazo(std::string(msg::kAnioInvalido));
            r.prdopago = t;
            break;
        case kMatricula:
            if (!up.empty() && !registrada(up))
                return rechazo(std::string(msg::kMatriculaNoRegistrada) + up);
            r.matricula = up;
            break;
        case kIngresos:
            if (auto s = numero(r.ingresos, false)) return *s;
            break;
        case kConcepto:
            // The concept list is read again only when the code is not among those already loaded,
            // which also picks up concepts added since. If the reading fails the old set stays,
            // and the code is refused.
            if (!up.empty() && !m_conceptos.count(up)) {
                auto lista = core::lookups::readConcepts(m_carpeta);
                if (lista) {
                    m_conceptos.clear();
                    for (const auto& c : *lista) m_conceptos.insert(text::upperTrimmed(c.codcon));
                }
                if (!m_conceptos.count(up))
                    return rechazo(std::string(msg::kConceptoNoExiste) + up);
            }
            r.codcon = up;
            break;
        case kNumero:
            if (!up.empty() && !billing::esNumeroDocumento(up))
                return rechazo(std::string(msg::kNumeroInvalido));
            r.numero = up;
            break;
        case kMonto:
            if (auto s = numero(r.monto, true)) return *s;
            break;
        case kFecha:
            // The text is expected in DTOS form, such as 20240315 for 15 March 2024, whereas texto
            // returns the date through dmy. The caller therefore cannot pass the displayed text
            // straight back.
            if (t.empty()) {
                r.fechasal = {};
            } else if (auto d = expr::Date::fromDtos(t); d && !d->isEmpty()) {
                r.fechasal = *d;
            } else {
                return rechazo(std::string(msg::kFechaInvalida));
            }
            break;
        default:
            break;
    }
    // A failed write to the mirror is reported but does not refuse the cell: the value already
    // stands in m_filas, which is what guardar stores.
    if (auto st = escribirTemporal(f); !st) m_ctx.dialogs.stop(core::tableError(kTempotabla, st));
    return {true, texto(f, columna)};
}

// Proposes a number each time the number cell is entered, replacing what the row had. With
// IC000005 and IC000007 in the grid the row gets IC000008, and entering the same cell again gives
// IC000009. A grid without valid numbers starts at IC000001.
void CapturaSaldos::entrarCelda(int f, int columna) {
    if (columna != kNumero || f < 0 || f >= filas()) return;
    // The next number after the highest of the grid, the row's own included.
    int64_t mayor = 0;
    bool alguno = false;
    for (const FilaCaptura& r : m_filas)
        if (billing::esNumeroDocumento(r.numero)) {
            mayor = std::max(mayor, numeroDesdeTercero(r.numero));
            alguno = true;
        }
    // Six digits are used up at 999999, so the row keeps its number as it is.
    if (alguno && mayor >= 999999) return;
    m_filas[static_cast<size_t>(f)].numero = documento(alguno ? mayor + 1 : 1);
    if (auto st = escribirTemporal(f); !st) m_ctx.dialogs.stop(core::tableError(kTempotabla, st));
    mostrar();
}

CapturaSaldos::Lookup CapturaSaldos::lookupDeEnter(int f, int columna,
                                                   std::string_view tecleado) const {
    // A cell with text in it never opens a lookup; only an empty one in the establishment or
    // concept column does.
    if (f < 0 || f >= filas() || !text::trim(tecleado).empty()) return Lookup::Ninguno;
    if (columna == kMatricula) return Lookup::Establecimiento;
    if (columna == kConcepto) return Lookup::Concepto;
    return Lookup::Ninguno;
}

// Must run before the lookup opens. The session values written here carry the same names under
// which abrir bound this object, and that is how the choice finds its way back to receive or to
// the concept slot.
void CapturaSaldos::prepararLookup(Lookup l) {
    if (l == Lookup::Establecimiento) {
        m_ctx.session.set(var::kF4de, std::string(core::lookups::f4de::kCaptusaldo));
    } else if (l == Lookup::Concepto) {
        m_ctx.session.set(var::kF4concepto, true);
        m_ctx.session.set(var::kNomformulario, std::string(kFrmcaptusaldo));
        m_ctx.session.set(var::kLoquelleva, std::string(kCeldaConcepto));
    }
}

// The choice bypasses dejarCelda, so the code is put into the known set here; leaving the cell
// afterwards then passes the check without reading ICMAE again.
void CapturaSaldos::receive(const core::lookups::Establecimiento& e) {
    if (m_actual < 0 || m_actual >= filas()) return;
    m_filas[static_cast<size_t>(m_actual)].matricula = text::upperTrimmed(e.matricula);
    m_matriculas.insert(text::upperTrimmed(e.matricula));
    if (auto st = escribirTemporal(m_actual); !st)
        m_ctx.dialogs.stop(core::tableError(kTempotabla, st));
    mostrar();
}

core::lookups::Slot* CapturaSaldos::conceptBox(int) {
    return m_celdaConcepto.get();
}

// Rewrites the whole record from the grid row, so fields without a value return to what blank()
// gives. The stoi cannot fail, because dejarCelda lets only an empty year or four digits into the
// row. Without a scratch table this does nothing and reports success.
storage::Status CapturaSaldos::escribirTemporal(int f) {
    if (!m_temporal) return {};
    const FilaCaptura& r = fila(f);
    storage::Record rec = m_temporal->blank();
    if (!r.prdopago.empty()) rec[0] = Value(std::stoi(r.prdopago));
    rec[1] = Value(r.matricula);
    if (r.ingresos) rec[2] = Value(*r.ingresos);
    rec[3] = Value(r.codcon);
    rec[4] = Value(r.numero);
    if (r.monto) rec[5] = Value(*r.monto);
    rec[6] = Value(r.fechasal);
    return m_temporal->update(m_recnos[static_cast<size_t>(f)], rec);
}

// The scratch record is appended before the grid row, so a failure leaves m_filas and m_recnos
// with equal lengths. Moving between rows stays disabled from here until guardar is called.
void CapturaSaldos::nuevo() {
    uint32_t recno = 0;
    if (m_temporal) {
        auto a = m_temporal->append(m_temporal->blank());
        if (!a) {
            m_ctx.dialogs.stop(core::tableError(kTempotabla, a.status()));
            return;
        }
        recno = *a;
    }
    m_filas.emplace_back();
    m_recnos.push_back(recno);
    m_actual = filas() - 1;
    m_moverHabilitado = false;
    m_guardarHabilitado = true;
    mostrar();
    if (m_view) m_view->focusCell(m_actual, kAnio);
}

void CapturaSaldos::eliminar() {
    if (m_actual < 0 || m_actual >= filas()) return;
    // The row leaves the grid only: nothing stored is touched.
    if (m_temporal) {
        if (auto st = m_temporal->setDeleted(m_recnos[static_cast<size_t>(m_actual)], true); !st) {
            m_ctx.dialogs.stop(core::tableError(kTempotabla, st));
            return;
        }
    }
    // Both vectors lose the same index; otherwise later writes would land on the record of another
    // row.
    m_filas.erase(m_filas.begin() + m_actual);
    m_recnos.erase(m_recnos.begin() + m_actual);
    // The row above becomes current: deleting index 2 leaves 1. Deleting index 0 keeps 0 while
    // rows remain, and an empty grid gives -1.
    m_actual = m_filas.empty() ? -1 : std::max(m_actual - 1, 0);
    mostrar();
    if (m_view && m_actual >= 0) m_view->focusCell(m_actual, kAnio);
}

void CapturaSaldos::primero() {
    if (!m_filas.empty()) m_actual = 0;
    mostrar();
}

void CapturaSaldos::anterior() {
    if (m_actual > 0) --m_actual;
    mostrar();
}

void CapturaSaldos::siguiente() {
    if (m_actual + 1 < filas()) ++m_actual;
    mostrar();
}

void CapturaSaldos::ultimo() {
    if (!m_filas.empty()) m_actual = filas() - 1;
    mostrar();
}

// Stops at the first missing value, makes that row current and puts the focus on the cell. The
// income column is not required; saving takes an absent income as zero. Messages count rows from
// 1, the code from 0.
bool CapturaSaldos::revisarFila(int f) {
    const FilaCaptura& r = fila(f);
    auto falta = [&](int columna) {
        m_ctx.dialogs.stop(std::string(msg::kFalta) + std::string(encabezado(columna)) +
                           std::string(msg::kFila) + std::to_string(f + 1) + ".");
        m_actual = f;
        mostrar();
        if (m_view) m_view->focusCell(f, columna);
        return false;
    };
    if (r.prdopago.empty()) return falta(kAnio);
    if (r.matricula.empty()) return falta(kMatricula);
    if (r.codcon.empty()) return falta(kConcepto);
    if (r.numero.empty()) return falta(kNumero);
    if (!r.monto) return falta(kMonto);
    if (r.fechasal.isEmpty()) return falta(kFecha);
    return true;
}

bool CapturaSaldos::guardar() {
    m_moverHabilitado = true;
    if (m_filas.empty()) {
        m_ctx.dialogs.message(core::Icon::Information, msg::kNoSePudoGuardar, msg::kTituloError);
        mostrar();
        return false;
    }
    for (int f = 0; f < filas(); ++f)
        if (!revisarFila(f)) return false;
    m_guardarHabilitado = false;
    auto folder = storage::DataFolder::open(m_carpeta);
    // linea holds the number of the step being run and is shown in the error box:
    // guardarEnTransaccion sets 2 to 6, the commit is 7, and 0 means the folder did not open.
    storage::Status st;
    int linea = 0;
    bool abandonado = false;
    if (!folder) {
        st = folder.status();
    } else {
        // One workstation at a time draws the notes and writes the rows
        // that carry them.
        auto lock = (*folder)->lock(3000);
        if (!lock) {
            m_ctx.dialogs.stop(billing::kMensajeCarpetaOcupada);
            m_guardarHabilitado = true;
            mostrar();
            return false;
        }
        // The transaction is declared after the lock in the same block, so it ends first, and the
        // commit or rollback happens while the folder is still held.
        auto tx = (*folder)->begin();
        if (!tx) {
            st = tx.status();
        } else {
            // There are three outcomes: a good status is committed, a bad one is rolled back and
            // reported below, and a good one with abandonado set is rolled back without a second
            // message, because the reason has already been shown.
            st = guardarEnTransaccion(**folder, linea, abandonado);
            if (st && !abandonado) {
                linea = 7;
                st = tx->commit();
            } else {
                tx->rollback();
            }
        }
    }
    if (abandonado && st) {
        m_guardarHabilitado = true;
        mostrar();
        return false;
    }
    if (!st) {
        m_ctx.dialogs.message(
            core::Icon::Information,
            std::string(msg::kErrorNo) + std::to_string(static_cast<int>(st.code())) +
                std::string(msg::kLinea) + std::to_string(linea) + std::string(msg::kMensage) +
                core::spanishMessage(st) + "\n" + std::string(msg::kNoSePudoGuardar),
            msg::kTituloError);
        // Saving is enabled again so the user can correct the cause and retry; the rows are still
        // in the grid. After a success it stays disabled, which keeps the same rows from being
        // posted twice.
        m_guardarHabilitado = true;
        mostrar();
        return false;
    }
    m_ctx.dialogs.info(msg::kSaldosCargados);
    if (m_view) m_view->close();
    return true;
}

storage::Status CapturaSaldos::guardarEnTransaccion(storage::DataFolder& df, int& linea,
                                                    bool& abandonado) {
    auto abrir = [&](std::string_view nombre) { return df.openTable(nombre); };
    const std::string periodo = m_ctx.session.workingYear();
    // A working year that is not four digits counts as 0, which no dated note is expected to
    // match, so the base then depends on the series row alone.
    const int anioTrabajo = cuatroDigitos(periodo) ? std::stoi(periodo) : 0;
    // Ends the save for a reason the user can act on. It returns a good status on purpose, since
    // guardar would show a bad one as a technical error.
    auto abandonar = [&](std::string mensaje) {
        m_ctx.dialogs.stop(mensaje);
        abandonado = true;
        return storage::Status{};
    };

    // 2. The voucher base: the highest note issued in the working year, else
    // the year's series.
    linea = 2;
    auto trakel = abrir("ICTRAKEL");
    if (!trakel) return trakel.status();
    storage::Table& tk = **trakel;
    // Optional because 0 is a valid base. With notes IC000120 and IC000134 issued in the working
    // year the base is 134, and the first voucher of this save is IC000135.
    std::optional<int64_t> base;
    {
        const int iComp = tk.fieldIndex("comproba"), iTipo = tk.fieldIndex("tipo_comp"),
                  iEmi = tk.fieldIndex("emision");
        if (iComp < 0 || iTipo < 0 || iEmi < 0)
            return storage::Status::invalid("ICTRAKEL: faltan campos");
        storage::Cursor c = tk.scan();
        while (c.valid()) {
            const Value e = c.get(iEmi);
            if (textoDe(c.get(iTipo)) == billing::kComprobanteNota && e.isDate() &&
                !e.date().isEmpty() && e.date().year() == anioTrabajo) {
                const std::string comp = textoDe(c.get(iComp));
                if (billing::esNumeroDocumento(comp))
                    base = std::max(base.value_or(0), numeroDesdeTercero(comp));
            }
            (void)c.next();
        }
        STORAGE_TRY(c.status());
    }
    auto consec = abrir("ICCONSEC");
    if (!consec) return consec.status();
    storage::Table& cs = **consec;
    const int iPeriodo = cs.fieldIndex("periodo"), iNumnc = cs.fieldIndex("numnc");
    if (iPeriodo < 0 || iNumnc < 0) return storage::Status::invalid("ICCONSEC: faltan campos");
    std::optional<uint32_t> filaSerie;
    {
        storage::Cursor c = cs.scan();
        while (c.valid() && !filaSerie) {
            if (textoDe(c.get(iPeriodo)) == periodo) filaSerie = c.recno();
            (void)c.next();
        }
        STORAGE_TRY(c.status());
    }
    // The series is consulted only when no note of the year was found. A blank numnc reads as 0,
    // so numbering then starts at IC000001.
    if (!base && filaSerie) {
        auto r = cs.read(*filaSerie);
        if (!r) return r.status();
        base = numeroDesdeTercero(textoDe((*r)[static_cast<size_t>(iNumnc)]));
    }
    if (!base) return abandonar(std::string(msg::kSinConsecutivo));

    // 3. The establishments' activities with their tariffs, in stored order.
    linea = 3;
    // Limits the activities kept in memory to the establishments present in the grid.
    std::set<std::string> enGrilla;
    for (const FilaCaptura& r : m_filas) enGrilla.insert(r.matricula);
    std::map<std::string, std::vector<std::string>> actividades;
    {
        auto t = abrir("ICMATACT");
        if (!t) return t.status();
        const int iM = (*t)->fieldIndex("matricula"), iA = (*t)->fieldIndex("cod_activ");
        if (iM < 0 || iA < 0) return storage::Status::invalid("ICMATACT: faltan campos");
        storage::Cursor c = (*t)->scan();
        while (c.valid()) {
            const std::string m = text::upper(textoDe(c.get(iM)));
            if (enGrilla.count(m)) actividades[m].push_back(textoDe(c.get(iA)));
            (void)c.next();
        }
        STORAGE_TRY(c.status());
    }
    // By code: (year, tariff) of each catalogue row.
    std::map<std::string, std::vector<std::pair<std::string, Decimal>>> catalogo;
    {
        auto t = abrir("ICACTIV");
        if (!t) return t.status();
        const int iC = (*t)->fieldIndex("codigo"), iP = (*t)->fieldIndex("periodo"),
                  iT = (*t)->fieldIndex("porcentaje");
        if (iC < 0 || iP < 0 || iT < 0) return storage::Status::invalid("ICACTIV: faltan campos");
        storage::Cursor c = (*t)->scan();
        while (c.valid()) {
            const Value p = c.get(iT);
            catalogo[textoDe(c.get(iC))].emplace_back(textoDe(c.get(iP)),
                                                      p.isNumber() ? p.number() : Decimal{});
            (void)c.next();
        }
        STORAGE_TRY(c.status());
    }
    // The sheet copy: the first row of each concept.
    std::map<std::string, std::pair<std::string, billing::CuentasConcepto>> hoja;
    // The table may be absent. The map then stays empty and the first row is refused in step 4 for
    // lack of its concept, just as when codcon is missing from the table.
    if (df.exists("TmpIcmlqprv")) {
        auto t = df.openTable("TmpIcmlqprv", {storage::OpenMode::ReadOnly, 0});
        if (!t) return t.status();
        const int iC = (*t)->fieldIndex("codcon"), iA = (*t)->fieldIndex("actividad");
        if (iC >= 0) {
            storage::Cursor c = (*t)->scan();
            while (c.valid()) {
                const std::string con = text::upper(textoDe(c.get(iC)));
                if (!con.empty() && !hoja.count(con)) {
                    auto r = (*t)->read(c.recno());
                    if (!r) return r.status();
                    hoja[con] = {iA >= 0 ? textoDe((*r)[static_cast<size_t>(iA)]) : std::string(),
                                 billing::cuentasDeFila(*r, (*t)->fields())};
                }
                (void)c.next();
            }
            STORAGE_TRY(c.status());
        }
    }

    // 4. The working rows, by establishment and then number.
    linea = 4;
    std::vector<Trabajo> trabajo;
    for (int f = 0; f < filas(); ++f) {
        const FilaCaptura& r = fila(f);
        Trabajo w;
        w.fila = f;
        w.f = &r;
        // The establishment's first activity found in the catalogue; its
        // tariff of the balance's year, else of the latest year catalogued.
        bool conActividad = false;
        for (const std::string& cod : actividades[r.matricula]) {
            auto it = catalogo.find(cod);
            if (it == catalogo.end()) continue;
            // Suppose the catalogue holds 2019, 2021 and 2022. A balance of 2021 stops at its own
            // year; one of 2020 finds no match and ends with 2022, the latest. Years are compared
            // as text, which orders four-digit years correctly. The list is never empty, because a
            // code enters the map together with its first tariff.
            const auto* elegida = &it->second.front();
            for (const auto& c : it->second) {
                if (c.first == r.prdopago) {
                    elegida = &c;
                    break;
                }
                if (c.first > elegida->first) elegida = &c;
            }
            w.actividad = cod;
            w.tarifa = elegida->second;
            conActividad = true;
            break;
        }
        const std::string filaTexto = std::string("La fila ") + std::to_string(f + 1);
        // This refusal and the next one come before the first append, so an unusable row is found
        // while nothing has been written.
        if (!conActividad)
            return abandonar(filaTexto + " (matrícula " + r.matricula + ")" +
                             std::string(msg::kSinActividad));
        auto h = hoja.find(r.codcon);
        if (h == hoja.end())
            return abandonar(filaTexto + " (concepto " + r.codcon + ")" +
                             std::string(msg::kSinHoja));
        w.caption = h->second.first;
        w.cuentas = h->second.second;
        trabajo.push_back(std::move(w));
    }
    // Step 5 compares each row only with the one before it, so rows that share a voucher or a base
    // must be neighbours. The stable sort keeps the grid order among rows with the same
    // establishment and number.
    std::stable_sort(trabajo.begin(), trabajo.end(), [](const Trabajo& a, const Trabajo& b) {
        if (a.f->matricula != b.f->matricula) return a.f->matricula < b.f->matricula;
        return a.f->numero < b.f->numero;
    });

    // 5. The rows.
    linea = 5;
    auto trasal = abrir("ICTRASAL");
    if (!trasal) return trasal.status();
    auto liqbas = abrir("ICLIQBAS");
    if (!liqbas) return liqbas.status();
    // Read once, so all movements of one save carry the same time.
    const std::string hora = detail::horaActual();
    int64_t contador = *base;
    const Trabajo* previo = nullptr;
    for (const Trabajo& w : trabajo) {
        const FilaCaptura& r = *w.f;
        // revisarFila has already made sure of the year, the amount and the date, which is why the
        // year is converted and the amount dereferenced without a test.
        const int anio = std::stoi(r.prdopago);
        storage::Record s = (*trasal)->blank();
        // A field that the table does not have is skipped without an error.
        auto poner = [&](std::string_view nombre, Value v) {
            const int i = (*trasal)->fieldIndex(nombre);
            if (i >= 0) s[static_cast<size_t>(i)] = std::move(v);
        };
        poner("prdopago", anio);
        poner("matricula", r.matricula);
        poner("ingresos", r.ingresos.value_or(Decimal{}));
        poner("codcon", r.codcon);
        poner("numero", r.numero);
        poner("monto", *r.monto);
        poner("fechasal", r.fechasal);
        if (auto a = (*trasal)->append(s); !a) return a.status();

        // Consecutive rows with the same document number share one voucher. From base 134, rows
        // numbered IC000001, IC000001 and IC000002 get IC000135, IC000135 and IC000136.
        if (!previo || previo->f->numero != r.numero) {
            if (contador >= 999999)
                return abandonar(std::string(billing::kMensajeNumeracionAgotada));
            ++contador;
        }
        // The receivable account depends on the age of the balance: with working year 2024, a
        // balance of 2022 uses cxcvan, while those of 2023 and 2024 use cxcvac.
        billing::DatosCargo d;
        d.matricula = r.matricula;
        d.anio = anio;
        d.codcon = r.codcon;
        d.numero = r.numero;
        d.comproba = documento(contador);
        d.monto = *r.monto;
        d.detalle = w.caption;
        d.hora = hora;
        // Earlier years post on the earlier-year receivable account; the
        // budget codes stay empty.
        d.cuentas.cxcvac = anio < anioTrabajo - 1 ? w.cuentas.cxcvan : w.cuentas.cxcvac;
        d.cuentas.ingvac = w.cuentas.ingvac;
        if (auto a = billing::appendMovimiento(tk, billing::saldoInicial(d, r.fechasal)); !a)
            return a.status();

        // One base row is written each time the establishment or the year differs from the
        // previous row, and its income and amounts come from the first row of that run.
        if (!previo || previo->f->matricula != r.matricula || previo->f->prdopago != r.prdopago) {
            billing::BaseLiquidacion b;
            b.registro = "01";
            b.matricula = r.matricula;
            b.actividad = w.actividad;
            b.ingresosbr = r.ingresos.value_or(Decimal{});
            b.basegravab = b.ingresosbr;
            b.tarifa = w.tarifa;
            b.baseimpues = *r.monto;
            b.totalbase = *r.monto;
            b.periodo = r.prdopago;
            b.corrige = "N";
            b.emision = r.fechasal;
            if (auto a = (*liqbas)->append(billing::toRecord(b, **liqbas)); !a) return a.status();
        }
        previo = &w;
    }

    // 6. The series: the number after the last note used.
    linea = 6;
    // Without a series row for the working year this step is skipped and none is created. If there
    // is no next number, the save is abandoned and guardar rolls back the rows appended above.
    if (filaSerie) {
        auto r = cs.read(*filaSerie);
        if (!r) return r.status();
        auto siguiente = billing::siguienteNumero(documento(contador));
        if (!siguiente) return abandonar(std::string(billing::kMensajeNumeracionAgotada));
        (*r)[static_cast<size_t>(iNumnc)] = Value(*siguiente);
        STORAGE_TRY(cs.update(*filaSerie, *r));
    }
    return {};
}

}  // namespace processes
