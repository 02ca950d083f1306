/*
 * Values the debt of one establishment at a payment date. valorar loads the parameter tables once
 * and the establishment's own data on each call, then passes a single Valoracion through the
 * stages: deudaAbierta nets the payments and builds debt rows, concept rows and totals;
 * interesesYDescuentos walks the movements to add interest and discounts; otrosConceptos evaluates
 * the sheet for concepts charged at payment time. The stages share the state in Impl and must run
 * in that order. The policy object selects the variants, and flags in the result tell why a
 * valuation ended early.
 */
#include "payments/valoracion.h"

#include <algorithm>
#include <set>
#include <tuple>
#include <unordered_map>

#include "core/engine_messages.h"
#include "core/settings.h"
#include "lectura.h"
#include "payments/mensajes.h"

namespace payments {

namespace cfg = core::settings;
using detail::enLista;
using detail::lista;
using detail::Tabla;
using expr::Date;
using expr::Decimal;
using expr::Value;

namespace {

// The position in this list is the index k of Movimiento::cod, Movimiento::an and
// LineaDesglose::presupuesto, so reordering it moves budget codes between fields.
const char* const kCodigos[6] = {"prc", "prd", "prco", "prdo", "prdoc", "prcoc"};
// The twelve codes the earlier-year completion fills, by name.
const char* const kCompletados[12] = {"an_prc",   "an_prd",   "an_prdo",  "an_prco",
                                      "an_prdoc", "an_prcoc", "in_prc",   "in_prd",
                                      "in_prdo",  "in_prco",  "in_prdoc", "in_prcoc"};

// Text that is no number gives 0 instead of an error, so a blank period compares as year 0.
int aEntero(std::string_view s) {
    auto d = Decimal::parse(core::text::trimmed(s));
    return d ? static_cast<int>(d->toInt64()) : 0;
}

Decimal cien() {
    return Decimal::fromInt(100);
}

// The result is signed: a hasta ten days before desde gives -10, and callers test for a positive
// count. An empty date on either side gives 0.
int diasEntre(const Date& desde, const Date& hasta) {
    if (desde.isEmpty() || hasta.isEmpty()) return 0;
    return hasta.days() - desde.days();
}

// A row of the assessment sheet as the valuation reads it.
struct FilaHojaPago {
    std::string codcon, actividad;
    std::string cxcvac, intvac, intvan, descuento, cxcvan;
    std::map<std::string, std::string> codigos;  // an_*, in_*, cod_* by name
    // Returns a reference, so a missing name answers with a static empty string that outlives the
    // call.
    const std::string& codigo(const std::string& nombre) const {
        static const std::string vacio;
        auto it = codigos.find(nombre);
        return it == codigos.end() ? vacio : it->second;
    }
};

// The rates in force at one point of the walk. The percentages apply only to the concept codes in
// their own list.
struct Tasas {
    Decimal interes, descuento;
    std::vector<std::string> listaInteres, listaDescuento;
};

struct FilaTasaAnual {
    std::string periodo;
    Decimal porcentaje;
    std::string conceptos;
};

// fila counts from 1 in stored order and serves to name the row in an error message.
struct DescuentoEspecial {
    uint32_t fila = 0;
    std::string codigo, condicion;
    Decimal porcentaje;
};

// A key of debt rows: tax year, due date, emission date, and the invoice
// when the rows go by invoice (else empty).
using ClaveDeuda = std::tuple<int, int32_t, int32_t, std::string>;

}  // namespace

int FilaDeuda::anio() const {
    return aEntero(periodo);
}

// The key of the desgloses map: fila, then the year padded to four digits. Row 3 of 2021 gives
// ARRTRA32021, and row 3 with period 0 gives ARRTRA30000. fila must therefore be assigned before
// any breakdown is stored.
std::string Valoracion::nombreDesglose(const FilaDeuda& d) {
    std::string anio = d.periodo;
    while (anio.size() < 4) anio.insert(anio.begin(), '0');
    return "ARRTRA" + std::to_string(d.fila) + anio;
}

const Desglose* Valoracion::desglose(const FilaDeuda& d) const {
    auto it = desgloses.find(nombreDesglose(d));
    return it == desgloses.end() ? nullptr : &it->second;
}

// The index is valid for FilaConceptos::valores and SumaAnio::sumas, which are sized from
// conceptos. Breakdown lines have a different order and must not be reached with it. The
// comparison is exact, so the code must already be in upper case.
int Valoracion::columna(std::string_view codcon) const {
    for (size_t i = 0; i < conceptos.size(); ++i)
        if (conceptos[i].first == codcon) return static_cast<int>(i);
    return -1;
}

Decimal Valoracion::totalNeto() const {
    Decimal t;
    for (const auto& d : deudas) t += d.neto;
    return t;
}

int ultimoDia(int anio, int mes) {
    switch (mes) {
        case 1:
        case 3:
        case 5:
        case 7:
        case 8:
        case 10:
        case 12:
            return 31;
        case 2:
            return anio % 4 == 0 ? 29 : 28;
        default:
            return 30;
    }
}

// A year and month that form no date give an empty Date rather than an error.
Date fechaPlazo(int anio, int mes) {
    return Date::fromYmd(anio, mes, ultimoDia(anio, mes)).value_or(Date{});
}

// Lists the concept codes with their descriptions in stored order. Blank codes and OPERA are
// skipped, and RORAZ is added at the end.
storage::Result<std::vector<std::pair<std::string, std::string>>> losConceptos(
    const std::filesystem::path& dataFolder) {
    auto t = Tabla::abrir(dataFolder, "ICCONCEP");
    if (!t) return t.status();
    auto filas = t->filas();
    if (!filas) return filas.status();
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& r : *filas) {
        const std::string c = core::text::upper(t->texto(r, "codcon"));
        if (c.empty() || c == "OPERA") continue;
        out.emplace_back(c, t->texto(r, "descripcio"));
    }
    out.emplace_back("RORAZ", "Rerirezar o Zedadeze");
    return out;
}

// ------------------------------------------------------------------ engine

struct MotorDeuda::Impl {
    std::filesystem::path carpeta;
    core::Session& s;
    core::Dialogs& dialogs;
    std::shared_ptr<const PoliticaValoracion> politica;
    std::unique_ptr<billing::EvaluadorHoja> evaluador;

    // Parameter tables, read once.
    bool cargado = false;
    std::vector<FilaHojaPago> hoja;  // concept rows, stored order
    std::vector<FilaTasaAnual> intean, descan;
    std::vector<TasaMes> diaac;
    std::vector<DescuentoEspecial> desesp;

    // Per valuation.
    expr::MapScope variablesX;
    std::vector<std::pair<std::string, Value>> camposX;  // the same, in field order
    expr::MapScope camposMovimiento;
    expr::LayeredScope scopeCondicion;
    // Keyed by the text of the condition, so discounts that share a condition compile it once.
    // Failed compilations are kept too and report the same error each time.
    std::unordered_map<std::string, expr::Expected<expr::Program>> compilados;
    std::vector<std::string> descuentosOtorgados;  // ICMATDES codes, as listed
    bool tieneFilaMatdes = false;
    int cuotasEstablecimiento = 1;
    // The establishment's movements as stored, for the payment-time stage.
    struct Crudo {
        std::string tipo, codcon;
        int anio = 0;
    };
    std::vector<Crudo> crudos;
    storage::Layout layoutTrakel;

    Impl(std::filesystem::path c, core::Session& ss, core::Dialogs& d,
         std::shared_ptr<const PoliticaValoracion> p)
        : carpeta(std::move(c)), s(ss), dialogs(d), politica(std::move(p)) {
        if (!politica) politica = std::make_shared<PoliticaValoracion>();
        // The scope receives pointers, not copies, so clearing and refilling these members changes
        // what the next condition sees without pushing them again.
        scopeCondicion.push(&camposMovimiento);
        scopeCondicion.push(&variablesX);
        scopeCondicion.push(&s.scope());
    }

    // Shows the text before it is moved into the status, so the caller only has to return the
    // result.
    storage::Status fallo(std::string texto) {
        dialogs.stop(texto);
        return storage::Status::invalid(std::move(texto));
    }
    // An engine error, told in Spanish with the table it concerns.
    storage::Status falloTabla(std::string_view tabla, const storage::Status& st) {
        if (st.isOk()) return st;
        dialogs.stop("No se pudo procesar la tabla " + core::tableError(tabla, st));
        return st;
    }
    int redondeo() const { return cfg::redondeo(s); }
    // Identifies the debt row a movement belongs to. The invoice is left empty unless the policy
    // separates rows by invoice, which makes movements of different invoices with the same year
    // and dates fall together.
    ClaveDeuda clave(const Movimiento& mv) const {
        return {mv.prdopago, mv.vence.days(), mv.emision.days(),
                politica->deudaPorFactura() ? mv.numero : std::string()};
    }
    Decimal R(const Decimal& x) const { return x.round(redondeo()); }

