/*
 * Imports the data of an earlier version, found in the session's data folder, into the current
 * tables. traersaldos runs one Importacion, which finds the old files, opens the destination
 * tables exclusively and asks the clerk before it writes anything. The old rows are then read into
 * vectors and lookup maps, and the open items of ICHIS are copied to work tables. Only after that
 * do the five writing steps run, in one transaction that is rolled back at the first failure. Each
 * step reports a failure as a step number with a status, and correr turns it into the error box.
 */
#include "processes/migracion.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "billing/movements.h"
#include "core/engine_messages.h"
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

namespace {

// Old codes whose unpaid part is imported.
constexpr std::string_view kCodigosAbiertos[] = {"A00", "A05", "A08", "A09", "A10", "A11",
                                                 "A12", "A14", "A15", "A16", "A18"};

// Parallel to kCodigosConConcepto: conceptoDeCodigoAnterior finds a code's position there and
// takes the entry at the same position here. "A08" is at index 2, so it gives ESEDU. Inserting or
// moving an entry in one array alone would pair every later code with the wrong concept.
constexpr ConceptoAnterior kConceptos[] = {
    {"RORAZ", "Rerirezar o Zedadeze"},     // A00
    {"SUELO", "Suelo"},                    // A05
    {"ESEDU", "Estampilla Educa. RORAZ"},  // A08
    {"ESUSO", "Estampilla Uso suelo"},     // A09
    {"ESELC", "Electri. rural"},           // A10
    {"ESPRE", "Prev. social"},             // A11
    {"SANIA", "Cert. Sanitaria"},          // A12
    {"USOSU", "Uso Suelo"},                // A14
    {"AVITA", "Avisos y Tableros"},        // A15
    {"ESPRO", "Estam. prodesarrollo"},     // A16
    {"ESTPR", "Estam. prouniver."},        // A18
};
constexpr std::string_view kCodigosConConcepto[] = {"A00", "A05", "A08", "A09", "A10", "A11",
                                                    "A12", "A14", "A15", "A16", "A18"};

// Extensions of the files that stand beside a table and are not one.
bool esArchivoCompanero(std::string ext) {
    // The extension arrives with its dot, as fs::path::extension gives it, and upper-casing it
    // makes ".cdx" and ".CDX" equal.
    ext = text::upper(ext);
    return ext == ".CDX" || ext == ".FPT" || ext == ".DBT" || ext == ".IDX" || ext == ".BAK" ||
           ext == ".TBK" || ext == ".LCK" || ext == ".NEW" || ext == ".SWAP";
}

// The earlier version's table `stem`: the file with the expected extension
// first, then any table file of that name, without regard to case.
std::optional<fs::path> tablaAnterior(const fs::path& carpeta, std::string_view stem,
                                      std::string_view extension) {
    if (auto p = storage::findFile(carpeta, std::string(stem) + std::string(extension))) return p;
    // With an error code, a folder that cannot be listed yields an empty iteration instead of an
    // exception, so the result is "not found".
    std::error_code ec;
    std::optional<fs::path> hallada;
    for (const auto& e : fs::directory_iterator(carpeta, ec)) {
        if (!e.is_regular_file(ec)) continue;
        const fs::path& p = e.path();
        if (text::upper(p.stem().string()) != text::upper(stem)) continue;
        if (esArchivoCompanero(p.extension().string())) continue;
        // Directory order is unspecified, so the smallest file name wins. With ICEMP.DAT and
        // ICEMP.TAB present, ICEMP.DAT is chosen whatever order the system lists them in.
        if (!hallada || p.filename().string() < hallada->filename().string()) hallada = p;
    }
    return hallada;
}

// Brings codes to one form, so that a code kept as a number in one table can match the same code
// kept as text in another. Kinds other than text and number give an empty string.
std::string textoDe(const Value& v) {
    if (v.isText()) return text::trimmed(v.text());
    if (v.isNumber()) return v.number().toString(0);
    return {};
}

// Text that does not parse counts as zero and is not reported, so a damaged amount does not stop
// the import.
Decimal numeroDe(const Value& v) {
    if (v.isNumber()) return v.number();
    if (v.isText()) return Decimal::parse(text::trimmed(v.text())).value_or(Decimal{});
    return {};
}

// Anything that is not a date gives a default Date, and the callers test for it with isEmpty.
expr::Date fechaDe(const Value& v) {
    if (v.isDate()) return v.date();
    if (v.isDateTime()) return v.dateTime().date();
    return {};
}

// A flag of the earlier version: "N" (or .F.) is no.
bool siNoEsN(const Value& v) {
    if (v.isLogical()) return v.logical();
    // Only "N" means no: a blank flag, or any other letter, counts as yes.
    return text::upper(textoDe(v)) != "N";
}

std::string codigoAnterior(const Value& v) {
    return text::upper(textoDe(v));
}

// The comparison is exact, so the caller passes the code through codigoAnterior first; "a00"
// matches only once it is upper case.
bool esCodigoAbierto(std::string_view c) {
    return std::find(std::begin(kCodigosAbiertos), std::end(kCodigosAbiertos), c) !=
           std::end(kCodigosAbiertos);
}

// A failure of a step, with the step's number for the "Error" box.
struct Falla {
    // The numbers identify steps but do not follow the order of execution: 1 and 13 read the
    // sources, 9 writes the work tables, then come 3, 14, 5, 7, 8, 4, 10 and 11, and 17 is the
    // commit. It stays 0 when the transaction cannot begin.
    int paso = 0;
    storage::Status status;
};

// Field positions of a source table by name; -1 when absent.
class Campos {
public:
    explicit Campos(const storage::Table& t) : m_t(t) {}
    int operator()(std::string_view nombre) const { return m_t.fieldIndex(nombre); }
    // The positions of the fields the import cannot do without.
    storage::Status requeridos(std::string_view tabla,
                               std::initializer_list<std::string_view> nombres) const {
        // Stops at the first missing name. The message carries kFaltaCampo, the text by which
        // mostrarFalla recognises this kind of failure.
        for (std::string_view n : nombres)
            if (m_t.fieldIndex(n) < 0)
                return storage::Status::invalid(std::string(tabla) + std::string(msg::kFaltaCampo) +
                                                std::string(n));
        return {};
    }

private:
    // A reference, so the table must outlive this object.
    const storage::Table& m_t;
};

// Lets an optional column be read without a test at each use: position -1 reads as empty text,
// which textoDe returns as empty and fechaDe as an empty date.
Value campo(const storage::Cursor& c, int i) {
    return i < 0 ? Value(std::string()) : c.get(i);
}

// One establishment of ICEMP, with the fields the import reads.
struct EmpAnterior {
    std::string codpre;  // the matricula it registers (trimmed, upper case)
    std::string codemp;
    std::string apellido, nombre, tipDoc, cedula, direc1, direc2, ubica, ubica2, telef1, obsAct1;
    expr::Date fiscri, fretir;
    // Yes by default, in line with how a missing column or a blank flag is read.
    bool pnoc = true, pmed = true;
    // The three serve different steps: grupo0 gives the group flags and the group letter, grupo1
    // is looked up in the catalogue to build the bases, and claCat is written as the activity
    // code.
    std::string grupo0, grupo1, claCat;
    bool activo = false;
};

// A row of the new activity catalogue.
struct Actividad {
    std::string grupo, codigo, actividad;
    // Rows that come from ICTCLAS leave valor at its default; only ICTCATE supplies one.
    Decimal porcentaje, valor;
};

// Sets fields of a record by name, the positions looked up once per table.
class Escritor {
public:
    Escritor(const storage::Table& t, std::initializer_list<std::string_view> nombres) {
        // A field the table lacks is stored as -1, which poner then passes over.
        for (std::string_view n : nombres) m_pos.emplace(text::upper(n), t.fieldIndex(n));
    }
    // Does nothing, and reports nothing, for a name that the table lacks or that was not listed in
    // the constructor. A new field therefore has to be added to the constructor's list as well as
    // to the poner calls.
    void poner(storage::Record& r, std::string_view nombre, Value v) const {
        auto it = m_pos.find(text::upper(nombre));
        if (it == m_pos.end() || it->second < 0) return;
        r[static_cast<size_t>(it->second)] = std::move(v);
    }

private:
    std::unordered_map<std::string, int> m_pos;
};

// Splits an owner name at its last blank: surnames before it, given name after.
std::pair<std::string, std::string> partirNombre(std::string_view nombres) {
    // "PEREZ GOMEZ ANA" gives "PEREZ GOMEZ" and "ANA". Trimming first keeps a trailing blank from
    // being taken as the split point. A single word comes back as the given name, with empty
    // surnames.
    const std::string n = text::trimmed(nombres);
    const size_t p = n.rfind(' ');
    if (p == std::string::npos) return {std::string(), n};
    return {text::trimmed(n.substr(0, p)), text::trimmed(n.substr(p + 1))};
}

// Holds the state of one import. The vectors and maps are filled by leerFuentes and never cleared,
// so an object serves for a single run; a second one would double the establishments and the
// catalogue.
class Importacion {
public:
    explicit Importacion(core::Context& ctx) : m_ctx(ctx), m_carpeta(ctx.session.dataFolder()) {}

