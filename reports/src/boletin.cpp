/*
 * Values the establishments that owe money and turns the result into the debtors' bulletin tables.
 * BoletinDeudores::abrir takes the holds, puts the discount settings in the session and builds the
 * valuation motor. aceptar then runs two steps: valorarDeudores writes the debt rows to the
 * kDeudas table, and escribirBoletin reads that table back from the data folder and adds it up per
 * owner. The steps hand over nothing in memory, so the first must have finished and closed its
 * table before the second starts. cerrar gives back what abrir took, and the destructor calls it
 * too.
 */
#include "reports/boletin.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>

#include "catalog/once_only.h"
#include "core/engine_messages.h"
#include "core/settings.h"
#include "core/text.h"
#include "lectura.h"
#include "payments/mensajes.h"
#include "payments/temporales.h"

namespace fs = std::filesystem;

namespace reports {

namespace cfg = core::settings;
using expr::Date;
using expr::Decimal;
using expr::Value;

namespace {

constexpr std::string_view kRetencion = "DEUDORESMOROSOS";

// The concepts whose amounts deudasRoraz carries (the others stay 0).
const std::set<std::string, std::less<>> kConLlenado = {
    "RORAZ", "JUEGO", "PESAS", "RECOF", "AVYTA", "PATNO", "SUELO", "INSCR",
    "AVITA", "PATNE", "RECIB", "SANMI", "FORMU", "SAMIP", "EXTEM", "BOMBE"};

// The fixed fields of deudasRoraz, which a concept code cannot repeat.
const std::set<std::string, std::less<>> kFijos = {
    "VLRLIQ", "NUMERO", "EMISION", "VENCE",  "INTERES",  "DESCUEN", "NETO",     "DIAS",
    "ANO",    "CUENTA", "INIMPRE", "INCON2", "INIMPRE3", "INCON3",  "INIMPRE4", "INCON4"};

// N and C describe fields with no decimals, which is why amounts pass through entero before they
// are stored.
storage::FieldDef N(std::string nombre, int ancho) {
    return {std::move(nombre), 'N', ancho, 0};
}
storage::FieldDef C(std::string nombre, int ancho) {
    return {std::move(nombre), 'C', ancho, 0};
}

std::string mensajeTabla(std::string_view tabla, const storage::Status& st) {
    return "No se pudo procesar la tabla " + core::tableError(tabla, st);
}

// The table made anew in the data folder (an earlier copy is replaced).
storage::Result<std::unique_ptr<storage::Table>> tablaNueva(const fs::path& carpeta,
                                                            std::string_view nombre,
                                                            const storage::Layout& layout) {
    // The earlier copy has to go before the create, since the new layout can differ: deudasRoraz
    // gets its columns from the concept catalogue and the bulletin from the chosen option.
    if (auto viejo = storage::findFile(carpeta, nombre)) STORAGE_TRY(storage::dropTable(*viejo));
    return storage::Table::create(carpeta / (std::string(nombre) + ".DBF"), layout);
}

Value entero(const Decimal& d) {
    return Value(d.round(0));
}

// The rows of deudasRoraz of one valued establishment: each debt row with
// the concept row of its own tax year and due date, up to D's year.
class Coleccion {
public:
    // Looks up each field position once, so agregar need not search by name for every row. The
    // table and the code list are kept by reference and must outlive this object; m_col runs
    // parallel to codigos.
    Coleccion(storage::Table& t, const std::vector<std::string>& codigos, int anioTope)
        : m_t(t), m_codigos(codigos), m_anioTope(anioTope), m_blanco(t.blank()) {
        for (const char* c : {"vlrliq", "numero", "emision", "vence", "interes", "DESCUEN", "neto",
                              "dias", "ano", "cuenta"})
            m_i[c] = t.fieldIndex(c);
        for (const std::string& c : m_codigos) m_col.push_back(t.fieldIndex(c));
        // Numeric fields start at 0 in the template row, so columns that agregar never fills, such
        // as inimpre or a concept outside kConLlenado, are stored as 0. Text and date fields keep
        // the table's own blank.
        for (size_t i = 0; i < m_blanco.size(); ++i)
            if (t.fields()[i].type == 'N') m_blanco[i] = Value(Decimal{});
    }

