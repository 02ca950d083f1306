// The reports of the treasury's year, run through the real program's
// "Informes" menu on what the earlier stages left, and checked against the
// tables: the daily cash, the statements (the debtors' balances export and
// an account statement), the portfolio, the census and income spreadsheets,
// the debtors bulletin and a certificate of no debt.
#include <gtest/gtest.h>

#include <QAction>
#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <fstream>
#include <sstream>

#include "comprobaciones.h"
#include "escenario.h"
#include "reports/boletin.h"
#include "reports/caja.h"
#include "reports/cartera.h"
#include "reports/censo.h"
#include "reports/rentas.h"
#include "reports/ui/boletin_form.h"
#include "reports/ui/caja_forms.h"
#include "reports/ui/forms.h"
#include "reports/ui/pazsalvo_forms.h"
#include "test_support/command.h"
#include "test_support/fake_report_viewer.h"
#include "test_support/temp_dir.h"

namespace escenario {

namespace fs = std::filesystem;
using expr::Decimal;
using test_support::AppScript;
using test_support::later;
using test_support::modal;

// ---- shared by the stages of the reports and the processes ----------------

void escribirEn(QLineEdit* box, const std::string& texto) {
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, QString::fromStdString(texto));
}

void answerEmpezando(AppScript& s, std::string prefijo, QMessageBox::StandardButton boton) {
    s.step("message starting \"" + prefijo + "\"", [&s, prefijo, boton] {
        auto* box = modal<QMessageBox>();
        if (!box || !box->text().toStdString().starts_with(prefijo)) return false;
        s.boxes.push_back(box->text().toStdString());
        QAbstractButton* b = boton != QMessageBox::NoButton ? box->button(boton) : nullptr;
        if (!b) b = box->defaultButton();
        if (!b) b = box->button(QMessageBox::Ok);
        if (!b && !box->buttons().empty()) b = box->buttons().front();
        if (b) later([b] { b->click(); });
        return b != nullptr;
    });
}

void guardarVistaPrevia(AppScript& s, fs::path pdf) {
    s.step("vista previa: Guardar como PDF " + pdf.filename().string(), [] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || w->objectName() != "vistaprevia") return false;
        QAction* a = w->findChild<QAction*>("guardarpdf");
        EXPECT_NE(a, nullptr);
        if (a) later([a] { a->trigger(); });
        return a != nullptr;
    });
    s.step("archivo " + pdf.string(), [pdf] {
        auto* d = modal<QFileDialog>();
        if (!d) return false;
        auto* nombre = d->findChild<QLineEdit*>("fileNameEdit");
        auto* botones = d->findChild<QDialogButtonBox*>("buttonBox");
        EXPECT_TRUE(nombre && botones);
        if (!nombre || !botones) return false;
        nombre->setText(QString::fromStdString(pdf.string()));
        QPushButton* guardar = botones->button(QDialogButtonBox::Save);
        if (!guardar) guardar = botones->button(QDialogButtonBox::Open);
        if (guardar) later([guardar] { guardar->click(); });
        return guardar != nullptr;
    });
    s.step("vista previa: Cerrar", [pdf] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || w->objectName() != "vistaprevia" || !fs::exists(pdf)) return false;
        QAction* a = w->findChild<QAction*>("cerrar");
        if (a) later([a] { a->trigger(); });
        return a != nullptr;
    });
}

std::vector<std::vector<std::string>> leerHoja(const fs::path& archivo) {
    // Every row of the first sheet, cells by tabs; numbers with two decimals.
    static const std::string kScript =
        "import sys, xlrd\n"
        "sh = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)\n"
        "for r in range(sh.nrows):\n"
        "    out = []\n"
        "    for c in range(sh.ncols):\n"
        "        v = sh.cell(r, c)\n"
        "        out.append('%.2f' % v.value if v.ctype == xlrd.XL_CELL_NUMBER else str(v.value))\n"
        "    print(chr(9).join(out))\n";
    const fs::path script = archivo.parent_path().parent_path() / "leer_hoja.py";
    std::ofstream(script) << kScript;
    const auto out =
        test_support::runCommand("/usr/bin/python3 " + test_support::shellQuoted(script) + " " +
                                 test_support::shellQuoted(archivo) + " 2>&1");
    EXPECT_EQ(out.status, 0) << out.out;
    std::vector<std::vector<std::string>> filas;
    std::istringstream in(out.out);
    for (std::string linea; std::getline(in, linea);) {
        std::vector<std::string> celdas;
        std::istringstream c(linea);
        for (std::string x; std::getline(c, x, '\t');) celdas.push_back(x);
        filas.push_back(std::move(celdas));
    }
    return filas;
}

