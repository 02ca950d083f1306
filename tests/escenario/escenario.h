#pragma once
// The treasury's year through the real program, on one program root whose
// data folder starts empty. Each stage adds the steps of one part of the
// year to a script, starts the program on it (test_support::runProgram) and
// checks the tables it leaves. The constants below are the scenario's plan:
// every stage works on these codes, dates and amounts.
#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "expr/decimal.h"
#include "test_support/app_script.h"
#include "test_support/dbf_rows.h"
#include "test_support/temp_dir.h"

namespace escenario {

// The working year and the working date set in the main window's date
// control at every start (the program's clock is the machine's).
inline constexpr int kAnio = 2026;
inline constexpr int kMesTrabajo = 5, kDiaTrabajo = 14;  // 14/05/2026
inline constexpr const char* kFechaTrabajo = "14/05/2026";
// The earlier years the interest and discount rates cover.
inline constexpr int kPrimerAnioAnterior = 2019;
inline constexpr const char* kCarpeta = "DATOS";

// The first user, created from "Claves de Acceso" with every permission.
inline constexpr const char* kUsuario = "TESORERO";
inline constexpr const char* kClave = "clave1";

// The concepts: the tax, notices and boards, the fire surcharge and the form
// fee billed; the stamp charged when a payment is posted; the fee of the
// certificate of no debt, which no sheet row bills.
inline constexpr const char* kImpuesto = "RORAZ";
inline constexpr const char* kAvisos = "AVYTA";
inline constexpr const char* kBomberos = "BOMBE";
inline constexpr const char* kFormulario = "FORMU";
inline constexpr const char* kEstampilla = "ESTAM";
inline constexpr const char* kPazSalvo = "PAZSA";
struct Concepto {
    const char* codigo;
    const char* descripcion;
    const char* cntblzar;  // "F" at billing, "P" at payment
    // The rule row: tariff percentage, fixed value, condition, base.
    const char* porcentaje;
    const char* valor;
    const char* condicion;
    const char* base;
    bool enHoja;  // a row of the assessment sheet
};
inline constexpr std::array<Concepto, 6> kConceptos = {{
    {"RORAZ", "INDUSTRIA Y COMERCIO", "F", "1", "0", "", "", true},
    {"AVYTA", "AVISOS Y TABLEROS", "F", "0.15", "0", "XAVISOSYTAB", "RORAZ", true},
    {"BOMBE", "SOBRETASA BOMBERIL", "F", "0.05", "0", "XBOMBEROS", "RORAZ", true},
    {"FORMU", "FORMULARIO", "F", "0", "5000", "", "", true},
    {"ESTAM", "ESTAMPILLA", "P", "0", "2000", "", "", true},
    {"PAZSA", "PAZ Y SALVO", "F", "0", "3000", "", "", false},
}};
inline constexpr size_t kFilasHoja = 5;  // then the total row
// The concept of this code (the first one when none has it).
inline const Concepto& concepto(std::string_view codigo) {
    for (const Concepto& c : kConceptos)
        if (codigo == c.codigo) return c;
    return kConceptos[0];
}
inline constexpr const char* kVigenciaDesde = "2015";
inline constexpr const char* kVigenciaHasta = "2030";

// The sheet's accounts of the accounting chart (the stand-in's chart).
inline constexpr const char* kCxcVigencia = "1305";
inline constexpr const char* kCxcAnteriores = "1310";
inline constexpr const char* kIngreso = "4105";
inline constexpr const char* kIntereses = "4110";
inline constexpr const char* kDescuentos = "5305";
inline constexpr const char* kPresupuesto = "1101";
// The sheet has a row per concept, the stamp's included, so that the
// payment finds its accounts; the total row adds the billed ones.
inline constexpr const char* kTotal = "TOTAL= RORAZ+AVYTA+BOMBE+FORMU";

// Activities and their tariffs per thousand, of the working year.
struct Actividad {
    const char* grupo;
    const char* codigo;
    const char* nombre;
    const char* tarifa;
};
inline constexpr std::array<Actividad, 3> kActividades = {{
    {"C", "101", "VENTA DE ALIMENTOS", "7"},
    {"S", "201", "SERVICIOS PROFESIONALES", "10"},
    {"I", "301", "FABRICACION DE MUEBLES", "5"},
}};

// Interest per month and discount of the earlier years, in percent.
inline constexpr const char* kInteresMensual = "2";
inline constexpr const char* kDescuento = "10";
inline constexpr const char* kConceptosInteres = "RORAZ,AVYTA,BOMBE";

// The twelve due dates of the working year (a correction and the general
// billing need all twelve); an establishment of two instalments takes the
// first two. Then the number series.
inline constexpr std::array<const char*, 12> kVencimientos = {
    "30/06/2026", "30/09/2026", "31/01/2026", "28/02/2026", "31/03/2026", "30/04/2026",
    "29/05/2026", "31/07/2026", "31/08/2026", "30/10/2026", "30/11/2026", "30/12/2026"};
inline constexpr const char* kNumFactura = "IC000100";
inline constexpr const char* kNumNota = "IC000200";
inline constexpr const char* kNumIngreso = "IC000001";

// Collecting entities: cash, a deposit bank, a card.
struct Banco {
    const char* tipo;
    const char* codigo;
    const char* nombre;
    const char* cuenta;
};
inline constexpr std::array<Banco, 3> kBancos = {{
    {"FE", "1105", "CAJA GENERAL", ""},
    {"DP", "1110", "BANCOS", "123-456789-0"},
    {"TJ", "1110", "BANCOS", "TARJETAS"},
}};

// The accounts credited on prescription and annulment (settings row).
inline constexpr const char* kCuentaPrescripcion = "5305";
inline constexpr const char* kCuentaAnulacion = "5305";
// Certificates of no debt may be printed; the first number.
inline constexpr const char* kPrimerPazSalvo = "PZ000001";

// The three establishments:
//   [0] natural person; pays in full by card and cash and gets the
//       certificate of no debt;
//   [1] legal person with its tax number and check digit; corrected, pays
//       in part;
//   [2] the one whose debt is prescribed.
struct Establecimiento {
    const char* matricula;
    const char* nombre;
    const char* nombres;
    const char* apellidos;
    // 1 identity card of a natural person; 2 tax number of a legal person
    // (the establishment is then identified by the same tax number).
    int tipoIdent;
    long long numeroIde;
    int digito;  // the tax number's check digit; 0 for an identity card
    const char* direccion;
    const char* actividad;  // kActividades code
    bool avisos;            // notices and boards
    bool bomberos;          // fire surcharge
    int cuotas;
};
inline constexpr std::array<Establecimiento, 3> kEstablecimientos = {{
    {"00101", "TIENDA LA 14", "ANA", "RUIZ", 1, 52123456, 0, "CALLE 14 N 10-20", "101", true, true,
     2},
    {"00102", "ASESORES ASOCIADOS SAS", "CARLOS", "PEREZ", 2, 900123456, 8, "CARRERA 7 N 12-40",
     "201", true, true, 2},
    {"00103", "MUEBLES EL ROBLE", "LUIS", "GOMEZ", 1, 79555111, 0, "AVENIDA 3 N 45-67", "301",
     false, true, 2},
}};

// One scenario: a program root built from the built templates with
// vorka.ini and the accounting stand-in as FALMIR.EXE, and an empty data
// folder.
struct Escenario {
    Escenario();
    test_support::TempProgramRoot root{true, kCarpeta};
    std::filesystem::path data() const { return root.data(); }
    // The vouchers handed over to the accounting program so far ("IN" or
    // "NC" and the number), as the payments stage leaves them.
    std::set<std::string> entregados;
};

// The treasury's checks on the folder (comprobaciones.h) at a moment of the
// year, as failures of the running test; a payment line of a fee charged at
// payment time, which pays no charge, is no fault.
void cuadrar(const std::filesystem::path& datos, const std::set<std::string>& entregados,
             const char* momento);

// The accounting program's own files in the data folder (its charts and
// month files), as its installation leaves them.
void instalarContabilidad(const Escenario& e);

// The plan's working date set in the idle main window.
void fechaDeTrabajo(test_support::AppScript& s);
// The first user logs in and sets the working date in the main window.
void entrar(test_support::AppScript& s);
// Ends the script with "Salir", starts the program on the scenario's data
// folder and runs the script in it; the program must end normally.
void correr(Escenario& e, test_support::AppScript& s);

// The rows of a table read by python3-dbfread, as field (upper case) -> text.
using FilaDbf = test_support::DbfRow;
std::vector<FilaDbf> leer(const Escenario& e, std::string_view tabla);

// Stages 1-3: first start and provisioning, the first user and the start
// with the login; the parametrization from "Dodizo"; the three
// establishments from "Fichas". Each starts the program once and checks
// what it left.
void etapaInicio(Escenario& e);
void etapaParametros(Escenario& e);
void etapaEstablecimientos(Escenario& e);
// What stages 1-3 stored equals, table by table and field by field, what
// sembrarHastaEtapa3 writes on a scenario of its own.
void compararConSemilla(const Escenario& real);

// Stage 4: the working year's liquidation of each establishment in two
// instalments, handed over; the correction of [1]; [2]'s liquidation of two
// years before (kAnio - 2, valued with the yearly rates) billed and its
// voucher reversed from "Reversar Movimiento", which removes the movements
// and keeps the stored bases, so that "Facturación General" over the range
// [0]..[2] for that year finds [2] alone (a stored base and no movement of
// the year) and bills it again; an invoice number burnt ("Anular Factura").
// Stage 5: [0] pays every row by card and cash; [1] pays part of its first
// row; [2]'s oldest row, of the year the general billing billed, is
// prescribed; [1]'s next row printed as the bill (saved as PDF from the
// preview) and as the barcode sheet, whose code is read back.
void etapaMovimiento(Escenario& e);
void etapaPagos(Escenario& e);

// Steps of stages 4 and 5 that other tests take.
// "Facturación Individual" from its bar: the liquidation of `matricula` for
// `anio` on `ingresos`, saved in the plan's two instalments, its message
// answered and the screen left; `total` gets the sheet's total as shown.
// `alGuardar` runs just before "Guardar" is clicked.
void facturar(test_support::AppScript& s, const std::string& matricula, int anio,
              const QString& ingresos, long long* total, std::function<void()> alGuardar = {});
// One posting on the payments screen, as the clerk saw it.
struct Pago {
    long long neto = 0;       // the net of the marked rows, as shown
    long long recibido = 0;   // the money typed
    std::string comprobante;  // as the posting dialog names it
};
// The payments screen from its bar: every row of `matricula` marked, paid
// in cash, posted from the posting dialog and its message answered, then the
// screen closed. `alAceptar` runs just before the posting dialog's
// "Aceptar" is clicked.
void pagarEnEfectivo(test_support::AppScript& s, const std::string& matricula, Pago* p,
                     std::function<void()> alAceptar = {});

// Stages 6-7: the reports of the "Informes" menu checked against the tables
// and the files they write; the processes (a query of the establishments, a
// special process, the re-integration of the month of the payments, a
// captured opening balance and the year closing) on the scenario's data
// folder; the import of the earlier version's tables on a second data
// folder `carpeta` of the program root.
void etapaInformes(Escenario& e);
// The distribution of money: a report definition typed in "Parametrizar
// recibo", then "Distribución de Dinero" over the working year's receipts,
// its file checked against the movement table.
void etapaDistribucion(Escenario& e);
void etapaProcesos(Escenario& e);
void etapaSegundaCarpeta(Escenario& e, const std::string& carpeta);

// Steps the stages of the reports and the processes share.
// The visible window of class T (a modeless screen), if any.
template <class T>
T* ventana() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = dynamic_cast<T*>(w); t && t->isVisible()) return t;
    return nullptr;
}
// The text of a box replaced as typed by the clerk.
void escribirEn(QLineEdit* box, const std::string& texto);
// The message box whose text begins with `prefijo` gets `boton` (its
// default button when NoButton or missing).
void answerEmpezando(test_support::AppScript& s, std::string prefijo,
                     QMessageBox::StandardButton boton = QMessageBox::NoButton);
// The report preview in use saved as `pdf` and closed.
void guardarVistaPrevia(test_support::AppScript& s, std::filesystem::path pdf);
// The rows of the first sheet of a spreadsheet file read by python3-xlrd,
// numbers with two decimals.
std::vector<std::vector<std::string>> leerHoja(const std::filesystem::path& archivo);
// "Captura de Saldos": one opening balance typed cell after cell and saved.
void capturarSaldo(test_support::AppScript& s, int anio, const char* matricula,
                   const char* ingresos, const char* concepto, std::string numero,
                   std::string monto, std::string fecha);
// An amount as the readers print it; zero when it is not one.
expr::Decimal dinero(const std::string& texto);
// An amount as the report layouts print it ("170.000,00").
expr::Decimal importe(std::string texto);

}  // namespace escenario