    // Joins the valuation's concept rows to its debt rows by year and due date and appends one
    // record per matching pair. Returns the number of records appended, or the status of the first
    // append that fails; records appended before that stay in the table.
    storage::Result<int> agregar(const payments::Valoracion& v) {
        // The valuation's concept columns of the listed concepts.
        std::vector<int> deValoracion;
        // Column positions are asked of each valuation anew. A -1 marks a concept that is not
        // carried, and its field keeps the 0 of the template.
        for (const std::string& c : m_codigos)
            deValoracion.push_back(kConLlenado.count(c) ? v.columna(c) : -1);
        int n = 0;
        for (const payments::FilaConceptos& fc : v.filasConceptos) {
            // With a working date in 2024 a concept row of 2025 is skipped and one of 2024 is
            // kept. An empty working date gives a limit of 0, which leaves out every row with a
            // year above 0.
            if (fc.ano > m_anioTope) continue;
            for (const payments::FilaDeuda& d : v.deudas) {
                // Both year and due date must agree. If two debt rows share them, each gets its
                // own record with the same concept amounts, while concept rows without a matching
                // debt produce nothing.
                if (d.anio() != fc.ano || d.vence != fc.vence) continue;
                storage::Record r = m_blanco;
                poner(r, "vlrliq", entero(d.vlrliq));
                for (size_t k = 0; k < m_codigos.size(); ++k) {
                    const int col = deValoracion[k];
                    // Three things can leave the field at 0: the concept has no column in the
                    // valuation, the row holds fewer values than that column needs, or the table
                    // lacks the field.
                    if (col >= 0 && static_cast<size_t>(col) < fc.valores.size() && m_col[k] >= 0)
                        r[static_cast<size_t>(m_col[k])] =
                            entero(fc.valores[static_cast<size_t>(col)]);
                }
                poner(r, "numero", Value(d.numero));
                poner(r, "emision", Value(d.emision));
                poner(r, "vence", Value(fc.vence));
                poner(r, "interes", entero(d.interes));
                poner(r, "DESCUEN", entero(d.descuen));
                poner(r, "neto", entero(d.neto));
                poner(r, "dias", Value(d.dias));
                poner(r, "ano", Value(fc.ano));
                poner(r, "cuenta", Value(v.matricula));
                auto a = m_t.append(r);
                if (!a) return a.status();
                ++n;
            }
        }
        return n;
    }

private:
    // The name must be one of those the constructor registers, in the same letter case. The lookup
    // uses operator[], which would add an unknown name with index 0 and so point at the first
    // column.
    void poner(storage::Record& r, const char* campo, Value v) {
        const int i = m_i[campo];
        if (i >= 0) r[static_cast<size_t>(i)] = std::move(v);
    }

