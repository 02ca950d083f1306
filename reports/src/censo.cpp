/*
 * Lists or counts the registered establishments as they stood at the end of a chosen year, from
 * the single table ICMAE. leerCenso does the reading and the cut-off by year for both forms: the
 * detail sorts and prints the entries, the summary turns them into yearly counts with a running
 * total. InformeCenso picks the form when the user accepts, and that one choice selects the
 * calculation, the style and the file together.
 */
#include "reports/censo.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "core/engine_messages.h"
#include "lectura.h"

namespace fs = std::filesystem;
using expr::Decimal;

namespace reports {

namespace {

// One establishment with its owner. Either date may be empty, and an empty inactivo means no
// inactivation is recorded.
struct Censado {
    std::string matricula, nombreCompleto, establecimiento, nit, direccion;
    Decimal cedula;
    expr::Date inscripcion, inactivo;
};

// Gives an empty date the year 0, which sorts before any real year and passes an upper limit such
// as 2023.
int anioDe(const expr::Date& d) {
    return d.isEmpty() ? 0 : d.year();
}

// Reads the establishments registered up to and including anioHasta. Those without a registration
// date are kept, because their year counts as 0.
storage::Status leerCenso(const fs::path& folder, int anioHasta, std::vector<Censado>& out) {
    using namespace detail;
    int iMat = -1, iApe = -1, iNom = -1, iIde = -1, iEst = -1, iNit = -1, iDir = -1, iIns = -1,
        iIna = -1;
    return recorrer(folder, "ICMAE",
                    {{"matricula", &iMat},
                     {"apellidos", &iApe},
                     {"nombres", &iNom},
                     {"numero_ide", &iIde},
                     {"nombre_est", &iEst},
                     {"num_ide_es", &iNit},
                     {"direccion", &iDir},
                     {"fechainscr", &iIns},
                     {"f_inactivo", &iIna}},
                    [&](const storage::Cursor& c) {
                        Censado e;
                        e.inscripcion = fecha(c, iIns);
                        // Tested before the other fields are read, so rows that are dropped cost
                        // little.
                        if (anioDe(e.inscripcion) > anioHasta) return;
                        e.inactivo = fecha(c, iIna);
                        e.matricula = texto(c, iMat);
                        e.nombreCompleto = texto(c, iApe) + " " + texto(c, iNom);
                        e.cedula = numero(c, iIde);
                        e.establecimiento = texto(c, iEst);
                        e.nit = texto(c, iNit);
                        e.direccion = texto(c, iDir);
                        out.push_back(std::move(e));
                    });
}

}  // namespace

// One row per establishment. There is no lower year, because the list shows everything registered
// up to the limit, including what has since become inactive.
storage::Result<Resultado> calcularCensoDetalle(const fs::path& folder, int anioHasta) {
    std::vector<Censado> censo;
    STORAGE_TRY(leerCenso(folder, anioHasta, censo));
    // The account number is compared as text, so 10 would come before 9 unless padded. Entries
    // equal in number and date keep their reading order.
    std::stable_sort(censo.begin(), censo.end(), [](const Censado& a, const Censado& b) {
        return std::tie(a.matricula, a.inscripcion) < std::tie(b.matricula, b.inscripcion);
    });
    Resultado r;
    r.fields = {{"MATRICULA", 'C', 5, 0},   {"NOMBRECOMP", 'C', 51, 0}, {"CEDULA", 'N', 15, 0},
                {"ESTABLECIM", 'C', 60, 0}, {"NIT", 'C', 15, 0},        {"DIRECCION", 'C', 100, 0},
                {"INSCRIPCIO", 'D', 8, 0},  {"INACTIVO", 'D', 8, 0}};
    r.columns = {"matricula", "NombreCompleto", "Cedula",      "Establecimiento",
                 "Nit",       "Direccion",      "Inscripcion", "Inactivo"};
    for (const Censado& e : censo) {
        // The eight cells follow the order of r.fields and r.columns; a column added there needs
        // its cell here.
        std::vector<core::xls::Cell> f(8);
        f[0] = e.matricula;
        f[1] = e.nombreCompleto;
        f[2] = e.cedula;
        f[3] = e.establecimiento;
        f[4] = e.nit;
        f[5] = e.direccion;
        // An empty date leaves the cell unset, so the sheet shows a blank.
        if (!e.inscripcion.isEmpty()) f[6] = e.inscripcion;
        if (!e.inactivo.isEmpty()) f[7] = e.inactivo;
        r.rows.push_back(std::move(f));
    }
    return r;
}

// Counts registrations and inactivations per year and derives the number still open. Suppose 3
// establishments registered in 2018 and 1 in 2019, and one was inactivated in 2019. The 2018 row
// shows total 3, with 3 in and 0 out; the 2019 row shows total 3, from 3 + 1 - 1.
storage::Result<Resultado> calcularCensoResumen(const fs::path& folder, int anioHasta) {
    std::vector<Censado> censo;
    STORAGE_TRY(leerCenso(folder, anioHasta, censo));
    std::map<int, std::pair<int, int>> porAnio;  // year: registrations, inactivations
    for (const Censado& e : censo) {
        // Indexing creates a year at 0 and 0 when first met, so a year with inactivations but no
        // registrations also gets a row. Years with no movement get none. Undated registrations
        // gather under year 0.
        porAnio[anioDe(e.inscripcion)].first++;
        // Inactivated after the year asked: still open at that year.
        if (!e.inactivo.isEmpty() && e.inactivo.year() <= anioHasta)
            porAnio[e.inactivo.year()].second++;
    }
    Resultado r;
    // The table's field names are plain letters: the year's field is ANO,
    // the file's column keeps its name "Año".
    r.fields = {{"ANO", 'N', 4, 0},
                {"TOTAL", 'N', 5, 0},
                {"INSCRITOS", 'N', 5, 0},
                {"INACTIVOS", 'N', 5, 0}};
    r.columns = {"Año", "Total", "Inscritos", "Inactivos"};
    // Carried from row to row. It works because the map runs in ascending years, and because
    // leerCenso sets no lower limit, so the first row starts from nothing.
    int total = 0;
    for (const auto& [anio, n] : porAnio) {
        total += n.first - n.second;
        r.rows.push_back(
            {expr::Value(anio), expr::Value(total), expr::Value(n.first), expr::Value(n.second)});
    }
    return r;
}

namespace {
// Shared heading style for both forms, with as many styled cells as there are captions.
core::xls::Sheet estiloVerde(std::vector<std::string> captions) {
    core::xls::Sheet s;
    // The count has to be taken before the captions are moved away on the next line.
    s.styledCells = static_cast<int>(captions.size());
    s.captions = std::move(captions);
    s.headerFill = core::xls::kGreen;
    s.headerBold = true;
    s.fitWidths = true;
    return s;
}
}  // namespace

// Captions in the column order of calcularCensoDetalle.
core::xls::Sheet estiloCensoDetalle() {
    return estiloVerde({"Matricula", "Nombre Completo", "Cédula", "Establecimiento", "Nit",
                        "Dirección", "Fecha Inscripción", "Fecha Inactivo"});
}

// Captions in the column order of calcularCensoResumen.
core::xls::Sheet estiloCensoResumen() {
    return estiloVerde({"Año", "Total", "Inscritos", "Inactivos"});
}

InformeCenso::InformeCenso(core::Session& session, core::Dialogs& dialogs,
                           core::ProcessRunner& runner)
    : m_session(session),
      m_dialogs(dialogs),
      m_runner(runner),
      m_folder(session.dataFolder()),
      m_rango(Rango::inicial(session)) {}

// The same hold is taken whichever form is chosen, since m_tipo is not looked at until aceptar.
bool InformeCenso::abrir() {
    m_hold = retener(m_folder, "RESUMEN", censo::kCaption);
    if (!m_hold) m_dialogs.stop(m_hold.error);
    return bool(m_hold);
}

// Checks the years, calculates, writes and reports, stopping with a message at the first failure.
bool InformeCenso::aceptar() {
    if (!aniosValidos(m_rango, anio(m_session.workingYear()), m_dialogs)) return false;
    // Read once so that the calculation, table, style and file name below cannot disagree.
    const bool resumido = m_tipo == kResumido;
    // Just the upper year is passed on. Starting at the lower one would leave earlier
    // registrations out of the running total.
    auto r = resumido ? calcularCensoResumen(m_folder, m_rango.anioHasta)
                      : calcularCensoDetalle(m_folder, m_rango.anioHasta);
    if (!r) {
        // Both calculations read ICMAE alone, so the error can name it.
        m_dialogs.stop(core::tableError("ICMAE", r.status()));
        return false;
    }
    const std::string_view archivo = resumido ? censo::kArchivoResumen : censo::kArchivoDetalle;
    // The summary is also stored as a table; the detail passes an empty table name and differs in
    // style and file.
    Escrito w = escribir(m_folder, resumido ? censo::kTablaResumen : std::string_view(), r.value(),
                         resumido ? estiloCensoResumen() : estiloCensoDetalle(), archivo);
    if (!w) {
        m_dialogs.stop(w.error);
        return false;
    }
    m_dialogs.warn(std::string(msg::kSeGenero) + std::string(archivo) + std::string(msg::kEn) +
                   m_folder.string());
    core::xls::offerOrSay(m_runner, m_dialogs, m_folder / archivo, resumido ? 5 : 4, m_programa);
    return true;
}

}  // namespace reports