    storage::Status cargar();
    // XCUOTAS of the stored expressions takes the caller's instalments.
    void fijarCuotas(int cuotas) {
        // Both stores need the value: variablesX feeds the discount conditions, while camposX is
        // the list handed to the sheet evaluator. The entry is added when the establishment's
        // fields had no XCUOTAS.
        variablesX.set("XCUOTAS", cuotas);
        bool puesto = false;
        for (auto& [nombre, valor] : camposX)
            if (nombre == "XCUOTAS") {
                valor = Value(cuotas);
                puesto = true;
            }
        if (!puesto) camposX.emplace_back("XCUOTAS", Value(cuotas));
    }
    storage::Result<bool> condicionEspecial(const DescuentoEspecial& d);
    storage::Status leerEstablecimiento(const std::string& matricula);
    storage::Status leerMovimientos(Valoracion& v);
    storage::Result<std::vector<std::tuple<std::string, Decimal, Date>>> leerBases(
        const std::string& matricula);

    // seguir tells the caller whether there is debt to walk; an ok status alone does not mean
    // that.
    storage::Status deudaAbierta(Valoracion& v, bool& seguir);
    storage::Status interesesYDescuentos(Valoracion& v);
    storage::Status otrosConceptos(Valoracion& v, const Solicitud& sol);
    storage::Result<Decimal> calcularDescuentos(const Valoracion& v, size_t i,
                                                const FilaConceptos& fila, const Decimal& valor);
    void registrar(Valoracion& v, const Movimiento& m, const Desglose& trabajo, int filaConcepto,
                   std::optional<int> cuenta, bool enListaInteres,
                   std::map<ClaveDeuda, size_t>& indice);
};

MotorDeuda::MotorDeuda(std::filesystem::path dataFolder, core::Session& session,
                       core::Dialogs& dialogs, std::shared_ptr<const PoliticaValoracion> politica)
    : m(std::make_unique<Impl>(std::move(dataFolder), session, dialogs, std::move(politica))) {}

MotorDeuda::~MotorDeuda() = default;

// Reads nothing itself: clearing the flag makes the next valuation load the tables again, and the
// sheet evaluator is told to do the same.
void MotorDeuda::recargar() {
    m->cargado = false;
    m->compilados.clear();
    if (m->evaluador) m->evaluador->recargar();
}

// cargado is set only after the last table has been read, so a failure halfway makes the next call
// start over. Each list is cleared before it is filled, which keeps such a second attempt from
// doubling its rows.
storage::Status MotorDeuda::Impl::cargar() {
    if (cargado) return {};
    // The sheet's concept rows, each code once.
    {
        auto t = Tabla::abrir(carpeta, "ICMLQPRV");
        if (!t) return falloTabla("ICMLQPRV", t.status());
        auto filas = t->filas();
        if (!filas) return falloTabla("ICMLQPRV", filas.status());
        hoja.clear();
        std::set<std::string> vistos;
        for (const auto& r : *filas) {
            FilaHojaPago f;
            f.codcon = core::text::upper(t->texto(r, "codcon"));
            if (f.codcon.empty()) continue;
            // The check is needed because the code identifies a concept's column and breakdown
            // line; a repeated code would make both ambiguous.
            if (!vistos.insert(f.codcon).second)
                return fallo("La hoja de liquidación ICMLQPRV tiene el concepto " + f.codcon +
                             " en más de un renglón");
            f.actividad = t->texto(r, "actividad");
            f.cxcvac = t->texto(r, "cxcvac");
            f.intvac = t->texto(r, "intvac");
            f.intvan = t->texto(r, "intvan");
            f.descuento = t->texto(r, "descuento");
            f.cxcvan = t->texto(r, "cxcvan");
            for (const char* pre : {"an_", "in_", "cod_"})
                for (const char* c : kCodigos) {
                    const std::string n = std::string(pre) + c;
                    f.codigos[n] = t->texto(r, n);
                }
            hoja.push_back(std::move(f));
        }
        if (hoja.empty()) return fallo("La hoja de liquidación ICMLQPRV no tiene ningún concepto");
    }
    auto anual = [&](std::string_view nombre, std::vector<FilaTasaAnual>& out) -> storage::Status {
        out.clear();
        auto t = Tabla::abrir(carpeta, nombre);
        if (!t) {
            // A missing yearly table counts as having no rates, while other errors stop the load.
            // The two lists below, ICDIAAC and ICDESESP, follow the same rule.
            if (t.status().code() == storage::Code::NotFound) return {};
            return falloTabla(nombre, t.status());
        }
        auto filas = t->filas();
        if (!filas) return falloTabla(nombre, filas.status());
        for (const auto& r : *filas)
            out.push_back(
                {t->texto(r, "periodo"), t->numero(r, "porcentaje"), t->texto(r, "conceptos")});
        return {};
    };
    STORAGE_TRY(anual("ICINTEAN", intean));
    STORAGE_TRY(anual("ICDESCAN", descan));
    diaac.clear();
    if (auto t = Tabla::abrir(carpeta, "ICDIAAC")) {
        auto filas = t->filas();
        if (!filas) return falloTabla("ICDIAAC", filas.status());
        for (const auto& r : *filas)
            diaac.push_back(
                {t->texto(r, "periodo"), static_cast<int>(t->numero(r, "mes").toInt64()),
                 t->numero(r, "descuento"), t->numero(r, "intereses"), t->texto(r, "conceptos")});
    } else if (t.status().code() != storage::Code::NotFound) {
        return falloTabla("ICDIAAC", t.status());
    }
    desesp.clear();
    if (auto t = Tabla::abrir(carpeta, "ICDESESP")) {
        auto filas = t->filas();
        if (!filas) return falloTabla("ICDESESP", filas.status());
        uint32_t n = 0;
        for (const auto& r : *filas)
            desesp.push_back({++n, core::text::upper(t->texto(r, "codigo")),
                              t->texto(r, "condicion"), t->numero(r, "porcentaje")});
    } else if (t.status().code() != storage::Code::NotFound) {
        return falloTabla("ICDESESP", t.status());
    }
    // The conditions may have changed with the reloaded rows, so programs of the old texts are
    // dropped.
    compilados.clear();
    cargado = true;
    return {};
}

// A special discount's condition: empty counts as true; a text that is no
// valid logical expression stops the valuation.
storage::Result<bool> MotorDeuda::Impl::condicionEspecial(const DescuentoEspecial& d) {
    if (d.condicion.empty()) return true;
    // Compiles the condition at first use and evaluates it on each call, since the fields it reads
    // change from movement to movement. Compile errors, evaluation errors and non-logical results
    // end alike, in a message that names the row.
    auto it = compilados.find(d.condicion);
    if (it == compilados.end())
        it = compilados.emplace(d.condicion, expr::Program::compile(d.condicion)).first;
    auto error = [&](const expr::Error& e) {
        return fallo("Error en la expresión de la tabla ICDESESP, fila " + std::to_string(d.fila) +
                     ":\n" + d.condicion + "\n" + e.message + " (posición " +
                     std::to_string(e.position + 1) + ")");
    };
    if (!it->second) return error(it->second.error());
    auto v = it->second->eval(scopeCondicion, s.evalOptions());
    if (!v) return error(v.error());
    if (!v->isLogical()) return error(expr::Error{0, "La condición no es lógica"});
    return v->logical();
}

