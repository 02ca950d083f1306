/*
 * Values the rows of the liquidation sheet by the rule tables of their concepts, both when an
 * establishment is billed and when a debt is paid. The evaluator loads the sheet and the concept
 * catalogue once, reads rule tables as they are needed, and evaluates expressions over four joined
 * scopes: locals, concept amounts, establishment fields and session. Rows run in order and a
 * concept leaves its amount in a variable, which later rules and formulas read. In billing mode a
 * policy object picks the variant rules. Payment needs iniciarValoracion first and
 * terminarValoracion afterwards, because session values change in between.
 */
#include "billing/evaluation.h"

#include <algorithm>

#include "core/engine_messages.h"
#include "tablas.h"

namespace billing {

using expr::Decimal;
using expr::Value;

namespace {

// ICMLQPRV is only read here; amounts are written to its working copy TEMLQPRV, which has the same
// layout.
constexpr std::string_view kHoja = "ICMLQPRV";
constexpr std::string_view kTemporal = "TEMLQPRV";
// How long a reading of the sheet waits for another workstation's save of it.
constexpr int kEsperaHojaMs = 3000;

bool contiene(std::string_view texto, std::string_view parte) {
    return texto.find(parte) != std::string_view::npos;
}

std::string anioTexto(int anio) {
    return std::to_string(anio);
}

// Text that is no number counts as 0, so " 2023 " gives 2023 and an empty year gives 0.
int aEntero(std::string_view s) {
    auto d = Decimal::parse(core::text::trimmed(s));
    return d ? static_cast<int>(d->toInt64()) : 0;
}

// The record numbers of the rows whose field `campo` holds `clave`, through
// the tag `tag` when the table has one on that field (in file order); nullopt
// without such a tag, when the caller scans instead.
std::optional<storage::Result<std::vector<uint32_t>>> filasPorTag(storage::Table& t,
                                                                  std::string_view tag,
                                                                  std::string_view campo,
                                                                  const std::string& clave) {
    const int i = t.fieldIndex(campo);
    if (i < 0 || clave.empty()) return std::nullopt;
    bool conTag = false;
    for (const auto& d : t.tags())
        if (core::text::upper(d.name) == core::text::upper(tag) &&
            core::text::upper(core::text::trimmed(d.expression)) == core::text::upper(campo))
            conTag = true;
    if (!conTag) return std::nullopt;
    // The key is filled with blanks to the field's width before the search: "A12" on a field of
    // width 10 gets seven blanks. A key already as wide as the field goes as it is.
    std::string k = clave;
    const size_t ancho = static_cast<size_t>(t.fields()[static_cast<size_t>(i)].width);
    if (k.size() < ancho) k.append(ancho - k.size(), ' ');
    auto r = t.seek(tag, Value(k));
    // A failed search is returned inside the optional, so callers can tell it from "no such tag",
    // which sends them to a scan.
    if (!r) return storage::Result<std::vector<uint32_t>>(r.status());
    std::vector<uint32_t> orden = *r;
    // Record numbers in rising order are file order. primerMovimiento takes the first match, so
    // the tag path must list the movements in the same order as the scan.
    std::sort(orden.begin(), orden.end());
    return storage::Result<std::vector<uint32_t>>(std::move(orden));
}

}  // namespace

// The total row is recognised by where its first "=" stands: index 5 or 8, counted from 0.
// "TOTAL=RORAZ" has it at 5 and qualifies, "SUMA=RORAZ" has it at 4 and is passed over. The first
// such row wins, and nullopt means the sheet has none.
std::optional<Decimal> totalDeLaHoja(std::span<const FilaHoja> filas) {
    for (const FilaHoja& f : filas) {
        const size_t p = f.actividad.find('=');
        if (p == 5 || p == 8) return f.contribuye;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- policies

bool PoliticaEvaluacion::anulaConcepto(std::string_view c) const {
    // A concept named here has its amount put to 0 after its rule has been evaluated, so a faulty
    // expression in the rule still stops the evaluation.
    return c == "RECOF" || c == "CORRE" || c == "INEXA";
}

expr::Expected<Value> PoliticaEvaluacion::penalidad(std::string_view nombre,
                                                    const ArgumentosPenalidad& a,
                                                    ContextoPenalidad& ctx) const {
    const core::Session& s = ctx.sesion();
    if (nombre == "EXTEMPO") {
        DatosExtempo d;
        d.fechaTrabajo = s.workingDate();
        d.fechaCargo = s.date("g_fec_fc");
        d.periodoFc = s.integer("g_periodo_fc");
        d.anioLiquidar = aEntero(ctx.anioEvaluado());
        // A variable that is missing or of another type leaves the default in place, so an
        // establishment without XEMPLAZAM is treated by the default of DatosExtempo.
        if (const Value* v = ctx.variable("XEMPLAZAM"); v && v->isLogical())
            d.emplazado = v->logical();
        if (const Value* v = ctx.variable("XNUM_IDE_ES"); v && v->isText()) d.numIdeEs = v->text();
        // The rate is looked up only for a summoned establishment, so the late-filing rule table
        // is not touched for the others.
        if (d.emplazado) {
            auto p = ctx.porcentajeEmplazamiento(ctx.anioEvaluado());
            if (!p) return expr::Error{0, p.status().message()};
            d.porEmpl = *p;
        }
        auto sal = ctx.sdmlv();
        if (!sal) return expr::Error{0, sal.status().message()};
        d.sdmlv = *sal;
        d.redondeo = s.integer("g_redondeo");
        auto r = extempoFacturacion(a, d);
        if (!r) return r.error();
        // Warnings and the legend go back through the context, because the policy is const and
        // keeps no state of its own.
        for (const auto& aviso : r->avisos) ctx.avisar(aviso);
        ctx.fijarLeyenda(r->leyenda);
        return Value(r->valor);
    }
    if (nombre == "SANMI") {
        auto sal = ctx.sdmlv();
        if (!sal) return expr::Error{0, sal.status().message()};
        auto r = sanmiFacturacion(a, s.number("g_ingrbrutos"), *sal);
        for (const auto& aviso : r.avisos) ctx.avisar(aviso);
        return Value(r.valor);
    }
    // correccion and inexa give 0 on the billing screen.
    return Value(Decimal{});
}

// Narrower than the base policy: CORRE and INEXA keep their amounts, since this screen charges
// them through the penalty routine below.
bool PoliticaCorrecciones::anulaConcepto(std::string_view c) const {
    return c == "RECOF";
}

expr::Expected<Value> PoliticaCorrecciones::penalidad(std::string_view nombre,
                                                      const ArgumentosPenalidad& a,
                                                      ContextoPenalidad& ctx) const {
    if (nombre == "CORRECCION" || nombre == "INEXA") {
        // Both penalties are measured against what was charged earlier for the year being
        // evaluated, so a failure to read that sum becomes an expression error rather than a
        // penalty computed on 0.
        auto previo = ctx.sumaAnterior(aEntero(ctx.anioEvaluado()));
        if (!previo) return expr::Error{0, previo.status().message()};
        return Value(correccionPenalidad(a, *previo));
    }
    // The corrections screen counts no late filing and has no minimum penalty.
    return Value(Decimal{});
}

expr::Expected<Value> PoliticaFacturacionGeneral::penalidad(std::string_view nombre,
                                                            const ArgumentosPenalidad& a,
                                                            ContextoPenalidad& ctx) const {
    if (nombre == "EXTEMPO") {
        const core::Session& s = ctx.sesion();
        auto r = extempoFacturacionGeneral(a, s.integer("g_periodo_fc"), s.date("g_fec_fc"),
                                           s.integer("g_liqredondeo"));
        if (!r) return r.error();
        return Value(r->valor);
    }
    // General billing offers no other penalty routine: such a base gives 0.
    return Value(Decimal{});
}

// ---------------------------------------------------------------- evaluator

EvaluadorHoja::EvaluadorHoja(std::filesystem::path dataFolder, core::Session& session,
                             core::Dialogs& dialogs,
                             std::shared_ptr<const PoliticaEvaluacion> politica)
    : m_folder(std::move(dataFolder)),
      m_session(session),
      m_dialogs(dialogs),
      m_politica(politica ? std::move(politica) : std::make_shared<PoliticaEvaluacion>()) {
    // The scope holds pointers to these members and to the session's scope, so values set later
    // are seen without joining them again, and the session must outlive the evaluator.
    m_scope.push(&m_locales);
    m_scope.push(&m_conceptos);
    m_scope.push(&m_establecimiento);
    m_scope.push(&m_session.scope());
    // Each name is copied into its own string for the lambda. The lambda also keeps this, so the
    // evaluator must stay at its address while the functions are in use. A call takes from 1 to 9
    // arguments.
    for (std::string_view nombre : {"EXTEMPO", "SANMI", "CORRECCION", "INEXA"}) {
        std::string n(nombre);
        m_funciones.add(
            n, 1, 9, [this, n](std::span<const Value> args) { return llamarPenalidad(n, args); });
    }
}

EvaluadorHoja::~EvaluadorHoja() {
    // A valuation left open by an early return of the caller still gives the session back its year
    // and filing date.
    if (m_valorando) restaurarValoracion();
}

// Drops all that was read from the tables, together with the compiled expressions; the next cargar
// reads the sheet anew. Pointers obtained from tablaReglas and references from compilar are dead
// after this call.
void EvaluadorHoja::recargar() {
    m_cargado = false;
    m_hoja.clear();
    m_catalogo.clear();
    m_reglas.clear();
    m_sdmlv.reset();
    m_compilados.clear();
}

// Shows the text and returns it as a status, so a caller that receives the status knows the user
// has already been told.
storage::Status EvaluadorHoja::fallo(std::string texto) {
    m_dialogs.stop(texto);
    return storage::Status::invalid(std::move(texto));
}

storage::Status EvaluadorHoja::falloExpresion(const std::string& tabla, uint32_t fila,
                                              const std::string& texto, const expr::Error& e) {
    // The parser counts positions from 0 and the user from 1: an error at position 0 is shown as
    // "posición 1".
    return fallo("Error en la expresión de la tabla " + tabla + ", fila " + std::to_string(fila) +
                 ":\n" + texto + "\n" + e.message + " (posición " + std::to_string(e.position + 1) +
                 ")");
}

// Runs once and then returns at the first line until recargar clears the flag. The public
// evaluations call it themselves, directly or through iniciarValoracion.
storage::Status EvaluadorHoja::cargar() {
    if (m_cargado) return {};
    auto hoja = detail::abrirTabla(m_folder, kHoja);
    if (!hoja) return fallo(hoja.status().message());
    storage::Table& t = **hoja;
    // The sheet is replaced whole under a lock of its table; reading it under
    // the same lock never sees another workstation's save half done.
    if (auto st = t.lockTable(kEsperaHojaMs); !st) {
        if (st.code() == storage::Code::Locked)
            return fallo(
                "La hoja de liquidación (ICMLQPRV) se está guardando en otra estación. "
                "Intente de nuevo.");
        return fallo(core::spanishMessage(st));
    }
    // Releases the lock on each way out, the early error returns included. It is declared after
    // the open table, so it runs before the table is closed.
    struct Liberar {
        storage::Table& t;
        // Nothing is written under this lock: a failed release leaves nothing to mend.
        ~Liberar() { (void)t.unlockTable(); }
    } liberar{t};
    // The layout and the two field positions are kept because escribirTemporal builds and fills
    // the working copy from them after this table is closed.
    m_layoutHoja = t.fields();
    m_iContribuye = t.fieldIndex("contribuye");
    m_iMarcar = t.fieldIndex("marcar");
    const int iRen = t.fieldIndex("renglon"), iAct = t.fieldIndex("actividad"),
              iCod = t.fieldIndex("codcon");
    auto filas = detail::leerFilas(t);
    if (!filas) return fallo(filas.status().message());
    m_hoja.clear();
    for (auto& r : *filas) {
        FilaHoja f;
        f.renglon = static_cast<int>(detail::numero(r, iRen).toInt64());
        f.actividad = detail::texto(r, iAct);
        f.codcon = core::text::trimmed(detail::texto(r, iCod));
        // Moved last: the lines above still read from the record.
        f.registro = std::move(r);
        m_hoja.push_back(std::move(f));
    }
    // The order of rows decides what a formula can see, since it reads the amounts of the concepts
    // before it. The stable sort leaves rows with an equal renglon in file order.
    std::stable_sort(m_hoja.begin(), m_hoja.end(),
                     [](const FilaHoja& a, const FilaHoja& b) { return a.renglon < b.renglon; });

    m_catalogo.clear();
    // A missing catalogue is accepted and leaves the map empty. Billing still works then, but
    // evaluarDeuda passes over concepts that are not in the map, so it values none.
    if (auto cat = detail::abrirTabla(m_folder, "ICCONCEP")) {
        storage::Table& c = **cat;
        auto cf = detail::leerFilas(c);
        if (!cf) return fallo(cf.status().message());
        const int iC = c.fieldIndex("codcon"), iB = c.fieldIndex("cntblzar"),
                  iG = c.fieldIndex("generar");
        for (const auto& r : *cf) {
            const std::string code = core::text::trimmed(detail::texto(r, iC));
            // Blank codes are skipped and the first row of a repeated code wins.
            if (code.empty() || m_catalogo.count(code)) continue;
            m_catalogo[code] = {core::text::upper(core::text::trimmed(detail::texto(r, iB))),
                                core::text::upper(core::text::trimmed(detail::texto(r, iG)))};
        }
    } else if (cat.status().code() != storage::Code::NotFound) {
        return fallo(cat.status().message());
    }
    for (FilaHoja& f : m_hoja) {
        if (auto it = m_catalogo.find(f.codcon); !f.esFormula() && it != m_catalogo.end()) {
            f.cntblzar = it->second.cntblzar;
            f.generar = it->second.generar;
        }
    }
    // Set at the very end, so a load that failed halfway is tried again from the start on the next
    // call.
    m_cargado = true;
    return {};
}

// Gives the rules of a concept from the cache, or reads them from the table named "IC" plus the
// code: "RORAZ" gives ICRORAZ. The pointer leads into m_reglas and is good until recargar. A table
// enters the cache only when it was read whole, so a failure is tried again next time.
storage::Result<const EvaluadorHoja::TablaReglas*> EvaluadorHoja::tablaReglas(
    const std::string& codigo) {
    if (auto it = m_reglas.find(codigo); it != m_reglas.end()) return &it->second;
    // The code becomes a file name: only the characters a concept code may hold.
    const bool codigoValido = !codigo.empty() && codigo.size() <= 5 &&
                              std::all_of(codigo.begin(), codigo.end(), [](char ch) {
                                  return (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
                              });
    // The code must have one to five characters, capitals or digits: "AVYTA" passes, "avyta" and
    // "AVYTAS" are refused before a file name is made of them.
    if (!codigoValido) return fallo("El código de concepto \"" + codigo + "\" no es válido");
    TablaReglas tr;
    tr.nombre = "IC" + codigo;
    auto t = detail::abrirTabla(m_folder, tr.nombre);
    if (!t) {
        if (t.status().code() == storage::Code::NotFound)
            return fallo("No existe la tabla de reglas " + tr.nombre + " del concepto " + codigo);
        return fallo(t.status().message());
    }
    storage::Table& tab = **t;
    auto filas = detail::leerFilasNumeradas(tab);
    if (!filas) return fallo(filas.status().message());
    const int iD = tab.fieldIndex("vigenciad"), iH = tab.fieldIndex("vigenciah"),
              iDe = tab.fieldIndex("descripcio"), iP = tab.fieldIndex("porcentaje"),
              iV = tab.fieldIndex("valor"), iC = tab.fieldIndex("condicion"),
              iB = tab.fieldIndex("base"), iCo = tab.fieldIndex("codigo"),
              iE = tab.fieldIndex("por_empl");
    for (const auto& f : *filas) {
        FilaRegla r;
        // The record number in the file, kept so that an error message can point the user to the
        // row.
        r.fila = f.recno;
        r.vigenciad = core::text::trimmed(detail::texto(f.registro, iD));
        r.vigenciah = core::text::trimmed(detail::texto(f.registro, iH));
        r.descripcio = core::text::trimmed(detail::texto(f.registro, iDe));
        r.porcentaje = detail::numero(f.registro, iP);
        r.valor = detail::numero(f.registro, iV);
        r.condicion = core::text::trimmed(detail::texto(f.registro, iC));
        r.base = core::text::trimmed(detail::texto(f.registro, iB));
        r.codigo = core::text::trimmed(detail::texto(f.registro, iCo));
        r.porEmpl = detail::numero(f.registro, iE);
        tr.filas.push_back(std::move(r));
    }
    auto [it, _] = m_reglas.emplace(codigo, std::move(tr));
    return &it->second;
}

storage::Result<std::vector<FilaRegla>> EvaluadorHoja::reglas(std::string_view codigo) {
    auto t = tablaReglas(core::text::trimmed(codigo));
    if (!t) return t.status();
    return (*t)->filas;
}

// Programs are kept by their text, failed compilations included, so a rule evaluated for many rows
// is parsed once. The functions must be registered before the first call, since the program is
// compiled against them; the constructor does that.
const expr::Expected<expr::Program>& EvaluadorHoja::compilar(const std::string& texto) {
    auto it = m_compilados.find(texto);
    if (it == m_compilados.end())
        it = m_compilados.emplace(texto, expr::Program::compile(texto, &m_funciones)).first;
    return it->second;
}

// Finds the type without evaluating. nullopt covers both a text that does not compile and one
// whose type cannot be told, so a comparison with Number is false in both cases.
std::optional<expr::Type> EvaluadorHoja::clasificar(const std::string& texto) {
    const auto& p = compilar(texto);
    if (!p) return std::nullopt;
    return p->classify(m_scope, m_opciones);
}

expr::Expected<Value> EvaluadorHoja::evaluar(const std::string& texto) {
    const auto& p = compilar(texto);
    if (!p) return p.error();
    return p->eval(m_scope, m_opciones);
}

// For expressions that must give a number: any other result stops with a message. `mostrado` is
// the text to show in that message when it differs from the evaluated one, as when the leading "="
// was cut off and the user should see the rule as stored.
storage::Result<Decimal> EvaluadorHoja::numeroDe(const std::string& tabla, uint32_t fila,
                                                 const std::string& texto, bool redondear,
                                                 const std::string* mostrado) {
    const std::string& visto = mostrado ? *mostrado : texto;
    auto v = evaluar(texto);
    if (!v) return falloExpresion(tabla, fila, visto, v.error());
    if (!v->isNumber())
        return falloExpresion(tabla, fila, visto, expr::Error{0, "El resultado no es un número"});
    return redondear ? v->number().round(liqRedondeo()) : v->number();
}

// Has three outcomes: a number, an empty optional for a valid expression of another type, and an
// error for one that fails. Callers turn the empty optional into 0, so a base that is a plain text
// value charges nothing while a misspelt name stops.
storage::Result<std::optional<Decimal>> EvaluadorHoja::valorDeBase(const std::string& tabla,
                                                                   uint32_t fila,
                                                                   const std::string& texto,
                                                                   const std::string& mostrado) {
    const auto& p = compilar(texto);
    if (!p) return falloExpresion(tabla, fila, mostrado, p.error());
    const std::optional<expr::Type> tipo = p->classify(m_scope, m_opciones);
    if (tipo && *tipo != expr::Type::Number) return std::optional<Decimal>{};
    // Evaluated also when the classification failed: its error names the
    // unknown name or the mismatch, and a base must never count 0 silently.
    auto v = p->eval(m_scope, m_opciones);
    if (!v) return falloExpresion(tabla, fila, mostrado, v.error());
    if (!v->isNumber()) return std::optional<Decimal>{};
    return std::optional<Decimal>{v->number()};
}

// Tests a base whose amount the rule is going to ignore. The expression is really evaluated and
// the value thrown away, so penalty functions inside it run and may show their warnings. A base
// that is just "=" passes.
storage::Status EvaluadorHoja::revisarBase(const std::string& tabla, uint32_t fila,
                                           const std::string& base) {
    const std::string texto =
        !base.empty() && base.front() == '=' ? core::text::trimmed(base.substr(1)) : base;
    if (texto.empty()) return {};
    auto v = valorDeBase(tabla, fila, texto, base);
    if (!v) return v.status();
    return {};
}

storage::Result<bool> EvaluadorHoja::condicion(const std::string& tabla, const FilaRegla& r) {
    // A row without a condition applies throughout its validity years.
    if (r.condicion.empty()) return true;
    auto v = evaluar(r.condicion);
    if (!v) return falloExpresion(tabla, r.fila, r.condicion, v.error());
    if (!v->isLogical())
        return falloExpresion(tabla, r.fila, r.condicion,
                              expr::Error{0, "La condición no es lógica"});
    return v->logical();
}

bool EvaluadorHoja::valida(const FilaRegla& r, const std::string& anio) const {
    // Years are compared as text with both ends included: "2023" lies within "2020" to "2023". A
    // blank start admits any year, while a blank end admits none, because "2023" is greater than
    // an empty text.
    return anio >= r.vigenciad && anio <= r.vigenciah;
}

void EvaluadorHoja::fijarConcepto(const std::string& codigo, Value v) {
    m_conceptos.set(codigo, std::move(v));
}

// A field that is missing or not logical counts as not exempt, so the charge stands.
bool EvaluadorHoja::exento() const {
    const Value* v = m_establecimiento.get("XEXENTO");
    return v && v->isLogical() && v->logical();
}

int EvaluadorHoja::liqRedondeo() const {
    return m_session.integer("g_liqredondeo");
}

const Value* EvaluadorHoja::valor(std::string_view nombre) const {
    // Names are folded before the search, so callers may write them in the case they like.
    return m_scope.lookup(expr::foldName(nombre));
}

Decimal EvaluadorHoja::variableConcepto(std::string_view codigo) const {
    const Value* v = m_conceptos.get(codigo);
    return v && v->isNumber() ? v->number() : Decimal{};
}

void EvaluadorHoja::avisar(std::string_view texto) {
    if (m_modo == Modo::Pago) {
        // At payment time each warning is shown once per valued row.
        if (!m_avisosMostrados.insert(std::string(texto)).second) return;
    }
    m_dialogs.warn(texto);
}

// Takes the value from the first row of ICPARAME and keeps it until recargar. An empty table gives
// 0, which is kept too; a failure is not kept and comes back without a message, so the caller
// reports it.
storage::Result<Decimal> EvaluadorHoja::sdmlv() {
    if (m_sdmlv) return *m_sdmlv;
    auto t = detail::abrirTabla(m_folder, "ICPARAME");
    if (!t) return t.status();
    auto filas = detail::leerFilas(**t);
    if (!filas) return filas.status();
    m_sdmlv =
        filas->empty() ? Decimal{} : detail::numero(filas->front(), (*t)->fieldIndex("sdmlv"));
    return *m_sdmlv;
}

storage::Result<Decimal> EvaluadorHoja::porcentajeEmplazamiento(std::string_view anio) {
    // Without a late-filing rule table no row covers the year: the rate is 0,
    // which the penalty warns about.
    if (!m_reglas.count("EXTEM") && !detail::existeTabla(m_folder, "ICEXTEM")) return Decimal{};
    auto t = tablaReglas("EXTEM");
    if (!t) return t.status();
    const std::string y(anio);
    for (const auto& r : (*t)->filas)
        if (valida(r, y)) return r.porEmpl;
    return Decimal{};
}

// Adds up what was already charged to the establishment for the year under three codes. With RORAZ
// 100, AVYTA 20 and another concept 5 the sum is 120. During a valuation it uses the movements
// iniciarValoracion loaded; otherwise it reads ICTRAKEL on each call, so rows saved since the last
// call count.
storage::Result<Decimal> EvaluadorHoja::sumaAnterior(int anio) {
    auto esPrevio = [](const std::string& c) {
        return c == "RORAZ" || c == "AVYTA" || c == "AVITA";
    };
    Decimal total;
    if (m_valorando) {
        for (const auto& m : m_movimientos)
            if (m.anio == anio && esPrevio(m.codcon)) total += m.monto;
        return total;
    }
    auto t = detail::abrirTabla(m_folder, "ICTRAKEL");
    if (!t) return t.status();
    storage::Table& tab = **t;
    const int iA = tab.fieldIndex("apu_dir"), iC = tab.fieldIndex("codcon"),
              iP = tab.fieldIndex("prdopago"), iM = tab.fieldIndex("monto");
    auto filas = detail::leerFilas(tab);
    if (!filas) return filas.status();
    for (const auto& r : *filas) {
        if (core::text::trimmed(detail::texto(r, iA)) != m_matricula) continue;
        if (detail::numero(r, iP).toInt64() != anio) continue;
        if (!esPrevio(core::text::trimmed(detail::texto(r, iC)))) continue;
        total += detail::numero(r, iM);
    }
    return total;
}

// Entry point of the penalty functions called from rule expressions. The mode chooses the
// behaviour: billing asks the policy, payment uses the fixed routines below.
expr::Expected<Value> EvaluadorHoja::llamarPenalidad(std::string_view nombre,
                                                     std::span<const Value> args) {
    auto a = leerArgumentos(args);
    if (!a) return a.error();
    if (m_modo == Modo::Facturacion) return m_politica->penalidad(nombre, *a, *this);

    // The payments screen's routines.
    if (nombre == "EXTEMPO") return Value(Decimal{});  // late filing is charged at billing
    if (nombre == "SANMI") {
        auto sal = sdmlv();
        if (!sal) return expr::Error{0, sal.status().message()};
        const expr::Date fecFac = m_session.date("g_fec_fac");
        const expr::Date fecFc = m_session.date("g_fec_fc");
        // The reference year comes from the invoice date, then from the filing date, then from the
        // year being evaluated: with no invoice date and a filing date in 2023 it is 2023.
        const int anioRef =
            !fecFac.isEmpty() ? fecFac.year() : (!fecFc.isEmpty() ? fecFc.year() : aEntero(m_anio));
        auto r = sanmiPago(*a, m_session.number("g_ingrbrutos"), *sal, fecFc,
                           m_session.integer("g_periodo_fc"), anioRef);
        if (!r) return r.error();
        for (const auto& aviso : r->avisos) avisar(aviso);
        return Value(r->valor);
    }
    // Of the registered names CORRECCION and INEXA are left. The year is read from g_periodo,
    // which fijarAnioDeuda has set to the debt's year.
    auto previo = sumaAnterior(aEntero(m_session.text("g_periodo")));
    if (!previo) return expr::Error{0, previo.status().message()};
    return Value(correccionPenalidad(*a, *previo));
}

// Turns the fields of the ICMAE row into variables named "X" plus the field name in capitals, so
// the field exento is read as XEXENTO. The old variables are cleared only when the row is found: a
// failed call leaves the previous establishment in place.
storage::Status EvaluadorHoja::cargarEstablecimiento(std::string_view matricula) {
    auto t = detail::abrirTabla(m_folder, "ICMAE", storage::OpenMode::Shared, true);
    if (!t) return fallo(t.status().message());
    storage::Table& tab = **t;
    const int iM = tab.fieldIndex("matricula");
    if (iM < 0) return fallo("ICMAE sin el campo matricula");
    const std::string mat = core::text::trimmed(matricula);
    auto fijar = [&](const storage::Record& r) {
        m_establecimiento.clear();
        for (size_t i = 0; i < tab.fields().size(); ++i)
            m_establecimiento.set("X" + core::text::upper(tab.fields()[i].name), r[i]);
        // Set after the fields and without the "X", so expressions find the trimmed code under
        // this name.
        m_establecimiento.set("LAMATRICULA", mat);
        m_matricula = mat;
    };
    // By the registration-code tag when the table has it.
    if (auto porTag = filasPorTag(tab, "icmaex1", "matricula", mat)) {
        if (!*porTag) return fallo(porTag->status().message());
        // The row is checked again because the search can return deleted rows or keys that differ
        // after trimming.
        for (uint32_t rn : porTag->value()) {
            auto r = tab.read(rn);
            if (!r) return fallo(r.status().message());
            if (r->deleted || !(*r)[static_cast<size_t>(iM)].isText() ||
                core::text::trimmed((*r)[static_cast<size_t>(iM)].text()) != mat)
                continue;
            fijar(*r);
            return {};
        }
        // With a tag the answer is final; no scan follows.
        return fallo("MATRICULA NO EXISTE");
    }
    // Compares the stored code and decodes only the establishment's row.
    storage::Cursor c = tab.scan();
    while (c.valid()) {
        if (core::text::trimmed(c.raw(iM)) == mat) {
            m_establecimiento.clear();
            for (size_t i = 0; i < tab.fields().size(); ++i)
                m_establecimiento.set("X" + core::text::upper(tab.fields()[i].name),
                                      c.get(static_cast<int>(i)));
            m_establecimiento.set("LAMATRICULA", mat);
            m_matricula = mat;
            return {};
        }
        (void)c.next();
    }
    // A scan that stopped on a read error must not be reported as an unknown establishment.
    if (!c.status().isOk()) return fallo(c.status().message());
    return fallo("MATRICULA NO EXISTE");
}

// The same set-up from values the caller already holds, without reading ICMAE. The names are used
// as given, so they must carry their "X" already.
void EvaluadorHoja::fijarEstablecimiento(
    std::string_view matricula, std::span<const std::pair<std::string, Value>> variablesX) {
    m_establecimiento.clear();
    for (const auto& [nombre, v] : variablesX) m_establecimiento.set(nombre, v);
    m_matricula = core::text::trimmed(matricula);
    m_establecimiento.set("LAMATRICULA", m_matricula);
}

storage::Status EvaluadorHoja::reiniciarConceptos() {
    STORAGE_TRY(cargar());
    // Puts the concepts of the sheet to 0; other names set in the same scope stay as they were.
    // Without it a formula could read an amount left by an earlier evaluation.
    for (const auto& f : m_hoja)
        if (!f.esFormula()) fijarConcepto(f.codcon, Value(Decimal{}));
    return {};
}

// Billing mode, one concept: the last applying rule row decides.
storage::Result<EvaluadorHoja::ResultadoConcepto> EvaluadorHoja::conceptoFacturacion(
    const std::string& c, const Decimal& A) {
    auto tr = tablaReglas(c);
    if (!tr) return tr.status();
    const TablaReglas& t = **tr;
    ResultadoConcepto res;
    // A rule table without rows leaves the variable untouched and the row unwritten.
    if (t.filas.empty()) return res;
    const PoliticaEvaluacion& pol = *m_politica;
    // Set before the loop from the first row, whether or not that row applies, so the conditions
    // and bases of all the rows can read it.
    if (pol.fijaValorExtem()) m_locales.set("VALOREXTEM", t.filas.front().valor);
    const int liq = liqRedondeo();
    Decimal R;
    bool aplico = false;
    // R is replaced, not added to: if the second row gives 100 and the fourth 80, the concept is
    // worth 80. The variable is set after each row, so a later condition can test the amount of an
    // earlier one. Within a row the first filled part decides: percentage, fixed value, a base
    // with FUNCION, a base with "=", any other base, and finally 0.
    for (const FilaRegla& r : t.filas) {
        if (valida(r, m_anio)) {
            auto cond = condicion(t.nombre, r);
            if (!cond) return cond.status();
            if (*cond) {
                aplico = true;
                const std::string& base = r.base;
                if (!r.porcentaje.isZero()) {
                    if (base.empty()) {
                        // An empty base means the taxable base passed in: 200000 at 0.15 gives
                        // 30000 before rounding.
                        R = (A * r.porcentaje).round(liq);
                    } else if (clasificar(base) == expr::Type::Number) {
                        // Asked for unrounded, because the rounding belongs to the product;
                        // rounding both would shift the result.
                        auto v = numeroDe(t.nombre, r.fila, base, false);
                        if (!v) return v.status();
                        R = (*v * r.porcentaje).round(liq);
                    } else {
                        // Reached when the base is no plain numeric expression, for instance
                        // because it starts with "=". In none of these cases is the percentage
                        // multiplied in.
                        switch (pol.porcentajeConOtraBase()) {
                            case PoliticaEvaluacion::OtraBase::FormulaSinIgual: {
                                // The base is not empty here, so front() is valid. The original
                                // text is passed along for the error message.
                                const std::string resto = base.front() == '='
                                                              ? core::text::trimmed(base.substr(1))
                                                              : base;
                                auto v = numeroDe(t.nombre, r.fila, resto, true, &base);
                                if (!v) return v.status();
                                R = *v;
                                break;
                            }
                            case PoliticaEvaluacion::OtraBase::SoloCorreccion:
                                // Just these two concepts take the formula's value; for the rest
                                // the text is checked and the amount is 0.
                                if (c == "CORRE" || c == "INEXA") {
                                    auto v = numeroDe(t.nombre, r.fila, base, true);
                                    if (!v) return v.status();
                                    R = *v;
                                } else {
                                    STORAGE_TRY(revisarBase(t.nombre, r.fila, base));
                                    R = Decimal{};
                                }
                                break;
                            case PoliticaEvaluacion::OtraBase::Cero:
                                STORAGE_TRY(revisarBase(t.nombre, r.fila, base));
                                R = Decimal{};
                                break;
                        }
                    }
                    // For JUEGO the description holds an expression, and its value replaces the
                    // amount worked out above. It is looked at only when the row has a percentage.
                    if (pol.reglaJuego() && c == "JUEGO" && !r.descripcio.empty()) {
                        auto v = numeroDe(t.nombre, r.fila, r.descripcio, true);
                        if (!v) return v.status();
                        R = *v;
                    }
                } else if (!r.valor.isZero()) {
                    // A fixed amount is taken as stored, without rounding.
                    R = r.valor;
                } else if (contiene(base, "FUNCION")) {
                    // A base that calls a function must give a number; another type stops the
                    // evaluation instead of counting 0 as in the last case.
                    auto v = numeroDe(t.nombre, r.fila, base, false);
                    if (!v) return v.status();
                    R = *v;
                } else if (!base.empty() && base.front() == '=') {
                    if (pol.baseConIgual()) {
                        auto v = numeroDe(t.nombre, r.fila, core::text::trimmed(base.substr(1)),
                                          true, &base);
                        if (!v) return v.status();
                        R = *v;
                    } else {
                        STORAGE_TRY(revisarBase(t.nombre, r.fila, base));
                        R = Decimal{};
                    }
                } else if (!base.empty()) {
                    // A valid expression that is not numeric counts 0; one that fails still stops.
                    auto v = valorDeBase(t.nombre, r.fila, base, base);
                    if (!v) return v.status();
                    R = v->value_or(Decimal{});
                } else {
                    R = Decimal{};
                }
                if (pol.anulaConcepto(c)) {
                    // Besides the concept itself, the others of the three that the policy voids go
                    // to 0 as well: with the base policy a row of RECOF also clears CORRE and
                    // INEXA, with the corrections policy just RECOF.
                    R = Decimal{};
                    for (const char* z : {"RECOF", "CORRE", "INEXA"})
                        if (pol.anulaConcepto(z)) fijarConcepto(z, Value(Decimal{}));
                }
            }
        }
        // Whether the row applied or not, the variable holds the amount so far.
        fijarConcepto(c, Value(R));
    }
    res.valor = R;
    // An exempt establishment is not charged except for SUELO. Only the writing is held back: the
    // value is still returned and the variable still holds it, so formulas that read the concept
    // see the full amount.
    res.escribir = aplico && !(pol.aplicaExencion() && exento() && c != "SUELO");
    return res;
}

const EvaluadorHoja::MovimientoBase* EvaluadorHoja::primerMovimiento(const std::string& codigo,
                                                                     int anio,
                                                                     const Deuda* deuda) const {
    // With two-monthly liquidation a year has several charges of one concept, so the emission and
    // due dates must match those of the debt and rows of type CA are passed over. Otherwise the
    // first movement of the concept and year in stored order is taken.
    const bool bimestral = m_session.integer("g_tipliquida", 1) == 2;
    for (const auto& m : m_movimientos) {
        if (m.codcon != codigo || m.anio != anio) continue;
        if (bimestral && deuda) {
            if (m.tipo == "CA" || m.emision != deuda->emision || m.vence != deuda->vence) continue;
        }
        // Points into m_movimientos, so it is good until the next iniciarValoracion refills the
        // list.
        return &m;
    }
    return nullptr;
}

// Payment mode, one concept (the payments screen's evaluation).
storage::Result<EvaluadorHoja::ResultadoConcepto> EvaluadorHoja::conceptoPago(const std::string& c,
                                                                              const Decimal& A) {
    auto tr = tablaReglas(c);
    if (!tr) return tr.status();
    const TablaReglas& t = **tr;
    ResultadoConcepto res;
    if (!t.filas.empty()) {
        // These locals describe the first row of the table even when another row is the one that
        // applies.
        const FilaRegla& f = t.filas.front();
        m_locales.set("DESCRIPCIO", f.descripcio);
        m_locales.set("VIGENCIAD", f.vigenciad);
        m_locales.set("VIGENCIAH", f.vigenciah);
        m_locales.set("ELMONTOEXTEM", f.valor);
    }
    const int liq = liqRedondeo();
    const int anio = aEntero(m_anio);
    // iniciarValoracion puts m_cuotas at 1 or more, so the divisions below have no zero divisor.
    const Decimal cuotas = Decimal::fromInt(m_cuotas);
    Decimal R;
    bool aplico = false;
    for (const FilaRegla& r : t.filas) {
        // Unlike in billing, a row outside its years does not touch the concept's variable either.
        if (!valida(r, m_anio)) continue;
        auto cond = condicion(t.nombre, r);
        if (!cond) return cond.status();
        if (*cond) {
            aplico = true;
            const std::string& base = r.base;
            if (!r.porcentaje.isZero()) {
                if (base.empty()) {
                    R = (A * r.porcentaje).round(liq);
                } else if (const MovimientoBase* m =
                               primerMovimiento(core::text::trimmed(base), anio, m_deudaActual)) {
                    // A base that is the code of a concept charged in the debt's year means the
                    // billed amount: RORAZ billed at 500000 with 0.15 gives 75000. This is tried
                    // before the text is read as an expression.
                    R = (m->monto * r.porcentaje).round(liq);
                } else if (base.front() == '=') {
                    // No "=" rule here: the rule gives 0, but a text that is
                    // no valid expression after the "=" still stops.
                    STORAGE_TRY(revisarBase(t.nombre, r.fila, base));
                    R = Decimal{};
                } else {
                    // The value of the expression is the amount here; the percentage only led into
                    // this branch.
                    auto v = valorDeBase(t.nombre, r.fila, base, base);
                    if (!v) return v.status();
                    R = v->value_or(Decimal{});
                }
                if (c == "JUEGO" && !r.descripcio.empty()) {
                    auto v = numeroDe(t.nombre, r.fila, r.descripcio, true);
                    if (!v) return v.status();
                    R = *v;
                }
            } else if (!r.valor.isZero()) {
                // The late-filing amount is spread over the instalments: 120000 in 4 gives 30000
                // for each. Other concepts are charged whole.
                R = c == "EXTEM" ? r.valor / cuotas : r.valor;
            } else if (contiene(base, "FUNCION")) {
                auto v = numeroDe(t.nombre, r.fila, base, false);
                if (!v) return v.status();
                // A computed late-filing penalty is divided in the same way.
                R = c == "EXTEM" ? *v / cuotas : *v;
            } else if (!base.empty() && base.front() == '=') {
                if (m_politica->baseConIgualAlPagar()) {
                    auto v = numeroDe(t.nombre, r.fila, core::text::trimmed(base.substr(1)), true,
                                      &base);
                    if (!v) return v.status();
                    R = *v;
                } else {
                    STORAGE_TRY(revisarBase(t.nombre, r.fila, base));
                    R = Decimal{};
                }
            } else if (!base.empty()) {
                auto v = valorDeBase(t.nombre, r.fila, base, base);
                if (!v) return v.status();
                R = v->value_or(Decimal{});
            } else {
                R = Decimal{};
            }
            if (c == "RECIB" && m_yaRecibo) R = Decimal{};
        }
        fijarConcepto(c, Value(R));
    }
    res.valor = R;
    res.escribir = aplico;
    if (aplico && core::text::listIncludes(m_auxConcep, c)) {
        // A once-only concept is charged by its first evaluation of the valuation.
        res.escribir = m_yaConcepto;
        m_yaConcepto = false;
    }
    return res;
}

// Evaluates what follows the first "=": "TOTAL=RORAZ+AVYTA" with 100 and 15 gives 115. Unlike the
// rule tables, a formula that fails shows no message, so one bad row does not stop the sheet.
Decimal EvaluadorHoja::valorFormula(const FilaHoja& fila) {
    const std::string t = core::text::trimmed(fila.actividad);
    const size_t p = t.find('=');
    if (p == std::string::npos) return Decimal{};
    const std::string texto = core::text::trimmed(t.substr(p + 1));
    if (texto.empty()) return Decimal{};
    auto v = evaluar(texto);
    // A formula that is not a valid number counts 0.
    if (!v || !v->isNumber()) return Decimal{};
    return v->number();
}

// Values the whole sheet for one year and taxable base. Rows run in renglon order, so a formula
// sees the amounts of the concepts above it and 0 for those still to come. The first rule that
// fails ends the evaluation, and no rows are returned or written then.
storage::Result<std::vector<FilaHoja>> EvaluadorHoja::evaluarFacturacion(std::string_view anio,
                                                                         const Decimal& base) {
    STORAGE_TRY(cargar());
    m_modo = Modo::Facturacion;
    m_anio = core::text::trimmed(anio);
    m_leyenda.clear();
    m_opciones = m_session.evalOptions(&m_funciones);
    // Also given to the session, so rule expressions can read the taxable base by name.
    m_session.set("g_rurero", base);
    STORAGE_TRY(reiniciarConceptos());
    // Has to follow reiniciarConceptos, which would put AVYTA back to the number 0. It starts as a
    // logical value and becomes a number once its own row is evaluated.
    if (m_politica->variablesIniciales()) {
        fijarConcepto("AVYTA", Value(true));
        fijarConcepto("RECOF", Value(Decimal{}));
    }
    // Works on a copy, so the cached sheet stays without amounts for the next evaluation.
    std::vector<FilaHoja> filas = m_hoja;
    for (FilaHoja& f : filas) {
        if (f.esFormula()) {
            f.contribuye = valorFormula(f);
        } else {
            auto r = conceptoFacturacion(f.codcon, base);
            if (!r) return r.status();
            // A concept that does not apply leaves the row's amount as loaded, though its variable
            // may hold a value.
            if (r->escribir) f.contribuye = r->valor;
        }
        f.marcar = contiene(f.actividad, "=");
    }
    if (m_escribirTemporal) STORAGE_TRY(escribirTemporal(filas));
    return filas;
}

// Values one concept without resetting the others or setting g_rurero, so its rules see what the
// last evaluation left behind. A concept that is not to be written gives 0.
storage::Result<Decimal> EvaluadorHoja::evaluarConcepto(std::string_view codigo,
                                                        std::string_view anio,
                                                        const Decimal& base) {
    STORAGE_TRY(cargar());
    m_modo = Modo::Facturacion;
    m_anio = core::text::trimmed(anio);
    m_opciones = m_session.evalOptions(&m_funciones);
    auto r = conceptoFacturacion(core::text::trimmed(codigo), base);
    if (!r) return r.status();
    return r->escribir ? r->valor : Decimal{};
}

// As evaluarConcepto, and the amount is also put into the matching row of the working copy when
// the copy is switched on and the concept is to be written.
storage::Result<Decimal> EvaluadorHoja::evaluarConceptoDeFila(int renglon, std::string_view codigo,
                                                              std::string_view anio,
                                                              const Decimal& base) {
    STORAGE_TRY(cargar());
    m_modo = Modo::Facturacion;
    m_anio = core::text::trimmed(anio);
    m_opciones = m_session.evalOptions(&m_funciones);
    auto r = conceptoFacturacion(core::text::trimmed(codigo), base);
    if (!r) return r.status();
    if (r->escribir && m_escribirTemporal) STORAGE_TRY(escribirFilaTemporal(renglon, r->valor));
    return r->escribir ? r->valor : Decimal{};
}

storage::Result<EvaluadorHoja::ValorPago> EvaluadorHoja::valorConceptoPago(const Deuda& deuda,
                                                                           int renglon,
                                                                           std::string_view codigo,
                                                                           const Decimal& monto) {
    if (!m_valorando) return fallo("La valoración de la deuda no ha comenzado");
    m_avisosMostrados.clear();
    // Must come before the valuation, since rules read the year and the filing date from the
    // session.
    fijarAnioDeuda(deuda);
    auto r = conceptoPagoDeDeuda(core::text::trimmed(codigo), monto, deuda);
    if (!r) return r.status();
    if (r->escribir && m_escribirTemporal) STORAGE_TRY(escribirFilaTemporal(renglon, r->valor));
    return ValorPago{r->valor, r->escribir};
}

storage::Status EvaluadorHoja::escribirFilaTemporal(int renglon, const Decimal& valor) {
    // Without a working copy one is first made from the whole sheet, so the row to be changed
    // exists.
    if (!storage::findFile(m_folder, kTemporal)) STORAGE_TRY(escribirTemporal(m_hoja));
    auto t = detail::abrirTabla(m_folder, kTemporal, storage::OpenMode::Exclusive);
    if (!t) return fallo(t.status().message());
    storage::Table& tab = **t;
    const int iR = tab.fieldIndex("renglon"), iC = tab.fieldIndex("contribuye");
    if (iR < 0 || iC < 0) return fallo("La tabla TEMLQPRV no tiene la estructura de la hoja");
    auto filas = detail::leerFilasNumeradas(tab);
    if (!filas) return fallo(filas.status().message());
    for (auto& f : *filas) {
        // Only the first row with this renglon is updated; the other fields go back as they were
        // read.
        if (detail::numero(f.registro, iR).toInt64() != renglon) continue;
        f.registro[static_cast<size_t>(iC)] = Value(valor);
        storage::Status st = tab.update(f.recno, f.registro);
        if (!st.isOk()) return fallo(st.message());
        return {};
    }
    return fallo("La hoja de liquidación no tiene el renglón " + std::to_string(renglon));
}

// Opens a valuation: loads the establishment, resets the concepts, reads the movements and
// remembers the session values that the debts will change. Nothing in the session is touched
// before the last steps, so a failure on the way needs no undoing.
storage::Status EvaluadorHoja::iniciarValoracion(std::string_view matricula, int cuotas,
                                                 const expr::Date& fechaPago,
                                                 std::string_view auxConcep) {
    STORAGE_TRY(cargar());
    // An open valuation is closed first. Otherwise the values saved below would be those of the
    // last debt and not the session's own.
    if (m_valorando) restaurarValoracion();
    // Comes before the movements are read, because it sets the code m_matricula by which they are
    // picked.
    STORAGE_TRY(cargarEstablecimiento(matricula));
    m_cuotas = cuotas > 0 ? cuotas : 1;
    m_fechaPago = fechaPago;
    m_auxConcep = core::text::trimmed(auxConcep);
    m_yaConcepto = true;
    m_yaRecibo = false;
    STORAGE_TRY(reiniciarConceptos());

    // The establishment's movements, in stored order, for the billed amounts.
    auto t = detail::abrirTabla(m_folder, "ICTRAKEL", storage::OpenMode::Shared, true);
    if (!t) return fallo(t.status().message());
    storage::Table& tab = **t;
    const int iA = tab.fieldIndex("apu_dir"), iC = tab.fieldIndex("codcon"),
              iP = tab.fieldIndex("prdopago"), iM = tab.fieldIndex("monto"),
              iE = tab.fieldIndex("emision"), iV = tab.fieldIndex("vence"),
              iT = tab.fieldIndex("tipo");
    m_movimientos.clear();
    auto leer = [&](const storage::Record& r) {
        // A missing field gives an empty value that passes none of the type tests, so the member
        // keeps its default.
        auto campo = [&](int i) { return i >= 0 ? r[static_cast<size_t>(i)] : Value(); };
        MovimientoBase m;
        if (Value v = campo(iC); v.isText()) m.codcon = core::text::trimmed(v.text());
        if (Value v = campo(iT); v.isText()) m.tipo = core::text::trimmed(v.text());
        if (Value v = campo(iP); v.isNumber()) m.anio = static_cast<int>(v.number().toInt64());
        if (Value v = campo(iM); v.isNumber()) m.monto = v.number();
        if (Value v = campo(iE); v.isDate()) m.emision = v.date();
        if (Value v = campo(iV); v.isDate()) m.vence = v.date();
        m_movimientos.push_back(std::move(m));
    };
    // By the establishment tag when the table has it; else a scan.
    std::optional<storage::Result<std::vector<uint32_t>>> porTag =
        filasPorTag(tab, "apu_dir", "apu_dir", m_matricula);
    // A failed search stops here; falling back to a scan is meant for tables without the tag.
    if (porTag && !*porTag) return fallo(porTag->status().message());
    if (porTag) {
        for (uint32_t rn : porTag->value()) {
            auto r = tab.read(rn);
            if (!r) return fallo(r.status().message());
            if (r->deleted || !(*r)[static_cast<size_t>(iA)].isText() ||
                core::text::trimmed((*r)[static_cast<size_t>(iA)].text()) != m_matricula)
                continue;
            leer(*r);
        }
    } else {
        storage::Cursor cur = tab.scan();
        while (cur.valid()) {
            // The raw text is compared first and the numbers and dates are decoded just for the
            // establishment's rows, which spares work on a large table.
            if (iA >= 0 && core::text::trimmed(cur.raw(iA)) == m_matricula) {
                MovimientoBase m;
                if (iC >= 0) m.codcon = core::text::trimmed(cur.raw(iC));
                if (iT >= 0) m.tipo = core::text::trimmed(cur.raw(iT));
                auto getNum = [&](int i) {
                    if (i < 0) return Decimal{};
                    Value v = cur.get(i);
                    return v.isNumber() ? v.number() : Decimal{};
                };
                auto getDate = [&](int i) {
                    if (i < 0) return expr::Date{};
                    Value v = cur.get(i);
                    return v.isDate() ? v.date() : expr::Date{};
                };
                m.anio = static_cast<int>(getNum(iP).toInt64());
                m.monto = getNum(iM);
                m.emision = getDate(iE);
                m.vence = getDate(iV);
                m_movimientos.push_back(std::move(m));
            }
            (void)cur.next();
        }
        if (!cur.status().isOk()) return fallo(cur.status().message());
    }

    // Kept for restaurarValoracion, because fijarAnioDeuda overwrites both for each debt.
    if (const Value* v = m_session.get("g_periodo")) m_periodoInicial = *v;
    if (const Value* v = m_session.get("g_fec_fc")) m_fecFcInicial = *v;
    // The filing year follows the working year: 2023 gives 2024.
    m_session.set("g_periodo_fc", aEntero(m_session.workingYear()) + 1);
    m_valorando = true;
    return {};
}

// Puts back just the two saved values, and only those the session had.
void EvaluadorHoja::restaurarValoracion() {
    if (m_periodoInicial) m_session.set("g_periodo", *m_periodoInicial);
    if (m_fecFcInicial) m_session.set("g_fec_fc", *m_fecFcInicial);
    m_valorando = false;
}

void EvaluadorHoja::terminarValoracion() {
    if (m_valorando) restaurarValoracion();
}

void EvaluadorHoja::fijarAnioDeuda(const Deuda& deuda) {
    const std::string anio = core::text::trimmed(deuda.anio);
    m_session.set("g_periodo", anio);
    // A debt of the year before the payment takes its own emission date as filing date; older
    // debts use the session's. With a payment in 2024, a debt of 2023 takes its own date when it
    // has one and a debt of 2021 the initial one.
    if (!m_fechaPago.isEmpty() && aEntero(anio) == m_fechaPago.year() - 1 &&
        !deuda.emisionDelAnio.isEmpty())
        m_session.set("g_fec_fc", deuda.emisionDelAnio);
    else if (m_fecFcInicial)
        m_session.set("g_fec_fc", *m_fecFcInicial);
    // The options are taken from the session, so they are made again after its variables change.
    m_opciones = m_session.evalOptions(&m_funciones);
}

storage::Result<EvaluadorHoja::ResultadoConcepto> EvaluadorHoja::conceptoPagoDeDeuda(
    const std::string& codigo, const Decimal& monto, const Deuda& deuda) {
    m_modo = Modo::Pago;
    m_deudaActual = &deuda;
    // Clears the pointer on each way out, so it never outlives the debt the caller passed by
    // reference.
    struct Olvidar {
        const Deuda*& d;
        ~Olvidar() { d = nullptr; }
    } olvidar{m_deudaActual};
    const std::string anio = core::text::trimmed(deuda.anio);
    const int anioDeuda = aEntero(anio);
    m_anio = anio;
    if (codigo != "EXTEM") return conceptoPago(codigo, monto);

    // While the late-filing penalty is valued the working year is the
    // payment's year and the filing year the debt year + 1; its validity year
    // stays the debt year. Both come back however the evaluation ends.
    const Value periodoFc =
        m_session.get("g_periodo_fc") ? *m_session.get("g_periodo_fc") : Value();
    const MovimientoBase* roraz = primerMovimiento("RORAZ", anioDeuda, &deuda);
    m_session.set("g_fec_fac", roraz ? roraz->emision : expr::Date{});
    // For a debt of 2022 paid in 2024, g_periodo is 2024 and g_periodo_fc 2023, while the rule
    // rows are still chosen by m_anio, 2022. Without a payment date g_periodo stays at the debt's
    // year.
    m_session.set("g_periodo", m_fechaPago.isEmpty() ? anio : anioTexto(m_fechaPago.year()));
    m_session.set("g_periodo_fc", anioDeuda + 1);
    m_opciones = m_session.evalOptions(&m_funciones);
    auto r = conceptoPago(codigo, monto);
    // The result is not examined before this point, so the session is restored after a failed
    // evaluation too.
    m_session.set("g_periodo", anio);
    m_session.set("g_periodo_fc", periodoFc);
    m_opciones = m_session.evalOptions(&m_funciones);
    return r;
}

// Values the whole sheet for one debt. Each catalogued concept starts from its billed amount, or
// from 0 when it has no movement, and formulas are filled in depending on the last concept before
// them. The valuation must be open, because movements and establishment come from it.
storage::Result<std::vector<FilaHoja>> EvaluadorHoja::evaluarDeuda(const Deuda& deuda) {
    if (!m_valorando) return fallo("La valoración de la deuda no ha comenzado");
    m_modo = Modo::Pago;
    m_avisosMostrados.clear();
    const int anioDeuda = aEntero(core::text::trimmed(deuda.anio));

    // Every sheet evaluation starts with the sheet's concept variables at 0, so
    // no formula of this debt row reads an amount of another year.
    STORAGE_TRY(reiniciarConceptos());
    fijarAnioDeuda(deuda);

    std::vector<FilaHoja> filas = m_hoja;
    bool hayConcepto = false;
    bool ultimoAlCobrar = false;
    for (FilaHoja& f : filas) {
        if (f.esFormula()) {
            // A formula above the first catalogued concept has nothing to add up and is left
            // alone.
            if (!hayConcepto) continue;
            const Decimal v = valorFormula(f);
            // Written only when the nearest catalogued concept above is one that is paid on
            // collection; other formulas keep the amount they were loaded with.
            if (ultimoAlCobrar) f.contribuye = v;
            continue;
        }
        auto cat = m_catalogo.find(f.codcon);
        if (cat == m_catalogo.end()) continue;  // not a concept of the catalogue

        const MovimientoBase* m = primerMovimiento(f.codcon, anioDeuda, &deuda);
        // Rules read the emission date of the concept being valued. An empty date replaces that of
        // the previous concept when there is no movement.
        m_session.set("g_fec_fac", m ? m->emision : expr::Date{});
        auto r = conceptoPagoDeDeuda(f.codcon, m ? m->monto : Decimal{}, deuda);
        if (!r) return r.status();
        // The variable set by the rules serves the later formulas even when the row itself is not
        // written.
        if (r->escribir) f.contribuye = r->valor;
        hayConcepto = true;
        ultimoAlCobrar = cat->second.sePagaAlCobrar();
    }
    if (m_escribirTemporal) STORAGE_TRY(escribirTemporal(filas));
    return filas;
}

storage::Status EvaluadorHoja::escribirTemporal(const std::vector<FilaHoja>& filas) {
    // The working copy is made anew each time; a file already of the sheet's
    // layout is emptied and refilled rather than dropped and created again.
    std::unique_ptr<storage::Table> tabla;
    // Opened exclusively because the table is emptied; when another station has it open, the
    // failure is shown and the evaluation ends.
    if (auto viejo = storage::findFile(m_folder, kTemporal)) {
        storage::OpenOptions exclusivo;
        exclusivo.mode = storage::OpenMode::Exclusive;
        auto t = storage::Table::open(*viejo, exclusivo);
        if (!t) return fallo(t.status().message());
        // A copy whose fields differ from the sheet's cannot take its records, so it is dropped
        // and made again.
        if ((*t)->fields() == m_layoutHoja) {
            storage::Status st = (*t)->zap();
            if (!st.isOk()) return fallo(st.message());
            tabla = std::move(t.value());
        } else {
            t.value().reset();  // dropTable opens the file exclusively itself
            storage::Status st = storage::dropTable(*viejo);
            if (!st.isOk()) return fallo(st.message());
        }
    }
    if (!tabla) {
        auto t = storage::Table::create(m_folder / "TEMLQPRV.DBF", m_layoutHoja);
        if (!t) return fallo(t.status().message());
        tabla = std::move(t.value());
    }
    for (const FilaHoja& f : filas) {
        // Starts from the sheet's own record, so the fields other than the amount and the mark
        // reach the copy unchanged. Either of those two is left out when the layout lacks it.
        storage::Record r = f.registro;
        if (m_iContribuye >= 0) r[static_cast<size_t>(m_iContribuye)] = Value(f.contribuye);
        if (m_iMarcar >= 0) r[static_cast<size_t>(m_iMarcar)] = Value(f.marcar);
        auto a = tabla->append(r);
        if (!a) return fallo(a.status().message());
    }
    return {};
}

}  // namespace billing