Decimal dinero(const std::string& texto) {
    const auto d = Decimal::parse(texto);
    return d ? *d : Decimal{};
}

Decimal importe(std::string texto) {
    std::erase(texto, '.');
    std::replace(texto.begin(), texto.end(), ',', '.');
    return dinero(texto);
}

// ---- the stage ---------------------------------------------------------------

namespace {

std::string campo(const FilaDbf& f, const std::string& nombre) {
    auto it = f.find(nombre);
    return it == f.end() ? std::string() : it->second;
}

// A modeless screen closed once no window is in use.
template <class T>
void cerrarVentana(AppScript& s, const char* nombre) {
    s.step(std::string("cerrar ") + nombre, [] {
        auto* f = ventana<T>();
        if (!f || QApplication::activeModalWidget()) return false;
        f->close();
        return true;
    });
}

// The portfolio or the census (bar `bar` of "Otros Informes") of the
// earlier years: the years typed, "Aceptar", the box that names the file,
// "Cancelar".
void informeDeRango(AppScript& s, int bar, const char* nombre, const std::string& archivo) {
    test_support::menu(s, "otrosinfor", bar);
    s.step(nombre, [] {
        auto* f = modal<reports::ui::RangoForm>();
        if (!f) return false;
        escribirEn(f->box("ANODESDE"), std::to_string(kPrimerAnioAnterior));
        escribirEn(f->box("ANOHASTA"), std::to_string(kAnio - 1));
        later([f] { f->aceptar()->click(); });
        return true;
    });
    answerEmpezando(s, std::string(reports::msg::kSeGenero) + archivo);
    s.step(std::string("cerrar ") + nombre, [] {
        auto* f = modal<reports::ui::RangoForm>();
        if (!f) return false;
        later([f] { f->cancelar()->click(); });
        return true;
    });
}

std::string fechaTexto(int d, int m, int y) {
    char b[16];
    std::snprintf(b, sizeof b, "%02d/%02d/%04d", d, m, y);
    return b;
}

// A stand-in for the desktop's spreadsheet program, first on the PATH, that
// notes every file it is offered.
struct HojaDeCalculo {
    explicit HojaDeCalculo(const fs::path& raiz)
        : carpeta(raiz / "hoja"), notas(carpeta / "ofrecidos.txt") {
        fs::create_directories(carpeta);
        std::ofstream(carpeta / "localc")
            << "#!/bin/sh\necho \"$1\" >> '" << notas.string() << "'\n";
        fs::permissions(carpeta / "localc", fs::perms::owner_all, fs::perm_options::add);
        antes = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", (carpeta.string() + ":" + antes).c_str(), 1);
    }
    ~HojaDeCalculo() { ::setenv("PATH", antes.c_str(), 1); }
    std::string ofrecidos() const {
        std::ifstream in(notas);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    fs::path carpeta, notas;
    std::string antes;
};

// The sum of `monto` over the visible ICTRAKEL rows grouped by `clave`,
// keeping the groups above zero: the open balances as the portfolio and the
// debtors' export read them.
template <class Clave, class Filtro>
std::map<Clave, Decimal> abiertos(const std::vector<FilaDbf>& movs, Clave (*clave)(const FilaDbf&),
                                  Filtro filtro) {
    std::map<Clave, Decimal> suma;
    for (const FilaDbf& f : movs)
        if (campo(f, "APU_DIR") != "ANULA" && filtro(f))
            suma[clave(f)] += dinero(campo(f, "MONTO"));
    std::erase_if(suma, [](const auto& kv) { return kv.second.sign() <= 0; });
    return suma;
}

using Grupo = std::tuple<std::string, std::string, std::string, std::string>;
Grupo cuentaFacturaConcepto(const FilaDbf& f) {
    return {campo(f, "APU_DIR"), campo(f, "NUMERO"), campo(f, "CODCON"), campo(f, "PRDOPAGO")};
}

Decimal total(const std::map<Grupo, Decimal>& m) {
    Decimal t;
    for (const auto& [k, v] : m) t += v;
    return t;
}

int columna(const std::vector<std::string>& cabecera, std::string_view nombre) {
    for (size_t i = 0; i < cabecera.size(); ++i)
        if (QString::fromStdString(cabecera[i])
                .compare(QString::fromUtf8(nombre.data(), int(nombre.size())),
                         Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

}  // namespace

void etapaInformes(Escenario& e) {
    // The report layouts of the built program root, which the scenario's
    // root lacks.
    for (const char* d : {"informes", "REPORTS"})
        if (!fs::exists(e.root.root() / d))
            fs::copy(test_support::builtProgramRoot() / d, e.root.root() / d,
                     fs::copy_options::recursive);
    const fs::path data = e.data();
    const fs::path salida = e.root.root() / "informes_pdf";
    fs::create_directories(salida);
    const auto movs = leer(e, "ICTRAKEL");
    HojaDeCalculo hoja(e.root.root());
    const std::string desde = fechaTexto(1, 1, kAnio), hasta = fechaTexto(31, 12, kAnio);
    const std::string& pagador = kEstablecimientos[0].matricula;

    AppScript s;
    entrar(s);

    // The daily cash of the whole working year.
    test_support::menu(s, "informes", 3);
    s.step("Cuadre de Caja", [desde, hasta] {
        auto* f = ventana<reports::ui::CajaForm>();
        if (!f) return false;
        escribirEn(f->box("DESDE"), desde);
        escribirEn(f->box("HASTA"), hasta);
        later([f] { f->aceptar()->click(); });
        return true;
    });
    guardarVistaPrevia(s, salida / "caja.pdf");
    cerrarVentana<reports::ui::CajaForm>(s, "Cuadre de Caja");

    // The debtors' balances export, then the statement of the payer.
    test_support::menu(s, "otrosinfor", 1);
    s.step("Opciones: Saldo de Cartera", [] {
        auto* f = ventana<reports::ui::OpcionesForm>();
        if (!f) return false;
        f->opcion()->button(1)->click();
        f->vigenciaDesde()->setValue(kPrimerAnioAnterior);
        f->vigenciaHasta()->setValue(kAnio);
        later([f] { f->aceptar()->click(); });
        return true;
    });
    answerEmpezando(s, std::string(reports::opciones::kSeGenero));
    s.step("Opciones: Estado de cuenta", [pagador] {
        auto* f = ventana<reports::ui::OpcionesForm>();
        if (!f || QApplication::activeModalWidget()) return false;
        f->opcion()->button(3)->click();
        escribirEn(f->box("DESDE"), fechaTexto(1, 1, kPrimerAnioAnterior));
        escribirEn(f->box("TEXT3"), pagador);
        escribirEn(f->box("TEXT4"), pagador);
        later([f] { f->aceptar()->click(); });
        return true;
    });
    guardarVistaPrevia(s, salida / "estado.pdf");
    cerrarVentana<reports::ui::OpcionesForm>(s, "Opciones");

    // The portfolio of the earlier years.
    informeDeRango(s, 6, "Informe de Cartera", std::string(reports::cartera::kArchivo));

    // The census up to the year before the working year.
    informeDeRango(s, 7, "Informe del Censo", std::string(reports::censo::kArchivoDetalle));

    // The income by age band: one, two to three, four to five, six and more
    // years back.
    test_support::menu(s, "otrosinfor", 8);
    s.step("Informe de Rentas", [] {
        auto* f = modal<reports::ui::RentasForm>();
        if (!f) return false;
        const char* bandas[] = {"1", "2", "3", "5", "6"};
        for (int i = 0; i < 5; ++i) escribirEn(f->box(i), bandas[i]);
        later([f] { f->aceptar()->click(); });
        return true;
    });
    answerEmpezando(s, std::string(reports::rentas::kGenerado));
    s.step("cerrar Informe de Rentas", [] {
        auto* f = modal<reports::ui::RentasForm>();
        if (!f) return true;  // the screen closed itself
        later([f] { f->reject(); });
        return true;
    });

    // The debtors bulletin of natural persons.
    test_support::menu(s, "informes", 6);
    s.step("Boletín de Deudores", [] {
        auto* f = modal<reports::ui::BoletinForm>();
        if (!f) return false;
        f->opcion(1)->click();
        later([f] { f->aceptar()->click(); });
        return true;
    });
    answer(s, reports::boletin::kGenerado);

    // The certificate of no debt of the establishment that paid in full.
    test_support::menu(s, "otrosinfor", 9);
    s.step("Paz y Salvo", [pagador] {
        auto* f = ventana<reports::ui::PazSalvoForm>();
        if (!f) return false;
        escribirEn(f->box("CUENTA"), pagador);
        // The statements' header name saved last is proposed: the clerk
        // names the certificate's layout.
        escribirEn(f->box("INFORME"), std::string(reports::pazsalvo::kModelo));
        escribirEn(f->box("RECIBO"), kNumIngreso);
        escribirEn(f->box("FECHA"), kFechaTrabajo);
        later([f] { f->aceptar()->click(); });
        return true;
    });
    guardarVistaPrevia(s, salida / "pazsalvo.pdf");
    cerrarVentana<reports::ui::PazSalvoForm>(s, "Paz y Salvo");
    correr(e, s);

    // The cash: the capital of every receipt of the year.
    Decimal caja;
    for (const FilaDbf& f : movs)
        if (campo(f, "TIPO") == "CA" && campo(f, "TIPO_COMP") == "IN" &&
            campo(f, "EMISION").ends_with(std::to_string(kAnio)))
            caja -= dinero(campo(f, "MONTO"));
    const std::string textoCaja = test_support::pdfText(salida / "caja.pdf");
    const auto pos = textoCaja.find("TOTAL CAJA");
    ASSERT_NE(pos, std::string::npos) << textoCaja;
    {
        std::istringstream linea(textoCaja.substr(pos + 10));
        std::string capital;
        linea >> capital;
        EXPECT_EQ(importe(capital), caja) << textoCaja;
    }

    // The statement names the payer.
    const std::string estado = test_support::pdfText(salida / "estado.pdf");
    EXPECT_NE(estado.find(pagador), std::string::npos) << estado;

    // The debtors' export: every concept charged at billing, open by account,
    // invoice and concept, over the years of the range.
    std::set<std::string> alPago;
    for (const FilaDbf& c : leer(e, "ICCONCEP"))
        if (campo(c, "CNTBLZAR") == "P") alPago.insert(campo(c, "CODCON"));
    const auto morosos = abiertos(movs, cuentaFacturaConcepto, [&](const FilaDbf& f) {
        return !alPago.contains(campo(f, "CODCON"));
    });
    {
        const auto filas = leerHoja(data / std::string(reports::opciones::kArchivo));
        ASSERT_FALSE(filas.empty());
        Decimal exportado;
        std::vector<int> conceptos;
        for (const FilaDbf& c : leer(e, "ICCONCEP"))
            if (campo(c, "CNTBLZAR") != "P")
                conceptos.push_back(columna(filas[0], campo(c, "CODCON")));
        for (size_t r = 1; r < filas.size(); ++r)
            for (int c : conceptos)
                if (c >= 0 && c < int(filas[r].size())) exportado += dinero(filas[r][c]);
        EXPECT_EQ(exportado, total(morosos));
    }

    // The portfolio: the open balances of the earlier years but RECOF whose
    // account and year have a declared base of a known activity, and the
    // totals row adds them up.
    std::set<std::string> actividades;
    for (const FilaDbf& a : leer(e, "ICACTIV")) actividades.insert(campo(a, "CODIGO"));
    std::set<std::pair<std::string, std::string>> conBase;
    for (const FilaDbf& b : leer(e, "ICLIQBAS"))
        if (actividades.contains(campo(b, "ACTIVIDAD")))
            conBase.insert({campo(b, "MATRICULA"), campo(b, "PERIODO")});
    const auto cartera = abiertos(movs, cuentaFacturaConcepto, [&](const FilaDbf& f) {
        const int anio = std::atoi(campo(f, "PRDOPAGO").c_str());
        return campo(f, "CODCON") != reports::cartera::kSinRecargo && anio >= kPrimerAnioAnterior &&
               anio <= kAnio - 1 && conBase.contains({campo(f, "APU_DIR"), campo(f, "PRDOPAGO")});
    });
    {
        const auto filas = leerHoja(data / std::string(reports::cartera::kArchivo));
        ASSERT_GE(filas.size(), 2u);
        const int t = columna(filas[0], "Total");
        ASSERT_GE(t, 0);
        Decimal filasTotal;
        for (size_t r = 1; r + 1 < filas.size(); ++r) filasTotal += dinero(filas[r][t]);
        EXPECT_EQ(dinero(filas.back()[t]), filasTotal);
        EXPECT_EQ(dinero(filas.back()[t]), total(cartera));
    }

    // The census lists the establishments registered by the year before.
    {
        const auto filas = leerHoja(data / std::string(reports::censo::kArchivoDetalle));
        ASSERT_FALSE(filas.empty());
        size_t registrados = 0;
        for (const FilaDbf& m : leer(e, "ICMAE")) {
            // An empty registration date counts as year 0.
            const std::string& ins = campo(m, "FECHA_INS");
            registrados += (ins.size() == 10 ? std::atoi(ins.c_str() + 6) : 0) <= kAnio - 1;
        }
        EXPECT_EQ(filas.size() - 1, registrados);
    }

    // The income report: the open balances by account, invoice and year of
    // the active establishments, in the working year (VIG_ACT, the fifth
    // column) and before it (VIG_ANT, the sixth), totalled on the last row.
    {
        std::set<std::string> activos;
        for (const FilaDbf& m : leer(e, "ICMAE"))
            if (campo(m, "ACTIVO") == "True") activos.insert(campo(m, "MATRICULA"));
        using Factura = std::tuple<std::string, std::string, std::string>;
        const auto rentas = abiertos(
            movs,
            +[](const FilaDbf& f) -> Factura {
                return {campo(f, "APU_DIR"), campo(f, "NUMERO"), campo(f, "PRDOPAGO")};
            },
            [&](const FilaDbf& f) { return activos.contains(campo(f, "APU_DIR")); });
        Decimal actual, anteriores;
        for (const auto& [k, v] : rentas)
            (std::get<2>(k) == std::to_string(kAnio) ? actual : anteriores) += v;
        const auto filas = leerHoja(data / std::string(reports::rentas::kArchivo));
        ASSERT_GE(filas.size(), 2u);
        ASSERT_GE(filas.back().size(), 6u);
        EXPECT_EQ(dinero(filas.back()[4]), actual);
        EXPECT_EQ(dinero(filas.back()[5]), anteriores);
    }
    EXPECT_NE(hoja.ofrecidos().find(std::string(reports::cartera::kArchivo)), std::string::npos)
        << hoja.ofrecidos();

    // The bulletin: one row per natural person who owes, with the sum of the
    // valued debt of the owner.
    {
        std::map<std::string, Decimal> porCuenta;
        for (const FilaDbf& d : leer(e, std::string(reports::boletin::kDeudas)))
            porCuenta[campo(d, "CUENTA")] += dinero(campo(d, "NETO"));
        std::map<std::string, Decimal> porDueno;
        for (const FilaDbf& m : leer(e, "ICMAE"))
            if (campo(m, "TIPO_IDENT") == "1" && porCuenta.contains(campo(m, "MATRICULA")))
                porDueno[campo(m, "NUMERO_IDE")] += porCuenta[campo(m, "MATRICULA")];
        std::map<std::string, Decimal> boletin;
        for (const FilaDbf& b : leer(e, std::string(reports::boletin::kNaturales)))
            boletin[campo(b, "NUMIDE")] = dinero(campo(b, "VALOBL"));
        std::erase_if(porDueno, [](const auto& kv) { return kv.second.isZero(); });
        for (auto& [k, v] : porDueno) v = v.round(0);
        EXPECT_EQ(boletin, porDueno);
    }

    // The certificate: the payer's, numbered with the first certificate
    // number, now issued.
    {
        const std::string texto = test_support::pdfText(salida / "pazsalvo.pdf");
        EXPECT_NE(texto.find(kPrimerPazSalvo), std::string::npos) << texto;
        EXPECT_NE(texto.find(kEstablecimientos[0].nombre), std::string::npos) << texto;
        bool emitido = false;
        for (const FilaDbf& c : leer(e, "ICCONSEP"))
            emitido |= campo(c, "NUMEROCON") == kPrimerPazSalvo && campo(c, "ESTADO") == "I";
        EXPECT_TRUE(emitido);
    }
}

}  // namespace escenario