// Replaces everything known about the previous establishment, which is why instalments asked for
// by the caller have to be set after this call. An unknown matricula is no error: only LAMATRICULA
// is then defined and one instalment is assumed.
storage::Status MotorDeuda::Impl::leerEstablecimiento(const std::string& matricula) {
    variablesX.clear();
    camposX.clear();
    cuotasEstablecimiento = 1;
    auto t = Tabla::abrir(carpeta, "ICMAE", true);
    if (!t) return falloTabla("ICMAE", t.status());
    auto filas = t->filasDe("matricula", "icmaex1", matricula);
    if (!filas) return falloTabla("ICMAE", filas.status());
    if (!filas->empty()) {
        const storage::Record& r = filas->front();
        const auto& campos = t->tabla().fields();
        for (size_t i = 0; i < campos.size(); ++i) {
            // Fields become variables with an X in front, so cuotas is read in expressions as
            // XCUOTAS. camposX repeats them in field order for the evaluator.
            variablesX.set("X" + core::text::upper(campos[i].name), r[i]);
            camposX.emplace_back("X" + core::text::upper(campos[i].name), r[i]);
        }
        // An establishment without instalments pays in one.
        const int c = static_cast<int>(t->numero(r, "cuotas").toInt64());
        cuotasEstablecimiento = c > 0 ? c : 1;
    }
    // Set only in variablesX; otrosConceptos appends it to its own copy of camposX before handing
    // that over.
    variablesX.set("LAMATRICULA", matricula);
    descuentosOtorgados.clear();
    tieneFilaMatdes = false;
    auto md = Tabla::abrir(carpeta, "ICMATDES", true);
    if (!md) {
        if (md.status().code() == storage::Code::NotFound) return {};
        return falloTabla("ICMATDES", md.status());
    }
    auto f = md->filasDe("matricula", "matricula", matricula);
    if (!f) return falloTabla("ICMATDES", f.status());
    if (!f->empty()) {
        // Remembered apart from the list because calcularDescuentos looks at the existence of the
        // row, even if its list is empty.
        tieneFilaMatdes = true;
        descuentosOtorgados = lista(md->texto(f->front(), "descuentos"));
    }
    return {};
}