    bool correr();

private:
    bool abrirTablas();
    std::optional<Falla> leerFuentes();
    std::optional<Falla> escribirTrabajo();
    std::optional<Falla> importar();
    std::optional<Falla> catalogo();
    std::optional<Falla> establecimientos();
    std::optional<Falla> bases();
    std::optional<Falla> actividades();
    std::optional<Falla> movimientos();
    storage::Status leerHoja();
    void mostrarFalla(const Falla& f);
    std::string matriculaDe(const std::string& codemp) const;

    core::Context& m_ctx;
    fs::path m_carpeta;
    // Declared before the tables, so it is destroyed after them.
    std::unique_ptr<storage::DataFolder> m_folder;
    fs::path m_icemp, m_ichis, m_ictclas;
    // These two sources may be absent: the import goes on without them and the closing message
    // says so.
    std::optional<fs::path> m_ictcate, m_icnov;

    std::unique_ptr<storage::Table> m_ictrakel, m_icmae, m_icactiv, m_icmatact, m_icliqbas;

    std::vector<EmpAnterior> m_emp;
    // The values are positions in m_emp, not pointers, because the vector moves its elements as it
    // grows. One matricula may have several rows, kept in reading order.
    std::unordered_map<std::string, std::vector<size_t>> m_empPorCodpre;
    // For a codemp that appears more than once, the first row read decides.
    std::unordered_map<std::string, std::string> m_matriculaPorCodemp;
    std::vector<Actividad> m_catalogo;
    std::unordered_map<std::string, std::vector<size_t>> m_catalogoPorCodigo;
    std::unordered_map<std::string, Decimal> m_ingresosNov;            // by matricula
    std::unordered_map<std::string, billing::CuentasConcepto> m_hoja;  // by concept
    // Stays 0 when the session has no date. The year tests in movimientos then match no item with
    // a real year, and the accounts remain those of the old item.
    int m_anioActual = 0;
};

// Returns true only once the transaction is committed. A refusal by the clerk gives false, the
// same as a failure, but without an error message.
bool Importacion::correr() {
    auto f = storage::DataFolder::open(m_carpeta);
    if (!f) {
        m_ctx.dialogs.stop(core::spanishMessage(f.status()));
        return false;
    }
    m_folder = std::move(f.value());
    auto emp = tablaAnterior(m_carpeta, "ICEMP", ".DBF");
    auto his = tablaAnterior(m_carpeta, "ICHIS", ".DBF");
    auto cla = tablaAnterior(m_carpeta, "ICTCLAS", ".TAB");
    // All three are needed before anything else happens: establishments, old movements and the
    // catalogue of classes.
    if (!emp || !his || !cla) {
        m_ctx.dialogs.stop(msg::kFaltaArchivo);
        return false;
    }
    m_icemp = *emp;
    m_ichis = *his;
    m_ictclas = *cla;
    m_ictcate = tablaAnterior(m_carpeta, "ICTCATE", ".TAB");
    m_icnov = tablaAnterior(m_carpeta, "ICNOV", ".DBF");

    // Comes before the question, because the count shown there is taken from the open ICTRAKEL
    // table.
    if (!abrirTablas()) return false;
    // How many movements go for good: the clerk decides before anything changes.
    uint64_t movimientos = 0;
    {
        storage::Cursor c = m_ictrakel->scan();
        while (c.valid()) {
            ++movimientos;
            (void)c.next();
        }
        // The loop ends both at the last row and on a read error; only the cursor's status tells
        // them apart. Every scan here ends with the same test, so a partial read is not taken for
        // a complete one.
        if (!c.status()) {
            m_ctx.dialogs.stop(core::tableError("ICTRAKEL", c.status()));
            return false;
        }
    }
    if (!m_ctx.dialogs.ask(std::string(msg::kPreguntaImportar1) + std::to_string(movimientos) +
                               std::string(msg::kPreguntaImportar2),
                           core::kTitulo, core::Icon::Question, true))
        return false;

    m_anioActual = m_ctx.session.today().isEmpty() ? 0 : m_ctx.session.today().year();
    // The order matters: movimientos needs the maps filled here and the work tables written next,
    // and both stages finish before the transaction begins. A source that cannot be read therefore
    // stops the import with the destination tables untouched.
    if (auto falla = leerFuentes()) {
        mostrarFalla(*falla);
        return false;
    }
    if (auto falla = escribirTrabajo()) {
        mostrarFalla(*falla);
        return false;
    }
    if (auto falla = importar()) {
        mostrarFalla(*falla);
        return false;
    }
    // The old movements, marked inside the transaction, leave the disk now.
    std::string final(msg::kProcesoFinalizadoImportacion);
    // The import is already committed, so a failed pack only adds a line to the closing message
    // and the result is still true.
    if (!m_ictrakel->pack()) final += "\n" + std::string(msg::kSinCompactar);
    if (!m_ictcate) final += "\n" + std::string(msg::kSinIctcate);
    if (!m_icnov) final += "\n" + std::string(msg::kSinIcnov);
    m_ctx.dialogs.message(core::Icon::None, final);
    return true;
}

// Fills the five destination members through pointers. On failure, the tables already opened stay
// in their members and are closed with the object.
bool Importacion::abrirTablas() {
    struct Abrir {
        const char* nombre;
        std::unique_ptr<storage::Table>* destino;
    } tablas[] = {{"ICTRAKEL", &m_ictrakel},
                  {"ICMAE", &m_icmae},
                  {"ICACTIV", &m_icactiv},
                  {"ICMATACT", &m_icmatact},
                  {"ICLIQBAS", &m_icliqbas}};
    storage::OpenOptions o;
    o.mode = storage::OpenMode::Exclusive;
    for (const Abrir& a : tablas) {
        auto t = m_folder->openTable(a.nombre, o);
        if (!t) {
            m_ctx.dialogs.stop(core::tableError(a.nombre, t.status()));
            return false;
        }
        *a.destino = std::move(t.value());
    }
    return true;
}

// A codemp that ICEMP does not have is used as the matricula itself, so its movements and incomes
// are kept under the old code. Gives useful answers only after ICEMP has been read.
std::string Importacion::matriculaDe(const std::string& codemp) const {
    auto it = m_matriculaPorCodemp.find(codemp);
    return it == m_matriculaPorCodemp.end() ? text::upper(codemp) : it->second;
}

// Reads the sources into memory without writing. ICEMP goes first, since the incomes of ICNOV are
// filed through matriculaDe, which depends on it.
std::optional<Falla> Importacion::leerFuentes() {
    const int paso = 1;
    auto abrir = [&](const fs::path& p) {
        storage::OpenOptions o;
        o.mode = storage::OpenMode::ReadOnly;
        return storage::Table::open(p, o);
    };
    // ICEMP.
    {
        auto t = abrir(m_icemp);
        if (!t) return Falla{paso, t.status()};
        Campos k(**t);
        // Only the two keys are demanded; any other column may be missing and then has position
        // -1.
        if (auto st = k.requeridos("ICEMP", {"codpre", "codemp"}); !st) return Falla{paso, st};
        const int codpre = k("codpre"), codemp = k("codemp"), apellido = k("apellido"),
                  nombre = k("nombre"), tipDoc = k("tip_doc"), cedula = k("cedula"),
                  direc1 = k("direc1"), direc2 = k("direc2"), ubica = k("ubica"),
                  ubica2 = k("ubica2"), telef1 = k("telef1"), obs = k("obs_act1"),
                  fiscri = k("fiscri"), fretir = k("fretir"), pnoc = k("pnoc"), pmed = k("pmed"),
                  grupo0 = k("grupo0"), grupo1 = k("grupo1"), claCat = k("cla_cat"),
                  estIc = k("est_ic");
        storage::Cursor c = (*t)->scan();
        while (c.valid()) {
            EmpAnterior e;
            e.codpre = text::upper(textoDe(campo(c, codpre)));
            e.codemp = text::upper(textoDe(campo(c, codemp)));
            e.apellido = textoDe(campo(c, apellido));
            e.nombre = textoDe(campo(c, nombre));
            e.tipDoc = text::upper(textoDe(campo(c, tipDoc)));
            e.cedula = textoDe(campo(c, cedula));
            e.direc1 = textoDe(campo(c, direc1));
            e.direc2 = textoDe(campo(c, direc2));
            e.ubica = textoDe(campo(c, ubica));
            e.ubica2 = textoDe(campo(c, ubica2));
            e.telef1 = textoDe(campo(c, telef1));
            e.obsAct1 = textoDe(campo(c, obs));
            e.fiscri = fechaDe(campo(c, fiscri));
            e.fretir = fechaDe(campo(c, fretir));
            e.pnoc = pnoc < 0 || siNoEsN(c.get(pnoc));
            e.pmed = pmed < 0 || siNoEsN(c.get(pmed));
            e.grupo0 = text::upper(textoDe(campo(c, grupo0)));
            // Kept in its own case, unlike grupo0. The catalogue codes are not upper-cased either,
            // so the lookup in bases compares both exactly as they were stored.
            e.grupo1 = textoDe(campo(c, grupo1));
            e.claCat = textoDe(campo(c, claCat));
            e.activo = text::upper(textoDe(campo(c, estIc))) == "A";
            // The size before the push_back below is the position this row is about to take: 0 for
            // the first one.
            m_empPorCodpre[e.codpre].push_back(m_emp.size());
            m_matriculaPorCodemp.try_emplace(e.codemp, e.codpre);
            m_emp.push_back(std::move(e));
            (void)c.next();
        }
        if (!c.status()) return Falla{paso, c.status()};
    }
    // The catalogue: the classes, then the categories.
    {
        auto t = abrir(m_ictclas);
        if (!t) return Falla{paso, t.status()};
        Campos k(**t);
        if (auto st = k.requeridos("ICTCLAS", {"grcla"}); !st) return Falla{paso, st};
        const int cgru = k("cgru"), grcla = k("grcla"), grcld = k("grcld"), grclp = k("grclp");
        storage::Cursor c = (*t)->scan();
        while (c.valid()) {
            const std::string g = text::upper(textoDe(campo(c, cgru)));
            Actividad a;
            // Any group other than these three, a blank one included, is filed under "I".
            a.grupo = g == "COMR" ? "C" : g == "SERV" ? "S" : g == "FINA" ? "F" : "I";
            a.codigo = textoDe(campo(c, grcla));
            a.actividad = textoDe(campo(c, grcld));
            a.porcentaje = numeroDe(campo(c, grclp));
            m_catalogo.push_back(std::move(a));
            (void)c.next();
        }
        if (!c.status()) return Falla{paso, c.status()};
    }
    if (m_ictcate) {
        auto t = abrir(*m_ictcate);
        if (!t) return Falla{paso, t.status()};
        Campos k(**t);
        if (auto st = k.requeridos("ICTCATE", {"ccate"}); !st) return Falla{paso, st};
        const int cano2 = k("cano2"), ccate = k("ccate"), dcate = k("dcate"), xmil = k("xmil"),
                  vcate = k("vcate");
        storage::Cursor c = (*t)->scan();
        while (c.valid()) {
            Actividad a;
            a.grupo = textoDe(campo(c, cano2));
            a.codigo = textoDe(campo(c, ccate));
            a.actividad = textoDe(campo(c, dcate));
            a.porcentaje = numeroDe(campo(c, xmil));
            a.valor = numeroDe(campo(c, vcate));
            m_catalogo.push_back(std::move(a));
            (void)c.next();
        }
        if (!c.status()) return Falla{paso, c.status()};
    }
    // Built after both sources are loaded, so a code found in the classes and in the categories
    // has two positions, the class first. bases then writes a row for each of them.
    for (size_t i = 0; i < m_catalogo.size(); ++i)
        m_catalogoPorCodigo[m_catalogo[i].codigo].push_back(i);
    // Gross incomes, by the matricula registered for the old code; the last
    // row of an establishment stays.
    if (m_icnov) {
        auto t = abrir(*m_icnov);
        if (!t) return Falla{paso, t.status()};
        Campos k(**t);
        if (auto st = k.requeridos("ICNOV", {"codemp", "avaluo"}); !st) return Falla{paso, st};
        const int codemp = k("codemp"), avaluo = k("avaluo");
        storage::Cursor c = (*t)->scan();
        while (c.valid()) {
            // Filed under the matricula rather than the old code, because bases looks the income
            // up by matricula.
            m_ingresosNov[matriculaDe(text::upper(textoDe(c.get(codemp))))] =
                numeroDe(c.get(avaluo));
            (void)c.next();
        }
        if (!c.status()) return Falla{paso, c.status()};
    }
    if (auto st = leerHoja(); !st) return Falla{13, st};
    return std::nullopt;
}

// The accounts sheet is optional: without the table or its codcon column the map stays empty,
// which is no failure, and the movements keep the account of the old item.
storage::Status Importacion::leerHoja() {
    if (!m_folder->exists("ICMLQPRV")) return {};
    storage::OpenOptions o;
    o.mode = storage::OpenMode::ReadOnly;
    auto t = m_folder->openTable("ICMLQPRV", o);
    if (!t) return t.status();
    const int codcon = (*t)->fieldIndex("codcon");
    if (codcon < 0) return {};
    storage::Cursor c = (*t)->scan();
    while (c.valid()) {
        const std::string con = text::upper(textoDe(c.get(codcon)));
        if (!con.empty()) {
            // The cursor gives single values, while cuentasDeFila takes the whole record together
            // with the field list.
            auto r = (*t)->read(c.recno());
            if (!r) return r.status();
            // A concept named by several rows takes the last one.
            m_hoja[con] = billing::cuentasDeFila(*r, (*t)->fields());
        }
        (void)c.next();
    }
    return c.status();
}

// ICHIS1, TEMICHIS and TEMICHIS1: the open items, those not paid at all and
// those partly paid, each with every field of ICHIS.
std::optional<Falla> Importacion::escribirTrabajo() {
    const int paso = 9;
    storage::OpenOptions o;
    o.mode = storage::OpenMode::ReadOnly;
    auto his = storage::Table::open(m_ichis, o);
    if (!his) return Falla{paso, his.status()};
    storage::Table& h = **his;
    Campos k(h);
    // This check also serves later steps. bases and movimientos read several of these columns with
    // get, without testing the position, and rely on this step having run first.
    if (auto st =
            k.requeridos("ICHIS", {"codpre", "codemp", "codcon", "monto", "abo_con", "desde"});
        !st)
        return Falla{paso, st};
    const int codcon = k("codcon"), monto = k("monto"), abo = k("abo_con");
    std::unique_ptr<storage::Table> tablas[3];
    const char* nombres[3] = {"ICHIS1", "TEMICHIS", "TEMICHIS1"};
    for (int i = 0; i < 3; ++i) {
        // Work tables left by an earlier run are dropped, so that their rows do not mix with the
        // new ones.
        if (auto p = storage::findFile(m_carpeta, nombres[i]))
            if (auto st = storage::dropTable(*p); !st) return Falla{paso, st};
        // Same fields and flavor as ICHIS, which lets its records be appended unchanged.
        auto t = m_folder->createTable(nombres[i], h.fields(), h.flavor());
        if (!t) return Falla{paso, t.status()};
        tablas[i] = std::move(t.value());
    }
    storage::Cursor c = h.scan();
    while (c.valid()) {
        const Decimal m = numeroDe(c.get(monto));
        const Decimal a = numeroDe(c.get(abo));
        // Something must remain unpaid. With monto 100, an abo_con of 0 goes to ICHIS1 and
        // TEMICHIS, one of 40 goes to ICHIS1 and TEMICHIS1, and one of 100 is left out. A negative
        // abo_con reaches ICHIS1 only.
        if (m - a > Decimal{} && esCodigoAbierto(codigoAnterior(c.get(codcon)))) {
            auto r = h.read(c.recno());
            if (!r) return Falla{paso, r.status()};
            // The copy must be a visible row, whatever mark the source record carries.
            r->deleted = false;
            if (auto st = tablas[0]->append(*r); !st) return Falla{paso, st.status()};
            if (a == Decimal{}) {
                if (auto st = tablas[1]->append(*r); !st) return Falla{paso, st.status()};
            } else if (a > Decimal{}) {
                if (auto st = tablas[2]->append(*r); !st) return Falla{paso, st.status()};
            }
        }
        (void)c.next();
    }
    if (!c.status()) return Falla{paso, c.status()};
    return std::nullopt;
}

// Runs the steps in list order and undoes all of them if one fails, so the destination tables are
// never left half imported.
std::optional<Falla> Importacion::importar() {
    auto tx = m_folder->begin();
    if (!tx) return Falla{0, tx.status()};
    for (auto paso : {&Importacion::catalogo, &Importacion::establecimientos, &Importacion::bases,
                      &Importacion::actividades, &Importacion::movimientos}) {
        if (auto falla = (this->*paso)()) {
            tx->rollback();
            return falla;
        }
    }
    if (auto st = tx->commit(); !st) return Falla{17, st};
    return std::nullopt;
}

// Marks every visible row of a table deleted.
storage::Status borrarTodo(storage::Table& t) {
    // Record numbers are collected first and marked afterwards, so the cursor never walks a table
    // that is being changed.
    std::vector<uint32_t> filas;
    storage::Cursor c = t.scan();
    while (c.valid()) {
        filas.push_back(c.recno());
        (void)c.next();
    }
    STORAGE_TRY(c.status());
    for (uint32_t r : filas) STORAGE_TRY(t.setDeleted(r, true));
    return {};
}

std::optional<Falla> Importacion::catalogo() {
    const int paso = 3;
    // The rows are only marked deleted here, which a rollback can still undo. Of the emptied
    // tables, correr packs ICTRAKEL alone.
    if (auto st = borrarTodo(*m_icactiv); !st) return Falla{paso, st};
    storage::Table& t = *m_icactiv;
    Escritor w(t, {"periodo", "grupo", "codigo", "actividad", "porcentaje", "valor", "factor"});
    for (const Actividad& a : m_catalogo) {
        storage::Record r = t.blank();
        // The catalogue's year is fixed, whatever the working year.
        w.poner(r, "periodo", std::string("2005"));
        w.poner(r, "grupo", a.grupo);
        w.poner(r, "codigo", a.codigo);
        w.poner(r, "actividad", a.actividad);
        w.poner(r, "porcentaje", a.porcentaje);
        w.poner(r, "valor", a.valor);
        w.poner(r, "factor", std::string());
        if (auto st = t.append(r); !st) return Falla{paso, st.status()};
    }
    return std::nullopt;
}

// Works in two passes and, unlike the other steps, does not empty its table: step 14 updates the
// establishments already in ICMAE, and step 5 adds those found only in ICEMP.
std::optional<Falla> Importacion::establecimientos() {
    int paso = 14;
    storage::Table& t = *m_icmae;
    const int iMat = t.fieldIndex("matricula"), iApe = t.fieldIndex("apellidos"),
              iNom = t.fieldIndex("nombres"), iTipo = t.fieldIndex("tipo_ident");
    // The matricula is the key of both passes, so its absence is a failure. Other missing fields
    // are skipped by the writer or by the position tests.
    if (iMat < 0)
        return Falla{
            paso, storage::Status::invalid("ICMAE" + std::string(msg::kFaltaCampo) + "matricula")};
    Escritor w(t, {"matricula",  "nombre_est", "nombres",    "apellidos",  "numero_ide",
                   "tipo_idest", "num_ide_es", "tipo_ident", "direccion",  "urbainizac",
                   "sector",     "ciudad",     "telefono1",  "direccionn", "observac01",
                   "fechainscr", "fechavenci", "patentenoc", "pesasymedi", "avisosytab",
                   "industrial", "comercial",  "servicios",  "financiero", "activo"});
    // Sets all four flags each time, so an old group is cleared when the new one is set. "COMR"
    // turns on comercial alone; an unknown group turns off all four, with no fallback like the one
    // in the catalogue.
    auto grupos = [&](storage::Record& r, const std::string& g) {
        w.poner(r, "industrial", g == "INDU");
        w.poner(r, "comercial", g == "COMR");
        w.poner(r, "servicios", g == "SERV");
        w.poner(r, "financiero", g == "FINA");
    };
    // Establishments registered before: the group flags of their ICEMP row
    // (the last one read) and their owner's name split when it is a
    // natural person's with no surnames yet.
    std::set<std::string> registradas;
    std::vector<uint32_t> filas;
    {
        storage::Cursor c = t.scan();
        while (c.valid()) {
            filas.push_back(c.recno());
            (void)c.next();
        }
        if (!c.status()) return Falla{paso, c.status()};
    }
    for (uint32_t recno : filas) {
        auto r = t.read(recno);
        if (!r) return Falla{paso, r.status()};
        const std::string mat = text::upper(textoDe((*r)[static_cast<size_t>(iMat)]));
        registradas.insert(mat);
        bool cambio = false;
        auto it = m_empPorCodpre.find(mat);
        if (it != m_empPorCodpre.end()) {
            grupos(*r, m_emp[it->second.back()].grupo0);
            cambio = true;
        }
        // The value 1 in tipo_ident is the one the second pass writes for a natural person.
        // Surnames already present are left alone, which also keeps a repeated import from
        // splitting the name again.
        if (iApe >= 0 && iNom >= 0 && iTipo >= 0 &&
            textoDe((*r)[static_cast<size_t>(iApe)]).empty() &&
            numeroDe((*r)[static_cast<size_t>(iTipo)]) == Decimal::fromInt(1)) {
            auto [ape, nom] = partirNombre(textoDe((*r)[static_cast<size_t>(iNom)]));
            // A one-word name yields no surnames, and the record then keeps it as it was.
            if (!ape.empty()) {
                (*r)[static_cast<size_t>(iApe)] = ape;
                (*r)[static_cast<size_t>(iNom)] = nom;
                cambio = true;
            }
        }
        if (cambio)
            if (auto st = t.update(recno, *r); !st) return Falla{paso, st};
    }
    paso = 5;
    const std::string ciudad = core::settings::ciudad(m_ctx.session);
    for (const EmpAnterior& e : m_emp) {
        // The insert both tests and registers the matricula. Those seen in the first pass are
        // skipped, and when ICEMP repeats a new one, its first row makes the record.
        if (e.codpre.empty() || !registradas.insert(e.codpre).second) continue;
        const bool cedula = e.tipDoc == "C";
        storage::Record r = t.blank();
        w.poner(r, "matricula", e.codpre);
        // The old apellido field supplies the establishment's name; the owner's name comes from
        // nombre.
        w.poner(r, "nombre_est", e.apellido);
        // A natural person's name is split at its last blank; any other
        // owner's name stands whole.
        if (cedula) {
            auto [ape, nom] = partirNombre(e.nombre);
            w.poner(r, "apellidos", ape);
            w.poner(r, "nombres", nom);
        } else {
            w.poner(r, "nombres", e.nombre);
        }
        // The number takes just the leading digits, while num_ide_es keeps the full text:
        // "12345-6" is stored as 12345 here and unchanged there.
        w.poner(r, "numero_ide", Decimal::fromInt(numeroDeIdentidad(e.cedula)));
        w.poner(r, "tipo_idest", cedula ? 1 : 3);
        w.poner(r, "num_ide_es", e.cedula);
        w.poner(r, "tipo_ident", cedula ? 1 : 0);
        w.poner(r, "direccion", e.direc1);
        w.poner(r, "urbainizac", e.ubica);
        w.poner(r, "sector", e.ubica2);
        w.poner(r, "ciudad", ciudad);
        w.poner(r, "telefono1", e.telef1);
        w.poner(r, "direccionn", e.direc2);
        w.poner(r, "observac01", e.obsAct1);
        w.poner(r, "fechainscr", e.fiscri);
        w.poner(r, "fechavenci", e.fretir);
        w.poner(r, "patentenoc", e.pnoc);
        w.poner(r, "pesasymedi", e.pmed);
        // Set for every new establishment; no source field is consulted.
        w.poner(r, "avisosytab", true);
        grupos(r, e.grupo0);
        w.poner(r, "activo", e.activo);
        if (auto st = t.append(r); !st) return Falla{paso, st.status()};
    }
    return std::nullopt;
}

// Rebuilds the bases from the A00 items of ICHIS, paid or not. An item gives one row for each
// ICEMP row of its matricula and each catalogue row with that row's grupo1: two establishments
// whose code appears twice in the catalogue make four rows.
std::optional<Falla> Importacion::bases() {
    const int paso = 7;
    if (auto st = borrarTodo(*m_icliqbas); !st) return Falla{paso, st};
    storage::OpenOptions o;
    o.mode = storage::OpenMode::ReadOnly;
    auto his = storage::Table::open(m_ichis, o);
    if (!his) return Falla{paso, his.status()};
    storage::Table& h = **his;
    Campos k(h);
    const int codpre = k("codpre"), codcon = k("codcon"), ano = k("ano"), monto = k("monto"),
              variac = k("variac_3");
    storage::Table& t = *m_icliqbas;
    Escritor w(t, {"matricula", "actividad", "ingresosbr", "basegravab", "tarifa", "baseimpues",
                   "periodo", "totalbase", "avoin"});
    storage::Cursor c = h.scan();
    while (c.valid()) {
        if (codigoAnterior(c.get(codcon)) == "A00") {
            const std::string mat = text::upper(textoDe(c.get(codpre)));
            auto emp = m_empPorCodpre.find(mat);
            if (emp != m_empPorCodpre.end()) {
                const Decimal m = numeroDe(c.get(monto));
                const Decimal declarado = numeroDe(campo(c, variac));
                const auto nov = m_ingresosNov.find(mat);
                for (size_t ie : emp->second) {
                    const std::string& grupo1 = m_emp[ie].grupo1;
                    auto cat = m_catalogoPorCodigo.find(grupo1);
                    // Without a catalogue row there is no rate to write, so this establishment
                    // gets no base.
                    if (cat == m_catalogoPorCodigo.end()) continue;
                    for (size_t ic : cat->second) {
                        storage::Record r = t.blank();
                        w.poner(r, "matricula", mat);
                        w.poner(r, "actividad", grupo1);
                        // The gross income comes from ICNOV when it has the matricula; otherwise
                        // the amount declared in the item stands in for it.
                        w.poner(r, "ingresosbr",
                                nov != m_ingresosNov.end() ? nov->second : declarado);
                        w.poner(r, "basegravab", declarado);
                        w.poner(r, "tarifa", m_catalogo[ic].porcentaje);
                        w.poner(r, "baseimpues", m);
                        w.poner(r, "periodo", textoDe(campo(c, ano)));
                        w.poner(r, "totalbase", m);
                        w.poner(r, "avoin", declarado);
                        if (auto st = t.append(r); !st) return Falla{paso, st.status()};
                    }
                }
            }
        }
        (void)c.next();
    }
    if (!c.status()) return Falla{paso, c.status()};
    return std::nullopt;
}

// Writes one row per ICEMP row, so a matricula with several rows keeps them all, whereas
// establecimientos creates a single record for it.
std::optional<Falla> Importacion::actividades() {
    const int paso = 8;
    if (auto st = borrarTodo(*m_icmatact); !st) return Falla{paso, st};
    storage::Table& t = *m_icmatact;
    Escritor w(t, {"matricula", "cod_activ", "grupo"});
    for (const EmpAnterior& e : m_emp) {
        storage::Record r = t.blank();
        w.poner(r, "matricula", e.codpre);
        w.poner(r, "cod_activ", e.claCat);
        // "COMR" becomes "C", the letter the catalogue uses for that group. An empty group gives
        // an empty text, since substr accepts position 0 there.
        w.poner(r, "grupo", e.grupo0.substr(0, 1));
        if (auto st = t.append(r); !st) return Falla{paso, st.status()};
    }
    return std::nullopt;
}

// Replaces the contents of ICTRAKEL with the open items of the two work tables. Step 4 covers the
// deletion, 10 the unpaid items and 11 the partly paid ones.
std::optional<Falla> Importacion::movimientos() {
    int paso = 4;
    if (auto st = borrarTodo(*m_ictrakel); !st) return Falla{paso, st};
    const std::string origen = core::settings::origen(m_ctx.session);
    // Taken once, so that all imported movements carry the same time.
    const std::string hora = detail::horaActual();
    storage::Table& t = *m_ictrakel;
    // The unpaid items give their charge; the partly paid ones their charge
    // and the payment of what was paid, on the item's date.
    const char* fuentes[] = {"TEMICHIS", "TEMICHIS1"};
    for (int f = 0; f < 2; ++f) {
        paso = f == 0 ? 10 : 11;
        auto fuente = m_folder->openTable(fuentes[f]);
        if (!fuente) return Falla{paso, fuente.status()};
        storage::Table& h = **fuente;
        Campos k(h);
        const int codemp = k("codemp"), codcon = k("codcon"), monto = k("monto"),
                  abo = k("abo_con"), aux1 = k("aux_1"), desde = k("desde"), numero = k("numero"),
                  comproba = k("comproba"), tipoComp = k("tipo_comp");
        storage::Cursor c = h.scan();
        while (c.valid()) {
            billing::DatosImportado d;
            // The matricula is found through codemp, not read from codpre as in bases.
            d.matricula = matriculaDe(text::upper(textoDe(c.get(codemp))));
            const expr::Date dia = fechaDe(c.get(desde));
            d.emision = dia;
            d.vence = dia;
            d.anio = dia.isEmpty() ? 0 : dia.year();
            const std::string viejo = codigoAnterior(c.get(codcon));
            ConceptoAnterior con;
            if (conceptoDeCodigoAnterior(viejo, &con)) {
                d.codcon = std::string(con.codcon);
                d.detalle = std::string(con.detalle);
            } else {
                // With the present lists this branch is not reached, as each open code also has a
                // concept. A code added to kCodigosAbiertos alone would come through here under
                // its old name and without a detail.
                d.codcon = viejo;
            }
            d.numero = textoDe(campo(c, numero));
            d.comproba = textoDe(campo(c, comproba));
            d.comprobanteAnterior = d.comproba;
            d.tipo_comp = textoDe(campo(c, tipoComp));
            d.hora = hora;
            d.origen = origen;
            std::string cuenta = textoDe(campo(c, aux1));
            billing::Movimiento filas[2];
            int n = 1;
            // The charge is the full amount, not the unpaid remainder. For monto 100 and abo_con
            // 40, the charge of 100 and the payment of 40 together leave the 60 still owed.
            d.monto = numeroDe(c.get(monto));
            filas[0] = billing::importado(d);
            // The same data is used again for the payment, changing only the amount and the
            // payment mark; the charge was already built from it, so the order of the two calls
            // matters.
            if (f == 1) {
                d.esPago = true;
                d.monto = numeroDe(c.get(abo));
                filas[1] = billing::importado(d);
                n = 2;
            }
            // Looked up by the new concept, such as RORAZ, and not by the old code A00.
            auto hoja = m_hoja.find(d.codcon);
            for (int i = 0; i < n; ++i) {
                billing::Movimiento& m = filas[i];
                if (dia.isEmpty()) m.prdopago.reset();
                // The old item's account is the starting value; the sheet replaces it only for the
                // years tested below.
                m.codigo = cuenta;
                // If the current year were 2024, an item of 2022 would take cxcvan, one of 2023
                // cxcvac, and one of 2024 would keep the old account. An item without a date keeps
                // it too, though it still receives the other accounts of the sheet.
                if (hoja != m_hoja.end()) {
                    const billing::CuentasConcepto& cc = hoja->second;
                    m.conta_cont = cc.ingvac;
                    m.cod_prc = cc.cod_prc;
                    m.cod_prd = cc.cod_prd;
                    m.cod_prdo = cc.cod_prdo;
                    m.cod_prco = cc.cod_prco;
                    m.cod_prdoc = cc.cod_prdoc;
                    m.cod_prcoc = cc.cod_prcoc;
                    // The receivable account by the year of the computer's
                    // date: earlier years, last year, later years as they were.
                    if (!dia.isEmpty() && d.anio < m_anioActual - 1)
                        m.codigo = cc.cxcvan;
                    else if (!dia.isEmpty() && d.anio == m_anioActual - 1)
                        m.codigo = cc.cxcvac;
                }
                if (auto st = billing::appendMovimiento(t, m); !st) return Falla{paso, st.status()};
            }
            (void)c.next();
        }
        if (!c.status()) return Falla{paso, c.status()};
    }
    return std::nullopt;
}

void Importacion::mostrarFalla(const Falla& f) {
    // A missing field is told as it is; an engine error as a Spanish sentence.
    const std::string& m = f.status.message();
    // Recognised by its text, since the status has no separate code for it. Messages about missing
    // fields must therefore keep including kFaltaCampo to be shown word for word.
    const bool faltaCampo = m.find(msg::kFaltaCampo) != std::string::npos;
    // Shows the status code, the step number and the message, and closes by saying that the import
    // was not done. That holds because correr calls this only for failures up to the commit.
    m_ctx.dialogs.stop(
        std::string(msg::kErrorNo) + std::to_string(static_cast<int>(f.status.code())) +
            std::string(msg::kLinea) + std::to_string(f.paso) + std::string(msg::kMensaje) +
            (faltaCampo ? m : core::spanishMessage(f.status)) + "\n" +
            std::string(msg::kImportacionNoRealizada),
        msg::kTituloError);
}

}  // namespace