    storage::Table& m_t;
    const std::vector<std::string>& m_codigos;
    int m_anioTope;
    storage::Record m_blanco;
    std::map<std::string, int> m_i;
    std::vector<int> m_col;
};

// The owner fields of an establishment.
struct Dueno {
    std::string numide, digveri, tipo, nombres, apellidos;
};

// Identification numbers, check digits and types are numeric in ICMAE but text in the bulletin;
// this gives them without decimals, so a type stored as 1 becomes "1" and can be compared with
// tipoSalida.
std::string comoTexto(const Decimal& d) {
    return d.round(0).toString(0);
}

}  // namespace

// Answers true on the first call after m_avisado is cleared and false from then on, whatever the
// argument. The method is const, yet it changes that flag.
bool PoliticaBoletin::avisaFaltaDeTasas(int) const {
    const bool primera = !m_avisado;
    m_avisado = true;
    return primera;
}

// Splits at the first space after trimming: "MARIA DEL CARMEN" gives "MARIA" and "DEL CARMEN". A
// single word leaves the second part empty, and so does an empty name for both parts.
std::pair<std::string, std::string> partirNombre(std::string_view nombre) {
    const std::string t = core::text::trimmed(nombre);
    const size_t p = t.find(' ');
    if (p == std::string::npos) return {t, {}};
    return {t.substr(0, p), t.substr(p + 1)};
}

// Builds deudasRoraz from the catalogue, picks the establishments with a positive balance and
// values them one by one. A table error is shown through fallo and also returned; an error from
// the motor or from tablas->escribir is returned without a message from here. The new table is
// closed when the function returns, which lets escribirBoletin open it.
storage::Result<Corrida> valorarDeudores(const fs::path& carpeta, core::Session& s,
                                         core::Dialogs& dialogs, payments::MotorDeuda& motor,
                                         payments::TablasDeValoracion* tablas) {
    auto fallo = [&](std::string_view tabla, const storage::Status& st) {
        dialogs.stop(mensajeTabla(tabla, st));
        return st;
    };
    Corrida corrida;
    const Date D = s.workingDate();
    s.set(cfg::kFecCa, D);

    // A column per concept of the catalogue, in its order.
    std::vector<std::string> codigos;
    {
        int iC = -1;
        storage::Status st =
            detail::recorrer(carpeta, "ICCONCEP", {{"codcon", &iC}}, [&](const storage::Cursor& c) {
                const std::string codigo = core::text::upper(detail::texto(c, iC));
                // A code that is empty, equal to a fixed field or already listed would give the
                // layout an unnamed or repeated field. Codes are upper-cased first because kFijos
                // is in capitals, so that set must follow the fixed fields of the layout below.
                if (codigo.empty() || kFijos.count(codigo) ||
                    std::find(codigos.begin(), codigos.end(), codigo) != codigos.end())
                    return;
                codigos.push_back(codigo);
            });
        // A missing catalogue is accepted: the table then has just its fixed fields. The other
        // source tables are treated the same way, so without ICTRAKEL nothing is valued and the
        // result is an empty table.
        if (!st.isOk() && st.code() != storage::Code::NotFound) return fallo("ICCONCEP", st);
    }
    storage::Layout layout{N("vlrliq", 20)};
    for (const std::string& c : codigos) layout.push_back(N(c, 20));
    for (auto f :
         {C("numero", 8), storage::FieldDef{"emision", 'D', 8, 0},
          storage::FieldDef{"vence", 'D', 8, 0}, N("interes", 20), N("DESCUEN", 20), N("neto", 20),
          N("dias", 6), N("ano", 4), C("cuenta", 5), N("inimpre", 20), N("incon2", 20),
          N("inimpre3", 20), N("incon3", 20), N("inimpre4", 20), N("incon4", 20)})
        layout.push_back(std::move(f));
    auto deudas = tablaNueva(carpeta, boletin::kDeudas, layout);
    if (!deudas) return fallo(boletin::kDeudas, deudas.status());

    // The codes whose movements add up to more than 0.
    std::unordered_map<std::string, Decimal> saldos;
    {
        int iA = -1, iM = -1;
        storage::Status st = detail::recorrer(
            carpeta, "ICTRAKEL", {{"apu_dir", &iA}, {"monto", &iM}}, [&](const storage::Cursor& c) {
                std::string a = detail::texto(c, iA);
                if (a.empty()) return;
                // Charges and credits of one code cancel out here: 50000 and -50000 leave 0, and
                // the establishment is not valued; 50000 and -20000 leave 30000, and it is.
                saldos[std::move(a)] += detail::numero(c, iM);
            });
        if (!st.isOk() && st.code() != storage::Code::NotFound) return fallo("ICTRAKEL", st);
    }
    // The establishments among them, in matricula order.
    std::set<std::string> matriculas;
    {
        int iM = -1;
        storage::Status st =
            detail::recorrer(carpeta, "ICMAE", {{"matricula", &iM}}, [&](const storage::Cursor& c) {
                std::string m = detail::texto(c, iM);
                auto it = saldos.find(m);
                // A code found in ICTRAKEL but not in ICMAE never reaches the set, and a matricula
                // repeated in ICMAE enters it once, so no establishment is valued twice.
                if (it != saldos.end() && it->second.sign() > 0) matriculas.insert(std::move(m));
            });
        if (!st.isOk() && st.code() != storage::Code::NotFound) return fallo("ICMAE", st);
    }

    payments::Solicitud sol;
    sol.fechaPago = D;
    sol.modoPago = false;
    // The concept text is the same for all establishments, so it is read once, before the loop. If
    // it can't be read, auxConcep is left untouched and the valuation goes on.
    if (auto lista = catalog::leerConceptosUnaVez(carpeta))
        sol.auxConcep = catalog::textoDeConceptos(*lista);
    Coleccion coleccion(**deudas, codigos, D.isEmpty() ? 0 : D.year());
    std::optional<payments::Valoracion> ultima;
    for (const std::string& m : matriculas) {
        sol.matricula = m;
        auto v = motor.valorar(sol);
        if (!v) return v.status();
        ++corrida.valorados;
        auto n = coleccion.agregar(*v);
        if (!n) return fallo(boletin::kDeudas, n.status());
        corrida.filas += *n;
        // The move comes after agregar has used the valuation, since v must not be read once it
        // has been moved from.
        ultima = std::move(v.value());
    }
    // The scratch tables as the last establishment leaves them.
    if (tablas && ultima) STORAGE_TRY(tablas->escribir(*ultima));
    return corrida;
}

// Adds up deudasRoraz per owner and writes the bulletin. Options 1 and 2 fill kBoletin and one
// output table; any other option just leaves kBoletin empty in the layout that goes with it.
// Errors come back as a ready message for the caller to show.
storage::Status escribirBoletin(const fs::path& carpeta, int opcion) {
    auto fallo = [&](std::string_view tabla, const storage::Status& st) {
        return storage::Status::invalid(mensajeTabla(tabla, st));
    };
    // 4. The owners of the valued rows.
    std::map<std::string, Dueno> duenos;
    {
        int iM = -1, iN = -1, iD = -1, iT = -1, iNo = -1, iAp = -1;
        storage::Status st = detail::recorrer(
            carpeta, "ICMAE",
            {{"matricula", &iM},
             {"numero_ide", &iN},
             {"digveri", &iD},
             {"tipo_ident", &iT},
             {"nombres", &iNo},
             {"apellidos", &iAp}},
            [&](const storage::Cursor& c) {
                // try_emplace keeps the first ICMAE record of a matricula and ignores later ones.
                duenos.try_emplace(
                    detail::texto(c, iM),
                    Dueno{comoTexto(detail::numero(c, iN)), comoTexto(detail::numero(c, iD)),
                          comoTexto(detail::numero(c, iT)), detail::texto(c, iNo),
                          detail::texto(c, iAp)});
            });
        if (!st.isOk() && st.code() != storage::Code::NotFound) return fallo("ICMAE", st);
    }
    // 5 to 7. The highest invoice per identification number, the sum per
    // owner (number, check digit, type, names).
    using Clave = std::tuple<std::string, std::string, std::string, std::string, std::string>;
    // The invoice is kept per identification number alone, while sumas uses all five owner fields.
    // Two owner records with the same number but differently written names therefore become two
    // rows with separate sums and the same invoice.
    std::map<std::string, std::string> mayorFactura;
    std::map<Clave, Decimal> sumas;
    {
        int iC = -1, iN = -1, iNe = -1;
        storage::Status st = detail::recorrer(
            carpeta, boletin::kDeudas, {{"cuenta", &iC}, {"numero", &iN}, {"neto", &iNe}},
            [&](const storage::Cursor& c) {
                auto it = duenos.find(detail::texto(c, iC));
                // Debt rows whose account has no owner in ICMAE count in neither the sums nor the
                // invoice.
                if (it == duenos.end()) return;
                const Dueno& d = it->second;
                std::string& mayor = mayorFactura[d.numide];
                mayor = std::max(mayor, detail::texto(c, iN));
                sumas[{d.numide, d.digveri, d.tipo, d.nombres, d.apellidos}] +=
                    detail::numero(c, iNe);
            });
        if (!st.isOk() && st.code() != storage::Code::NotFound) return fallo(boletin::kDeudas, st);
    }

    // Even options use the layout with a check digit and one full name, odd ones the layout with
    // four name parts.
    const bool juridica = opcion == 2 || opcion == 4 || opcion == 6;
    storage::Layout layout =
        juridica
            ? storage::Layout{C("numide", 20), C("numverif", 1),    C("nomobl", 20),
                              C("codide", 1),  C("nombre_pj", 100), N("valobl", 15)}
            : storage::Layout{C("numide", 20), C("nomobl", 20), C("codide", 1),  C("prinom", 25),
                              C("segnom", 25), C("priape", 25), C("segape", 25), N("valobl", 15)};
    auto boletinT = tablaNueva(carpeta, boletin::kBoletin, layout);
    if (!boletinT) return fallo(boletin::kBoletin, boletinT.status());
    if (opcion != 1 && opcion != 2) return {};

    const std::string_view salida = opcion == 1 ? boletin::kNaturales : boletin::kJuridicas;
    auto salidaT = tablaNueva(carpeta, salida, layout);
    if (!salidaT) return fallo(salida, salidaT.status());
    const std::string tipoSalida = opcion == 1 ? "1" : "2";
    storage::Table& b = **boletinT;
    const storage::Record blanco = b.blank();
    // The index is not checked for -1, so every name passed must exist in the layout chosen above.
    // That is why the name fields are filled in separate branches for options 1 and 2.
    auto ix = [&](const char* campo) { return static_cast<size_t>(b.fieldIndex(campo)); };
    for (const auto& [k, suma] : sumas) {
        const auto& [numide, digveri, tipo, nombres, apellidos] = k;
        storage::Record r = blanco;
        r[ix("numide")] = Value(numide);
        r[ix("nomobl")] = Value(mayorFactura[numide]);
        r[ix("codide")] = Value(tipo);
        r[ix("valobl")] = entero(suma);
        if (opcion == 1) {
            auto [prinom, segnom] = partirNombre(nombres);
            auto [priape, segape] = partirNombre(apellidos);
            r[ix("prinom")] = Value(prinom);
            r[ix("segnom")] = Value(segnom);
            r[ix("priape")] = Value(priape);
            r[ix("segape")] = Value(segape);
        } else {
            r[ix("numverif")] = Value(digveri);
            r[ix("nombre_pj")] = Value(nombres);
        }
        auto a = b.append(r);
        if (!a) return fallo(boletin::kBoletin, a.status());
        // kBoletin receives every owner whatever the type; the output table receives only type "1"
        // for option 1 or type "2" for option 2.
        if (tipo != tipoSalida) continue;
        auto a2 = (*salidaT)->append(r);
        if (!a2) return fallo(salida, a2.status());
    }
    return {};
}

// ------------------------------------------------------------------ screen

BoletinDeudores::BoletinDeudores(core::Session& session, core::Dialogs& dialogs)
    : m_session(session), m_dialogs(dialogs), m_carpeta(session.dataFolder()) {}

BoletinDeudores::~BoletinDeudores() {
    cerrar();
}

void BoletinDeudores::elegirOpcion(int opcion) {
    // A number outside 1 to 6 is ignored and the earlier choice stays.
    if (opcion >= 1 && opcion <= 6) m_opcion = opcion;
}

// Takes the holds and prepares everything aceptar needs. Each failure after the first hold goes
// through cerrar, so a refused opening keeps nothing reserved. On success the option goes back to
// 1.
bool BoletinDeudores::abrir() {
    m_retencion = retener(m_carpeta, kRetencion, boletin::kCaption);
    if (!m_retencion) {
        m_dialogs.stop(m_retencion.error);
        return false;
    }
    auto fallo = [&](std::string_view tabla, const storage::Status& st) {
        m_dialogs.stop(mensajeTabla(tabla, st));
        cerrar();
        return false;
    };

    // The discount settings of the valuation.
    int autodesc = 0, anodscto = 0;
    Decimal porcenta;
    {
        int iA = -1, iP = -1, iD = -1;
        bool primera = true;
        storage::Status st = detail::recorrer(
            m_carpeta, "ICPARAME", {{"autodesc", &iA}, {"porcenta", &iP}, {"anodscto", &iD}},
            [&](const storage::Cursor& c) {
                // Only the first record of ICPARAME counts. If the table is missing or empty, the
                // zeros above remain and the branch without discount is taken.
                if (!primera) return;
                primera = false;
                autodesc = detail::entero(c, iA);
                porcenta = detail::numero(c, iP);
                anodscto = detail::entero(c, iD);
            });
        if (!st.isOk() && st.code() != storage::Code::NotFound) return fallo("ICPARAME", st);
    }
    if (autodesc == 1) {
        m_session.set(cfg::kAutodesc, 1);
        m_session.set(cfg::kPorcenta, porcenta);
        m_session.set(cfg::kAnoDescuento, anodscto);
    } else {
        // Any value other than 1 is stored as 2, with percentage and year cleared so that no
        // discount from an earlier use stays in the session.
        m_session.set(cfg::kAutodesc, 2);
        m_session.set(cfg::kPorcenta, Decimal{});
        m_session.set(cfg::kAnoDescuento, 0);
    }

    // ICRECIBO held: the payments screen cannot be open beside the bulletin.
    if (auto ruta = storage::findFile(m_carpeta, "ICRECIBO")) {
        storage::OpenOptions o;
        o.mode = storage::OpenMode::Exclusive;
        auto r = storage::Table::open(*ruta, o);
        if (!r) {
            // Locked means that someone else has the table open and gets its own message; other
            // errors are reported as table errors. When the open succeeds, m_recibo keeps the
            // exclusive hold until cerrar.
            if (r.status().code() != storage::Code::Locked) return fallo("ICRECIBO", r.status());
            m_dialogs.stop(boletin::kReciboEnUso);
            cerrar();
            return false;
        }
        m_recibo = std::move(r.value());
    }
    // TEMFORMPAGOIC made empty in the layout of ICFRMPGO.
    if (auto plantilla = storage::findFile(m_carpeta, "ICFRMPGO")) {
        auto l = storage::readLayout(*plantilla);
        if (!l) return fallo("ICFRMPGO", l.status());
        auto t = tablaNueva(m_carpeta, "TEMFORMPAGOIC", *l);
        if (!t) return fallo("TEMFORMPAGOIC", t.status());
    }
    auto tablas = payments::TablasDeValoracion::reservar(m_carpeta, m_dialogs);
    if (!tablas) {
        cerrar();
        return false;
    }
    m_tablas = std::move(tablas.value());
    m_politica = std::make_shared<PoliticaBoletin>();
    m_motor = std::make_unique<payments::MotorDeuda>(m_carpeta, m_session, m_dialogs, m_politica);
    m_opcion = 1;
    return true;
}

bool BoletinDeudores::aceptar() {
    // The motor exists only between a successful abrir and cerrar, so this stops a run on a screen
    // that is not open.
    if (!m_motor) return false;
    m_politica->nuevaCorrida();
    // The reload comes before the valuation because the same motor serves every run while the
    // screen is open.
    m_motor->recargar();
    auto corrida = valorarDeudores(m_carpeta, m_session, m_dialogs, *m_motor, m_tablas.get());
    if (!corrida) return false;
    storage::Status st = escribirBoletin(m_carpeta, m_opcion);
    if (!st.isOk()) {
        m_dialogs.stop(st.message());
        return false;
    }
    m_dialogs.info(boletin::kGenerado);
    return true;
}

// Can be called repeatedly: after the first call the pointers are empty, so the destructor finds
// nothing left to do. The motor goes first, before the scratch tables it was opened alongside.
void BoletinDeudores::cerrar() {
    m_motor.reset();
    if (m_tablas) {
        // The copy of the movements goes; the other scratch tables stay.
        m_tablas.reset();
        // The drop happens only if this object had reserved the scratch tables, and after its
        // reservation is released. A screen that failed to open earlier therefore leaves an
        // existing temptrakel alone.
        if (auto ruta = storage::findFile(m_carpeta, "temptrakel")) {
            storage::Status st = storage::dropTable(*ruta);
            if (!st.isOk()) m_dialogs.stop(mensajeTabla("temptrakel", st));
        }
    }
    m_recibo.reset();
    // The main hold is given up last, so it still covers the clean-up above.
    m_retencion = {};
}

}  // namespace reports