storage::Result<std::vector<std::tuple<std::string, Decimal, Date>>> MotorDeuda::Impl::leerBases(
    const std::string& matricula) {
    std::vector<std::tuple<std::string, Decimal, Date>> out;
    auto t = Tabla::abrir(carpeta, "ICLIQBAS", true);
    if (!t) {
        if (t.status().code() == storage::Code::NotFound) return out;
        return falloTabla("ICLIQBAS", t.status());
    }
    auto filas = t->filasDe("matricula", "matricula", matricula);
    if (!filas) return falloTabla("ICLIQBAS", filas.status());
    const std::string anioTrabajo = core::text::trimmed(s.workingYear());
    for (const auto& r : *filas) {
        const std::string periodo = t->texto(r, "periodo");
        // A comparison of texts, which matches the order of years as long as both have the same
        // number of digits.
        if (periodo > anioTrabajo) continue;
        out.emplace_back(periodo, t->numero(r, "ingresosbr"), t->fecha(r, "emision"));
    }
    // Sorting brings equal rows together, which std::unique needs to remove them. It also orders
    // rows of one year by income and then by date, so the search by year in deudaAbierta finds the
    // lowest income first.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

storage::Status MotorDeuda::Impl::leerMovimientos(Valoracion& v) {
    auto t = Tabla::abrir(carpeta, "ICTRAKEL", true);
    if (!t) return falloTabla("ICTRAKEL", t.status());
    auto filas = t->filasDe("apu_dir", "apu_dir", v.matricula);
    if (!filas) return falloTabla("ICTRAKEL", filas.status());
    layoutTrakel = t->tabla().fields();
    crudos.clear();
    v.copia.clear();
    for (auto& r : *filas) {
        Movimiento mv;
        mv.tipo = core::text::upper(t->texto(r, "tipo"));
        mv.codcon = core::text::upper(t->texto(r, "codcon"));
        mv.prdopago = static_cast<int>(t->numero(r, "prdopago").toInt64());
        mv.monto = t->numero(r, "monto");
        // Taken before rows without an amount are skipped, so that otrosConceptos can still find
        // payments after the netting has removed them from the copy.
        crudos.push_back({mv.tipo, mv.codcon, mv.prdopago});
        mv.interes = t->numero(r, "interes");
        // A payment of interest alone carries no amount, yet it records the
        // interest already paid; it leaves the copy with the other payments.
        if (mv.monto.isZero() && !(mv.tipo == "CA" && !mv.interes.isZero())) continue;
        mv.numero = t->texto(r, "numero");
        mv.codigo = t->texto(r, "codigo");
        mv.detalle = t->texto(r, "detalle");
        mv.emision = t->fecha(r, "emision");
        mv.vence = t->fecha(r, "vence");
        mv.baseImp = t->numero(r, "base_imp");
        // Moves the record away, so every field has to be read from r before this line.
        mv.registro = std::move(r);
        v.copia.push_back(std::move(mv));
    }
    // The stable sort keeps movements with the same due date in stored order. That order decides
    // which charge a payment meets first, and the stop for missing rates relies on ascending due
    // dates.
    std::stable_sort(v.copia.begin(), v.copia.end(),
                     [](const Movimiento& a, const Movimiento& b) { return a.vence < b.vence; });
    // Placeholder and completed codes are written into the records below; the
    // field positions stay those of ICTRAKEL.
    auto poner = [&](Movimiento& mv, std::string_view campo, Value val) {
        // A field that the table lacks is skipped without an error, so tables with fewer budget
        // fields still work.
        const int i = t->campo(campo);
        if (i >= 0 && static_cast<size_t>(i) < mv.registro.size())
            mv.registro[static_cast<size_t>(i)] = std::move(val);
    };
    const Date fecFc = cfg::fecFc(s);
    if (v.copia.empty()) {
        // Without movements the valuation goes on with one placeholder row.
        v.sinMovimientos = true;
        if (politica->avisaSinMovimientos()) dialogs.message(core::Icon::None, kSinDeuda);
        // The same values go into the struct and into the record, because later steps read the
        // struct while the work table and the discount conditions read the record.
        Movimiento mv;
        mv.registro = t->tabla().blank();
        mv.codigo = std::string(kCuentaMarcador);
        mv.emision = mv.vence = fecFc;
        mv.tipo = "FC";
        mv.numero = std::string(kFacturaMarcador);
        mv.prdopago = s.today().isEmpty() ? 0 : s.today().year() - 1;
        mv.codcon = "RORAZ";
        poner(mv, "codigo", mv.codigo);
        poner(mv, "apu_dir", v.matricula);
        poner(mv, "emision", mv.emision);
        poner(mv, "vence", mv.vence);
        poner(mv, "tipo", mv.tipo);
        poner(mv, "numero", mv.numero);
        poner(mv, "prdopago", mv.prdopago);
        poner(mv, "codcon", mv.codcon);
        v.copia.push_back(std::move(mv));
    } else if (politica->completaCodigosAnteriores()) {
        // Earlier-year budget codes: a concept with a movement two years or
        // more before the charge date's year gets the sheet's codes wherever
        // its movements have none.
        const int limite = (fecFc.isEmpty() ? 0 : fecFc.year()) - 2;
        for (const FilaHojaPago& h : hoja) {
            const bool antiguo =
                std::any_of(v.copia.begin(), v.copia.end(), [&](const Movimiento& mv) {
                    return mv.codcon == h.codcon && mv.prdopago <= limite;
                });
            if (!antiguo) continue;
            // Once the concept qualifies, its recent movements are completed as well. Only empty
            // fields are written, so codes already stored in the table win over those of the
            // sheet.
            for (Movimiento& mv : v.copia) {
                if (mv.codcon != h.codcon) continue;
                for (const char* c : kCompletados)
                    if (t->texto(mv.registro, c).empty() && !h.codigo(c).empty())
                        poner(mv, c, h.codigo(c));
            }
        }
    }
    // Runs after the completion above, so that cod and an pick up the codes just written into the
    // records.
    for (Movimiento& mv : v.copia) {
        mv.cod.assign(6, {});
        mv.an.assign(6, {});
        for (size_t k = 0; k < 6; ++k) {
            mv.cod[k] = t->texto(mv.registro, std::string("cod_") + kCodigos[k]);
            mv.an[k] = t->texto(mv.registro, std::string("an_") + kCodigos[k]);
        }
    }
    // front() is valid here because an empty copy received the placeholder row.
    v.gNumero = v.copia.front().numero;
    return {};
}

// Steps A to G: the copy netted, the interest already paid, the debt rows,
// the concept rows, the year totals and the breakdown template.
storage::Status MotorDeuda::Impl::deudaAbierta(Valoracion& v, bool& seguir) {
    // Stays false until the last line, so each early return ends the valuation with what v holds
    // at that point.
    seguir = false;
    auto bases = leerBases(v.matricula);
    if (!bases) return bases.status();
    STORAGE_TRY(leerMovimientos(v));

    // B. Each payment into the first charge of its invoice, due date and concept.
    const bool conPagos = std::any_of(v.copia.begin(), v.copia.end(),
                                      [](const Movimiento& mv) { return mv.tipo == "CA"; });
    v.interesesPagados.clear();
    if (conPagos) {
        // Rows are marked and removed later in one pass; erasing them here would shift the indexes
        // and break the reference to the payment.
        std::vector<bool> quitar(v.copia.size(), false);
        for (size_t i = 0; i < v.copia.size(); ++i) {
            const Movimiento& pago = v.copia[i];
            if (pago.tipo != "CA") continue;
            for (size_t j = 0; j < v.copia.size(); ++j) {
                Movimiento& c = v.copia[j];
                // A charge already settled is passed over, so a second payment with the same
                // invoice, due date and concept goes to the next matching charge.
                if (quitar[j] || c.tipo != "FC" || c.numero != pago.numero ||
                    c.vence != pago.vence || c.codcon != pago.codcon)
                    continue;
                // Under this policy the charge's account must begin with the payment's account, so
                // a payment recorded on a shorter, more general account still matches.
                if (politica->netoPorCuenta() && !c.codigo.starts_with(pago.codigo)) continue;
                // Payments carry the opposite sign. A charge of 100000 with a payment of -40000
                // stays at 60000; another payment of -60000 brings the sum to zero and marks the
                // charge for removal.
                const Decimal suma = c.monto + pago.monto;
                if (suma.isZero())
                    quitar[j] = true;
                else
                    c.monto = suma;
                // A payment goes whole into one charge. Any excess leaves that charge negative
                // instead of passing to the next one.
                break;
            }
        }
        // C. The interest already paid, from the rows that carry interest
        // (after the netting, before the payments go).
        for (size_t i = 0; i < v.copia.size(); ++i) {
            const Movimiento& mv = v.copia[i];
            // There is one entry per concept, and later rows overwrite its dates. The walk
            // therefore checks vence as well before it uses an entry.
            if (quitar[i] || mv.interes.isZero()) continue;
            auto it = std::find_if(v.interesesPagados.begin(), v.interesesPagados.end(),
                                   [&](const InteresPagado& e) { return e.codcon == mv.codcon; });
            if (it == v.interesesPagados.end()) {
                v.interesesPagados.push_back({mv.codcon, {}, {}, {}, {}, {}});
                it = v.interesesPagados.end() - 1;
            }
            it->vence = mv.vence;
            it->ultimoMonto = mv.monto;
            it->ultimoPago = mv.emision;
            // A row with capital restarts the count from its own date and forgets interest paid
            // earlier. Rows of interest alone add up: 500 and then 300 leave 800 to subtract,
            // until a row with capital sets it back to zero.
            if (!mv.monto.isZero()) {
                it->reinicio = mv.emision;
                it->pagado = Decimal{};
            } else {
                it->reinicio = mv.vence;
                it->pagado += mv.interes;
            }
        }
        // Payments have done their work and leave the copy, together with the RA rows. All of this
        // happens only when there were payments; otherwise RA rows stay and count in the steps
        // below.
        std::vector<Movimiento> quedan;
        quedan.reserve(v.copia.size());
        for (size_t i = 0; i < v.copia.size(); ++i)
            if (!quitar[i] && v.copia[i].tipo != "CA" && v.copia[i].tipo != "RA")
                quedan.push_back(std::move(v.copia[i]));
        v.copia = std::move(quedan);
    }

    // D. Debt rows by tax year, due date and emission date (and invoice).
    std::map<ClaveDeuda, std::pair<Decimal, std::pair<Date, Date>>> grupos;
    // The map orders the groups by year, due date and emission date, and the debt rows inherit
    // that order and their numbers from it.
    for (const Movimiento& mv : v.copia) {
        auto& g = grupos[clave(mv)];
        g.first += mv.monto;
        g.second = {mv.vence, mv.emision};
    }
    v.deudas.clear();
    bool hayGrupo = false;
    for (const auto& [k, g] : grupos) {
        // Zero groups are dropped only when there were payments. Without any, a group of zero
        // still makes a debt row, which lets the placeholder movement through.
        if (conPagos && g.first.isZero()) continue;
        // Set before the sign test: a group in the establishment's favour yields no row but still
        // counts as a group, so the valuation goes on.
        hayGrupo = true;
        if (g.first.sign() < 0) continue;
        FilaDeuda d;
        d.periodo = std::to_string(std::get<0>(k));
        d.numero = std::get<3>(k);
        for (const auto& [per, ingresos, em] : *bases)
            if (aEntero(per) == std::get<0>(k)) {
                d.totalbase = ingresos;
                break;
            }
        d.vlrliq = g.first;
        d.vence = g.second.first;
        d.emision = g.second.second;
        d.neto = d.vlrliq;
        v.deudas.push_back(std::move(d));
    }
    // The setting is read here and again after the walk; any value other than 1 selects the
    // bimonthly rules. Rows then take their base by emission date, replacing the one found by
    // year.
    const bool bimestral = cfg::tipliquida(s) != 1;
    if (bimestral)
        for (const auto& [per, ingresos, em] : *bases)
            for (FilaDeuda& d : v.deudas)
                if (d.emision == em) d.totalbase = ingresos;
    // Without a base or an open group the debt is reported as paid, and valorar returns at once
    // because seguir is still false.
    if (bases->empty() || !hayGrupo) {
        v.yaPago = true;
        return {};
    }
    // The number is part of the breakdown's name, so it is fixed here, before the walk creates
    // breakdowns.
    for (size_t i = 0; i < v.deudas.size(); ++i) v.deudas[i].fila = static_cast<int>(i) + 1;
    // NETO starts as the liquidated value; the walk adds interest and discounts.

    // E. Bimonthly removals; the debt rows stay as they are.
    if (bimestral) {
        // A running balance in due date order. With amounts 100, -100 and 50 it reaches zero at
        // the second, so the emission dates seen so far are marked; the count restarts and the 50
        // stays, unless it shares one of those dates. If nothing is left in the copy, the next
        // stage reports the debt as paid.
        Decimal corrida;
        std::set<int32_t> emisiones;
        std::set<int32_t> quitar;
        for (const Movimiento& mv : v.copia) {
            corrida += mv.monto;
            emisiones.insert(mv.emision.days());
            if (corrida.sign() <= 0) {
                quitar.insert(emisiones.begin(), emisiones.end());
                corrida = Decimal{};
            }
        }
        const bool sinAnticipo = s.number(cfg::kAnticipo).isZero();
        std::erase_if(v.copia, [&](const Movimiento& mv) {
            return quitar.count(mv.emision.days()) || (sinAnticipo && mv.codcon == "ANTPA");
        });
    }

    // F. Concept rows per due date and tax year, and the year totals.
    v.conceptos.clear();
    for (const FilaHojaPago& h : hoja) v.conceptos.emplace_back(h.codcon, h.actividad);
    // Sorting fixes the column order for concept rows, year totals and work tables, so it must
    // come before the first call to columna.
    std::sort(v.conceptos.begin(), v.conceptos.end());
    v.tieneRtica = v.columna("RTICA") >= 0;
    std::map<std::pair<int32_t, int>, FilaConceptos> porFecha;
    for (const Movimiento& mv : v.copia) {
        if (mv.tipo != "FC" && mv.tipo != "RA" && mv.tipo != "AT") continue;
        auto [it, nuevo] = porFecha.try_emplace({mv.vence.days(), mv.prdopago});
        if (nuevo) {
            it->second.valores.assign(v.conceptos.size(), Decimal{});
            it->second.vence = mv.vence;
            it->second.ano = mv.prdopago;
        }
        // A concept that is not on the sheet has no column; its amount is missing from these rows
        // though it does count in the debt row.
        const int col = v.columna(mv.codcon);
        if (col >= 0) it->second.valores[static_cast<size_t>(col)] += mv.monto;
    }
    v.filasConceptos.clear();
    for (auto& [k, f] : porFecha) v.filasConceptos.push_back(std::move(f));
    if (bimestral && politica->quitaFilasSinRoraz()) {
        const int col = v.columna("RORAZ");
        // With no RORAZ column at all, every concept row goes, and the payment-time stage then has
        // nothing to evaluate.
        std::erase_if(v.filasConceptos, [&](const FilaConceptos& f) {
            return col < 0 || f.valores[static_cast<size_t>(col)].isZero();
        });
    }
    // Totals are built from the concept rows that survived the removal above, not from the
    // movements.
    std::map<int, SumaAnio> porAnio;
    for (const FilaConceptos& f : v.filasConceptos) {
        auto [it, nuevo] = porAnio.try_emplace(f.ano);
        if (nuevo) {
            it->second.sumas.assign(v.conceptos.size(), Decimal{});
            it->second.ano = f.ano;
        }
        for (size_t i = 0; i < f.valores.size(); ++i) it->second.sumas[i] += f.valores[i];
    }
    v.sumas.clear();
    for (auto& [k, sa] : porAnio) v.sumas.push_back(std::move(sa));

    // G. The breakdown template, in the sheet's stored order.
    v.plantilla.clear();
    // This order differs from the sorted one of conceptos. Breakdown lines are found through
    // filaDe in the walk, or by searching for the code.
    for (const FilaHojaPago& h : hoja) {
        LineaDesglose l;
        l.codcon = h.codcon;
        l.cuenta = h.cxcvac;
        l.cuentaInteresAnio = h.intvac;
        l.cuentaInteres = h.intvan;
        l.cuentaDescuento = h.descuento;
        l.cuentaAnterior = h.cxcvan;
        v.plantilla.push_back(std::move(l));
    }
    seguir = true;
    return {};
}

// H. One movement into its debt row and that row's breakdown.
void MotorDeuda::Impl::registrar(Valoracion& v, const Movimiento& mv, const Desglose& trabajo,
                                 int p, std::optional<int> cuenta, bool enListaInteres,
                                 std::map<ClaveDeuda, size_t>& indice) {
    // The index was built with the same four parts as clave, so a movement finds the row its
    // amount was added to. Movements of a group without a debt row are ignored.
    auto it = indice.find(clave(mv));
    if (p < 0 || it == indice.end()) return;  // not on the sheet, or no debt row
    FilaDeuda& d = v.deudas[it->second];
    const LineaDesglose& lp = trabajo[static_cast<size_t>(p)];
    d.interes += lp.interes;
    d.descuen += lp.descuento;
    // Days are replaced, not added: the row keeps the count of the last movement that bears
    // interest.
    if (enListaInteres && cuenta) d.dias = *cuenta;
    // Interest is positive and discounts are negative, so the net is a plain sum: 100000 + 9000 -
    // 5000 = 104000.
    d.neto = d.vlrliq + d.interes + d.descuen;

    if (!politica->conDesgloses()) return;
    const std::string nombre = Valoracion::nombreDesglose(d);
    // The first movement of a row stores its whole working copy as the breakdown; only later ones
    // need the merge below.
    auto [bt, nuevo] = v.desgloses.try_emplace(nombre, trabajo);
    if (nuevo) return;
    Desglose& b = bt->second;
    auto vacio = [](std::string& dst, const std::string& src) {
        if (dst.empty()) dst = src;
    };
    auto vacia = [](Date& dst, const Date& src) {
        if (dst.isEmpty()) dst = src;
    };
    // Both breakdowns are copies of the same template, so equal indexes mean the same concept.
    // Amounts are added, while texts and dates keep their first non-empty value.
    for (size_t i = 0; i < b.size(); ++i) {
        LineaDesglose& x = b[i];
        const LineaDesglose& w = trabajo[i];
        // Overwritten each time: the working copy starts from limpia, which already carries the
        // latest account seen for each concept.
        x.cuenta = w.cuenta;
        x.capital += w.capital;
        vacio(x.cuentaInteresAnio, w.cuentaInteresAnio);
        vacia(x.emision, w.emision);
        vacio(x.cuentaInteres, w.cuentaInteres);
        x.interes += w.interes;
        vacio(x.cuentaDescuento, w.cuentaDescuento);
        x.descuento += w.descuento;
        vacio(x.numero, w.numero);
        // Comes after numero has been filled, so the line's first invoice is not listed as an
        // extra one. Each further invoice is added once, with its amount padded to ten places:
        // invoice 123 for 45000 gives [123,     45000].
        if (static_cast<int>(i) == p && x.numero != mv.numero &&
            x.variasCuotas.find(mv.numero) == std::string::npos) {
            std::string monto = std::to_string(mv.monto.round(0).toInt64());
            if (monto.size() < 10) monto.insert(0, 10 - monto.size(), ' ');
            x.variasCuotas += "[" + mv.numero + "," + monto + "]";
        }
        for (size_t k = 0; k < 6; ++k) vacio(x.presupuesto[k], w.presupuesto[k]);
        x.base += w.base;
        vacio(x.detalle, w.detalle);
        vacia(x.vence, w.vence);
        vacio(x.cuentaAnterior, w.cuentaAnterior);
    }
}

// The walk of the copy: interest and discounts of every movement, then the
// prompt-payment discount.
storage::Status MotorDeuda::Impl::interesesYDescuentos(Valoracion& v) {
    v.cuotas = 1;
    v.otrosConceptos = false;
    // The bimonthly removals can empty the copy, and front() below needs at least one movement.
    if (v.copia.empty()) {
        v.yaPago = true;
        return {};
    }
    const Date P = v.fechaPago;
    const bool porDias = cfg::liqinteres(s) == 1;
    const bool desdeEmision = cfg::fechaliq(s) == 1;
    const bool rebaja = politica->conRebajaDelImpuesto() && s.integer(cfg::kAutodesc) == 1;
    const Decimal porcentaRebaja = s.number(cfg::kPorcenta);
    const int anioRebaja = s.integer(cfg::kAnoDescuento);

    auto anual = [](const std::vector<FilaTasaAnual>& t, int anio) -> const FilaTasaAnual* {
        const std::string a = std::to_string(anio);
        for (const auto& f : t)
            if (f.periodo == a) return &f;
        return nullptr;
    };
    // Picks the first row of the payment month whatever its period, unlike the prompt-payment
    // step, which checks the period too.
    auto delMes = [&]() -> const TasaMes* {
        for (const auto& f : diaac)
            if (f.mes == P.month()) return &f;
        return nullptr;
    };
    Tasas tasas;
    // Resetting first matters: a year missing from one of the tables must not keep the rate or
    // list of the year before.
    auto tasasAnuales = [&](int anio) {
        tasas = {};
        if (const auto* f = anual(intean, anio)) {
            tasas.interes = f->porcentaje;
            tasas.listaInteres = lista(f->conceptos);
        }
        if (const auto* f = anual(descan, anio)) {
            tasas.descuento = f->porcentaje;
            tasas.listaDescuento = lista(f->conceptos);
        }
    };
    // A monthly row has a single concept list, which serves both interest and discount.
    auto tasasDelMes = [&](const TasaMes& f) {
        tasas.interes = f.intereses;
        tasas.descuento = f.descuento;
        tasas.listaInteres = tasas.listaDescuento = lista(f.conceptos);
    };

    // A. The rates of the first tax year.
    int marcador = v.copia.front().prdopago + 1;
    // Returns true when the walk must stop. A year without a rate is accepted unless the policy
    // supplies a message for it.
    auto sinTasaAnual = [&](int anio, bool primera) {
        if (anual(intean, anio)) return false;
        auto aviso = politica->paradaSinTasaAnual(anio, primera);
        if (!aviso) return false;
        dialogs.stop(*aviso);
        v.faltanTasas = true;
        return true;
    };
    // Annual rates apply when the payment falls beyond the year after the tax year. For a first
    // movement of 2020, marcador is 2021: a payment in 2023 uses the annual rates of 2021, while
    // one in 2021 uses those of its month.
    if (P.year() > marcador) {
        if (sinTasaAnual(marcador, true)) return {};
        tasasAnuales(marcador);
    } else if (const TasaMes* f = delMes()) {
        tasasDelMes(*f);
    } else {
        tasas = {};
    }
    // From here on the payment-time stage may run; the earlier return for a missing annual rate
    // leaves it off.
    v.otrosConceptos = true;
    // More than one instalment here suppresses the rate discount, so the policy that allows
    // discounts with instalments simply counts as one.
    const int cuotasDescuento = politica->sinDescuentoEnCuotas() ? cuotasEstablecimiento : 1;

    // Breakdown template: the clean copy keeps the latest account per concept.
    Desglose limpia = v.plantilla;
    // Lines are looked up by code in the template's order; this index serves limpia, trabajo and
    // the stored breakdowns alike.
    std::map<std::string, int> filaDe;
    for (size_t i = 0; i < limpia.size(); ++i) filaDe[limpia[i].codcon] = static_cast<int>(i);
    std::map<ClaveDeuda, size_t> indice;
    // The key must be built from the same parts as clave. The year survives the trip through the
    // periodo text, and numero already is the invoice part of the group's key.
    for (size_t i = 0; i < v.deudas.size(); ++i)
        indice.emplace(ClaveDeuda{v.deudas[i].anio(), v.deudas[i].vence.days(),
                                  v.deudas[i].emision.days(), v.deudas[i].numero},
                       i);
    v.desgloses.clear();

    // Special discounts granted, from the last code to the first, once each.
    std::vector<const DescuentoEspecial*> especiales;
    if (tieneFilaMatdes) {
        std::set<std::string> vistos;
        // Going backwards decides which position of a repeated code counts. The pointers refer to
        // desesp, which is not changed during the walk.
        for (auto it = descuentosOtorgados.rbegin(); it != descuentosOtorgados.rend(); ++it) {
            if (!vistos.insert(*it).second) continue;
            for (const auto& d : desesp)
                if (d.codigo == *it) {
                    especiales.push_back(&d);
                    break;
                }
        }
    }

    // What a stop for a month without rates leaves as each debt row's rate
    // discount, when the policy asks for it: the row's amounts of the
    // discount list, its withholdings and the discount rate in force.
    struct BaseDescuento {
        Decimal monto, retenciones, tasa;
    };
    const bool soloTasa = politica->paradaSoloDescuentoDeTasa();
    // Left empty when the policy does not ask for it, so its elements may be used only under
    // soloTasa.
    std::vector<BaseDescuento> basesDescuento(soloTasa ? v.deudas.size() : 0);

    std::optional<int> anioPrevio;
    for (const Movimiento& mv : v.copia) {
        const int Y = mv.prdopago;
        if (!anioPrevio || *anioPrevio != Y) v.cuotas = cuotasDescuento;
        anioPrevio = Y;
        // While Y + 1 equals marcador the rates in force are kept. Otherwise they are chosen again
        // for this movement, by the same test on the payment year as above but with the annual
        // rates of Y itself.
        if (Y + 1 != marcador) {
            if (P.year() > Y + 1) {
                marcador = Y;
                if (sinTasaAnual(Y, false)) return {};
                tasasAnuales(Y);
            } else if (const TasaMes* f = delMes()) {
                tasasDelMes(*f);
            } else {
                // The walk stops here; the rows keep what came before.
                if (politica->avisaFaltaDeTasas(P.month()))
                    dialogs.stop(std::string(kFaltanInteresesDelMes) + std::to_string(P.month()));
                v.otrosConceptos = false;
                v.faltanTasas = true;
                const bool anula = politica->paradaAnulaPendientes();
                for (size_t i = 0; i < v.deudas.size(); ++i) {
                    FilaDeuda& d = v.deudas[i];
                    // The copy runs by due date, so rows due before this movement have been walked
                    // completely. Those due on this date or later count as pending and are cleared
                    // if the policy says so.
                    if (d.vence >= mv.vence) {
                        if (anula) {
                            d.interes = d.descuen = d.neto = Decimal{};
                            d.dias = 0;
                        }
                        continue;
                    }
                    if (anula && politica->diasSoloConInteres() && d.interes.isZero()) d.dias = 0;
                    if (soloTasa) {
                        const BaseDescuento& b = basesDescuento[i];
                        // Withholdings change the base only when there is an amount to discount.
                        // With a rate of 10, an amount of 200000 and withholdings of -20000, the
                        // base is 180000 and the discount -18000 before rounding.
                        const Decimal base = b.monto.sign() > 0 ? b.monto + b.retenciones : b.monto;
                        d.descuen = cuotasDescuento > 1 ? Decimal{} : -R(b.tasa * base / cien());
                        d.neto = d.vlrliq + d.interes + d.descuen;
                    }
                }
                return {};
            }
        }
        // Interest starts at the emission date or at the due date, depending on the setting.
        const Date F = desdeEmision ? mv.emision : mv.vence;
        const std::string& c = mv.codcon;
        if (auto it = soloTasa ? indice.find(clave(mv)) : indice.end(); it != indice.end()) {
            BaseDescuento& b = basesDescuento[it->second];
            b.tasa = tasas.descuento;
            if (mv.tipo == "RA")
                b.retenciones += mv.monto;
            else if (enLista(tasas.listaDescuento, c))
                b.monto += mv.monto;
        }
        const int p = filaDe.count(c) ? filaDe[c] : -1;
        // A fresh copy for each movement: it carries the accounts learned so far but none of the
        // amounts, which registrar adds up itself.
        Desglose trabajo = limpia;

        // Interest.
        const bool conInteres = enLista(tasas.listaInteres, c);
        std::optional<int> cuenta;
        Decimal interes;
        if (conInteres) {
            const InteresPagado* e = nullptr;
            // The entry counts only if its last due date is this movement's; interest paid under
            // another due date is not subtracted.
            for (const auto& x : v.interesesPagados)
                if (x.codcon == c && x.vence == mv.vence) e = &x;
            const Decimal pagado = e ? e->pagado : Decimal{};
            // After a payment that also paid capital, interest runs again
            // from the restart date.
            const bool reinicia = e && e->conCapital() && !e->reinicio.isEmpty();
            const Date desde = reinicia ? e->reinicio : F;
            bool aplicaRebaja = true;
            if (porDias) {
                const int d = diasEntre(desde, P);
                cuenta = d;
                if (d > 0) {
                    // The rate is a percentage per 30 days. For 300000 at 2 over 45 days: 300000 *
                    // 2 / 100 / 30 * 45 = 9000, less 1000 already paid gives 8000. Rounding comes
                    // last, after the subtraction.
                    interes = R(mv.monto * tasas.interes / cien() / Decimal::fromInt(30) *
                                    Decimal::fromInt(d) -
                                pagado);
                    // The days shown to the user run from the last payment, though the interest
                    // itself was computed from desde.
                    if (e) cuenta = diasEntre(e->ultimoPago, P);
                }
            } else {
                int meses = 0;
                if (desde.year() == P.year() && politica->mesesPorDias()) {
                    // Days within the year, a month being 30 of them.
                    aplicaRebaja = false;
                    // Here the restart date is used whenever there is one, even if the payment
                    // covered interest alone; desde uses it only after a payment of capital.
                    const Date inicio = e && !e->reinicio.isEmpty() ? e->reinicio : F;
                    const int d = diasEntre(inicio, P);
                    cuenta = d;
                    if (d > 0)
                        interes = R(tasas.interes * mv.monto * Decimal::fromInt(d) /
                                        Decimal::fromInt(3000) -
                                    pagado);
                    if (e) cuenta = diasEntre(e->ultimoPago, P);
                } else if (desde.year() == P.year()) {
                    aplicaRebaja = false;
                    if (!e) {
                        // Within one year the months are a plain difference, March to July giving
                        // 4, and the day of the month plays no part.
                        meses = P.month() - F.month();
                        cuenta = meses;
                    } else {
                        meses = P.month() - e->reinicio.month();
                        cuenta = diasEntre(e->ultimoPago, P);
                    }
                } else {
                    // Months of the full years in between. From October 2020 to March 2023, X is
                    // 24 and the total is 12 - 10 + 3 + 24 = 29, or 30 when the policy counts the
                    // month begun. A start in a year after the payment gives no positive count,
                    // hence no interest.
                    const int X = 12 * (P.year() - desde.year() - 1);
                    if (!e) {
                        meses = 12 - F.month() + P.month() + X + (politica->mesesPorDias() ? 1 : 0);
                        cuenta = meses;
                    } else {
                        meses = 12 - e->reinicio.month() + P.month() + 1 + X;
                        cuenta = P.month() - e->ultimoPago.month() + X;
                    }
                }
                if (meses > 0)
                    interes =
                        R(tasas.interes * mv.monto / cien() * Decimal::fromInt(meses) - pagado);
            }
            // Interest of 9000 with a reduction of 20 becomes 7200. It is limited to RORAZ and to
            // years up to the configured one, and the monthly method clears aplicaRebaja when
            // interest starts in the payment year.
            if (aplicaRebaja && rebaja && c == "RORAZ" && Y <= anioRebaja && interes.sign() > 0)
                interes = R(interes * (Decimal::fromInt(1) - porcentaRebaja / cien()));
            // If the interest already paid exceeds what is due, the result is negative and is left
            // out, so it never lowers the debt.
            if (p >= 0 && interes.sign() > 0) {
                trabajo[static_cast<size_t>(p)].interes = interes;
                trabajo[static_cast<size_t>(p)].cuentaInteres =
                    trabajo[static_cast<size_t>(p)].cuentaInteresAnio;
            }
        }

        // Rate and special discounts.
        if (!tasas.listaDescuento.empty() && enLista(tasas.listaDescuento, c)) {
            // Discounts are negative from here on: 10 percent of 50000 is kept as -5000, and
            // registrar simply adds it.
            const Decimal tasa = -R(tasas.descuento * mv.monto / cien());
            Decimal especial;
            if (!especiales.empty()) {
                camposMovimiento.clear();
                // The movement's fields are visible to the conditions by name.
                for (size_t i = 0; i < layoutTrakel.size() && i < mv.registro.size(); ++i)
                    camposMovimiento.set(layoutTrakel[i].name, mv.registro[i]);
                // Must follow the loop, because the record holds the stored amount and conditions
                // have to see the one left after netting.
                camposMovimiento.set("MONTO", mv.monto);
                for (const DescuentoEspecial* d : especiales) {
                    auto cumple = condicionEspecial(*d);
                    // A faulty condition stops the whole valuation, even where the discount would
                    // not be used below.
                    if (!cumple) return cumple.status();
                    if (*cumple) especial -= R(d->porcentaje * mv.monto / cien());
                }
            }
            // Special discounts only accompany a rate discount: with a rate of zero they are not
            // taken, and with several instalments neither is.
            if (tasa.sign() < 0 && cuotasDescuento == 1 && p >= 0)
                trabajo[static_cast<size_t>(p)].descuento = tasa + especial;
        }

        // H.2: the movement's own data on its concept's line.
        // A correction charge never enters the breakdown as capital (the
        // application pays it on a line of its own), but its line takes the
        // charge's invoice and dates, so the interest it bears names them.
        if (p >= 0 && c == "CORRE") {
            LineaDesglose& l = trabajo[static_cast<size_t>(p)];
            l.emision = mv.emision;
            l.vence = mv.vence;
            l.numero = mv.numero;
        }
        if (p >= 0 && c != "CORRE") {
            LineaDesglose& l = trabajo[static_cast<size_t>(p)];
            l.capital = mv.monto;
            l.emision = mv.emision;
            l.vence = mv.vence;
            l.cuenta = mv.codigo;
            // Also kept in the clean copy, so the breakdowns of later movements show this account
            // on the concept's line.
            limpia[static_cast<size_t>(p)].cuenta = mv.codigo;
            l.numero = mv.numero;
            // For a payment in 2023, movements of 2021 and before take the earlier-year codes,
            // while those of 2022 and 2023 take the current ones.
            const bool anterior = Y < P.year() - 1;
            for (size_t k = 0; k < 6; ++k) l.presupuesto[k] = anterior ? mv.an[k] : mv.cod[k];
            l.base = mv.baseImp;
            l.detalle = mv.detalle;
        }
        registrar(v, mv, trabajo, p, cuenta, conInteres, indice);
    }

    // C. After the walk.
    const bool bimestral = cfg::tipliquida(s) != 1;
    // bimestral was read just before because this call overwrites the setting; swapping them would
    // lose the bimonthly treatment below.
    if (politica->restableceTipoLiquidacion()) cfg::setTipliquida(s, 1);
    const bool conPronto = politica->netoConDescuentoDePronto();
    for (FilaDeuda& d : v.deudas) {
        // Under this policy the discounts of the walk are discarded from the debt rows, and only
        // the prompt-payment discount computed below can fill descuen.
        if (politica->conDescuentoDePronto()) d.descuen = Decimal{};
        if (bimestral && politica->bimestralSinInteres()) {
            d.interes = Decimal{};
            d.dias = std::max(0, diasEntre(d.vence, P));
        } else if (!bimestral && politica->diasSoloConInteres() && d.interes.isZero()) {
            d.dias = 0;
        }
        if (conPronto) d.neto = d.vlrliq + d.interes;
    }
    if (v.filasConceptos.empty() || !politica->conDescuentoDePronto()) return {};
    const int anioTrabajo = s.workingDate().isEmpty() ? 0 : s.workingDate().year();
    Date ultimo;
    for (const auto& f : v.filasConceptos) ultimo = std::max(ultimo, f.vence);
    // With 2024 as working year, a latest due date in 2025 selects the rows of 2024, and any other
    // selects those of 2023.
    const int anioFila = ultimo.year() > anioTrabajo ? anioTrabajo : anioTrabajo - 1;
    const FilaConceptos* elegida = nullptr;
    // Concept rows are ordered by due date, so the first match is the earliest due date of that
    // year.
    for (const auto& f : v.filasConceptos)
        if (f.ano == anioFila) {
            elegida = &f;
            break;
        }
    if (!elegida) return {};
    const int colRoraz = v.columna("RORAZ");
    if (colRoraz < 0 || elegida->valores[static_cast<size_t>(colRoraz)].sign() <= 0) return {};
    v.aDescuentos.clear();
    const std::string anioTasas = std::to_string(politica->anioDescuentoDePronto(P.year()));
    for (const auto& f : diaac)
        if (f.mes == P.month() && f.periodo == anioTasas && f.descuento.sign() > 0)
            v.aDescuentos.push_back(f);
    if (v.aDescuentos.empty()) return {};
    FilaDeuda* primera = nullptr;
    for (FilaDeuda& d : v.deudas)
        if (d.vence == elegida->vence && d.anio() == elegida->ano) {
            primera = &d;
            break;
        }
    if (!primera) return {};
    // Keeps the first debt row's own value as the starting amount, although the discounts are
    // worked out from the concept row.
    const Decimal valor = primera->vlrliq;
    auto conDescuento = calcularDescuentos(v, 0, *elegida, valor);
    if (!conDescuento) return conDescuento.status();
    // calcularDescuentos returns the reduced value, so the difference is zero or negative when
    // discounts apply: 95000 - 100000 = -5000.
    Decimal descuento = R(*conDescuento - valor);
    if (v.cuotas > 1) descuento = Decimal{};
    // Several debt rows can share the due date and year, for instance with different emission
    // dates. Each gets the full discount unless the policy limits it to the first.
    for (FilaDeuda& d : v.deudas) {
        if (d.vence != elegida->vence || d.anio() != elegida->ano) continue;
        if (politica->descuentoEnUnaFila() && &d != primera) continue;
        d.descuen = descuento;
        if (conPronto) d.neto += descuento;
    }
    return {};
}

storage::Result<Decimal> MotorDeuda::Impl::calcularDescuentos(const Valoracion& v, size_t i,
                                                              const FilaConceptos& fila,
                                                              const Decimal& valor) {
    // An index past the end means no discount; the value comes back unchanged except for rounding.
    if (i >= v.aDescuentos.size()) return R(valor);
    const TasaMes& t = v.aDescuentos[i];
    // A month that charges interest grants no prompt-payment discount.
    if (!t.intereses.isZero()) return R(valor);
    Decimal r = valor;
    // The amount of a code comes from its column or, when it has none, from a numeric session
    // variable of that name. A code found in neither place is skipped.
    for (const std::string& codigo : lista(t.conceptos)) {
        const int col = v.columna(codigo);
        std::optional<Decimal> n;
        if (col >= 0 && static_cast<size_t>(col) < fila.valores.size())
            n = fila.valores[static_cast<size_t>(col)];
        else if (const Value* x = s.get(codigo); x && x->isNumber())
            n = x->number();
        // Each deduction is rounded on its own, so the total can differ slightly from one rounding
        // of the sum. The special discounts below are rounded only at the end.
        if (n) r -= R(*n * t.descuento / cien());
    }
    if (tieneFilaMatdes) {
        const int colRoraz = v.columna("RORAZ");
        const Decimal roraz = colRoraz >= 0 && static_cast<size_t>(colRoraz) < fila.valores.size()
                                  ? fila.valores[static_cast<size_t>(colRoraz)]
                                  : Decimal{};
        // Cleared so that conditions cannot read the fields of the last movement walked; only the
        // establishment and session variables remain.
        camposMovimiento.clear();
        for (const std::string& codigo : descuentosOtorgados) {
            for (const auto& d : desesp) {
                if (d.codigo != codigo) continue;
                // Only a discount whose condition holds is taken.
                auto cumple = condicionEspecial(d);
                if (!cumple) return cumple.status();
                if (*cumple) r -= d.porcentaje * roraz / cien();
                // The first row of ICDESESP with the code decides, whether or not its condition
                // held.
                break;
            }
        }
    }
    return R(r);
}

// Can be called apart from valorar, so it loads the tables and the establishment itself. The rates
// come from val.aDescuentos, which a previous valuation has to have filled.
storage::Result<Decimal> MotorDeuda::calcularDescuentos(const Valoracion& val, size_t i,
                                                        const FilaConceptos& fila,
                                                        const Decimal& v) {
    STORAGE_TRY(m->cargar());
    STORAGE_TRY(m->leerEstablecimiento(val.matricula));
    return m->calcularDescuentos(val, i, fila, v);
}

storage::Result<Valoracion> MotorDeuda::valorar(const Solicitud& sol) {
    STORAGE_TRY(m->cargar());
    Valoracion v;
    v.matricula = core::text::trimmed(sol.matricula);
    v.fechaPago = sol.fechaPago;
    STORAGE_TRY(m->leerEstablecimiento(v.matricula));
    // Must follow leerEstablecimiento, which clears the variables and would lose the caller's
    // instalments.
    if (sol.cuotas) m->fijarCuotas(*sol.cuotas);
    bool seguir = false;
    STORAGE_TRY(m->deudaAbierta(v, seguir));
    if (!seguir) return v;
    STORAGE_TRY(m->interesesYDescuentos(v));
    // Skipped after a stop for missing rates, which leaves otrosConceptos false, and when the debt
    // turned out to be paid.
    if (v.otrosConceptos && !v.yaPago && m->politica->valoraOtrosConceptos())
        STORAGE_TRY(m->otrosConceptos(v, sol));
    return v;
}

// The payment-time concepts: the sheet in payment mode once per concept row.
storage::Status MotorDeuda::Impl::otrosConceptos(Valoracion& v, const Solicitud& sol) {
    // Built at first use and kept for later valuations, so its policy is fixed then. A null policy
    // leaves the choice to the evaluator.
    if (!evaluador) {
        // The sheet's evaluation follows the valuation's variant of "=" bases.
        struct SinBaseConIgual : billing::PoliticaEvaluacion {
            bool baseConIgualAlPagar() const override { return false; }
        };
        std::shared_ptr<const billing::PoliticaEvaluacion> pe;
        if (!politica->baseConIgualAlPagar()) pe = std::make_shared<SinBaseConIgual>();
        evaluador = std::make_unique<billing::EvaluadorHoja>(carpeta, s, dialogs, pe);
        evaluador->setEscribirTemporal(false);
    }
    if (v.filasConceptos.empty()) return {};
    STORAGE_TRY(evaluador->iniciarValoracion(
        v.matricula, sol.cuotas.value_or(cuotasEstablecimiento), v.fechaPago, sol.auxConcep));
    // Without instalments from the caller nothing is replaced here; with them, the evaluator must
    // see the changed XCUOTAS instead of the stored one.
    if (sol.cuotas) {
        std::vector<std::pair<std::string, Value>> campos = camposX;
        campos.emplace_back("LAMATRICULA", Value(v.matricula));
        evaluador->fijarEstablecimiento(v.matricula, campos);
    }
    // Ends the evaluator's valuation on every way out, including the error returns inside the
    // loop. It is created only after iniciarValoracion has succeeded.
    struct Terminar {
        billing::EvaluadorHoja& e;
        ~Terminar() { e.terminarValoracion(); }
    } terminar{*evaluador};
    std::map<std::string, const FilaHojaPago*> hojaDe;
    for (const auto& h : hoja) hojaDe[h.codcon] = &h;
    const Date P = v.fechaPago;
    bool cuotaCobrada = false;

    for (size_t k = 0; k < v.filasConceptos.size(); ++k) {
        FilaConceptos& fc = v.filasConceptos[k];
        const int Y = fc.ano;
        // Set before the evaluation so that the sheet's expressions can read the due date of the
        // row in turn.
        s.set("elvencimiento", fc.vence);
        FilaDeuda* deuda = nullptr;
        Date emisionDelAnio;
        // The debt row needs the same year and due date, and the first match is used. The emission
        // date of the year comes from its first debt row, which may have another due date.
        for (FilaDeuda& d : v.deudas) {
            if (d.anio() != Y) continue;
            if (emisionDelAnio.isEmpty()) emisionDelAnio = d.emision;
            if (!deuda && d.vence == fc.vence) deuda = &d;
        }
        billing::EvaluadorHoja::Deuda dd{std::to_string(Y), deuda ? deuda->emision : Date{},
                                         fc.vence, emisionDelAnio};
        auto filas = evaluador->evaluarDeuda(dd);
        if (!filas) return filas.status();
        Decimal total;
        for (const auto& f : *filas) total += f.contribuye;
        // Comes before the test for a debt row, so a first positive total changes the instalments
        // even when there is no row to charge it to.
        if (total.sign() > 0 && !cuotaCobrada && politica->cuotasUnoTrasPrimerCobro()) {
            // The rows after this one see a single instalment.
            cuotaCobrada = true;
            // Updates camposX, so it has to run before the copy for the evaluator is taken.
            fijarCuotas(1);
            std::vector<std::pair<std::string, Value>> campos = camposX;
            campos.emplace_back("LAMATRICULA", Value(v.matricula));
            evaluador->fijarEstablecimiento(v.matricula, campos);
        }
        if (total.sign() <= 0 || !deuda) continue;
        Desglose* b = nullptr;
        if (auto it = v.desgloses.find(Valoracion::nombreDesglose(*deuda)); it != v.desgloses.end())
            b = &it->second;
        SumaAnio* suma = nullptr;
        for (auto& sa : v.sumas)
            if (sa.ano == Y) suma = &sa;
        for (const billing::FilaHoja& f : *filas) {
            if (f.esFormula()) continue;
            if (f.codcon == "FORMU") {
                // Looks in crudos because the payments are no longer in v.copia at this stage.
                const bool pagado = std::any_of(crudos.begin(), crudos.end(), [&](const Crudo& c) {
                    return c.tipo == "CA" && c.codcon == "FORMU" && c.anio == Y;
                });
                // FORMU is charged with the first concept row only, and not again in a year where
                // it was paid, unless the policy allows it.
                if ((pagado && !politica->formuAunquePagado()) || k != 0) continue;
            }
            if (f.contribuye.isZero() || !f.seCobraAlPagar()) continue;
            const Decimal monto = f.contribuye;
            const int col = v.columna(f.codcon);
            if (col >= 0) {
                fc.valores[static_cast<size_t>(col)] = monto;
                if (suma) suma->sumas[static_cast<size_t>(col)] = monto;
            }
            // Telling the evaluator that the receipt was charged is what keeps it from being
            // repeated for later rows, when the policy wants it once.
            if (f.codcon == "RECIB") {
                v.yaRecibo = true;
                if (!politica->reciboEnCadaFila()) evaluador->marcarReciboCobrado();
            }
            deuda->neto += monto;
            v.codConca = f.codcon;
            // The net includes the concept in either mode; the breakdown changes only in payment
            // mode and if the row has one.
            if (!sol.modoPago || !b) continue;
            auto lp = std::find_if(b->begin(), b->end(),
                                   [&](const LineaDesglose& l) { return l.codcon == f.codcon; });
            if (lp == b->end()) continue;
            const LineaDesglose& uno = (*b)[0];
            const LineaDesglose* dos = b->size() > 1 ? &(*b)[1] : nullptr;
            lp->capital = monto;
            lp->base = monto;
            // The concept has no movement of its own, so invoice and dates are borrowed from the
            // first breakdown line, or from the second where the first has none.
            lp->emision = !uno.emision.isEmpty() || !dos ? uno.emision : dos->emision;
            lp->numero = !uno.numero.empty() || !dos ? uno.numero : dos->numero;
            lp->vence = !uno.vence.isEmpty() || !dos ? uno.vence : dos->vence;
            const FilaHojaPago* h = hojaDe.count(f.codcon) ? hojaDe[f.codcon] : nullptr;
            if (h) {
                // The same year limit as in the walk, but the codes come from the sheet, since
                // there is no movement to take them from.
                const bool anterior = Y < P.year() - 1;
                for (size_t j = 0; j < 5; ++j)
                    lp->presupuesto[j] =
                        h->codigo(std::string(anterior ? "an_" : "cod_") + kCodigos[j]);
                lp->detalle = h->actividad;
            }
        }
    }
    return {};
}

}  // namespace payments