// Accepts the code in any case and with blanks around it. A null out merely asks whether the code
// is known, and an unknown code leaves out untouched.
bool conceptoDeCodigoAnterior(std::string_view codigo, ConceptoAnterior* out) {
    const std::string c = text::upperTrimmed(codigo);
    for (size_t i = 0; i < std::size(kCodigosConConcepto); ++i)
        if (kCodigosConConcepto[i] == c) {
            if (out) *out = kConceptos[i];
            return true;
        }
    return false;
}

// Reads the leading digits and stops at the first other character: "12345-6" gives 12345, and a
// text that does not begin with a digit gives 0. At most 15 digits are taken, which keeps the
// result well within int64_t.
int64_t numeroDeIdentidad(std::string_view cedula) {
    const std::string_view t = text::trim(cedula);
    int64_t n = 0;
    int digitos = 0;
    for (char ch : t) {
        // The cast is needed because isdigit is undefined for negative values, which accented
        // characters can have in a signed char.
        if (!std::isdigit(static_cast<unsigned char>(ch)) || digitos == 15) break;
        n = n * 10 + (ch - '0');
        ++digitos;
    }
    return n;
}

// Any other origin returns false before a file is opened. The import object lives only for this
// call, so its exclusive tables are released when it returns.
bool traersaldos(core::Context& ctx, int origen) {
    if (origen != kOrigenVersionAnterior) return false;
    Importacion imp(ctx);
    return imp.correr();
}

}  // namespace processes
