// The distribution of money of the treasury's year through the real
// program: a report definition typed by the clerk in "Parametrizar recibo"
// (from "Parametrización General", its columns partly chosen with F4), then
// "Informes" > "Distribución de Dinero" on that definition over the receipts
// of the working year, detailed and summed by tax year. The spreadsheet it
// writes is read with python3-xlrd and its TMPCAMPOS with python3-dbfread,
// and both are checked against the receipts of the movement table.
#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "escenario.h"
#include "lookup_forms.h"
#include "reports/distribucion.h"
#include "reports/recibo.h"
#include "reports/ui/distribucion_forms.h"
#include "reports/ui/recibo_form.h"

namespace escenario {

namespace fs = std::filesystem;
using expr::Decimal;
using test_support::AppScript;
using test_support::later;
using test_support::modal;

namespace {

constexpr const char* kDefinicion = "RECAUDO DE LA VIGENCIA";
// The definition's columns as the clerk leaves them: the tax and the
// notices chosen with F4 after a comma, the tax's interest typed behind
// "IN", the fire surcharge chosen alone.
constexpr const char* kColumna1 = "RORAZ,AVYTA";
constexpr const char* kColumna2 = "INRORAZ";
constexpr const char* kColumna3 = "BOMBE";
const char* const kMensajeFechas = "La Fecha 'DESDE' debe ser MENOR que la Fecha 'HASTA'";

std::string campo(const FilaDbf& f, const std::string& nombre) {
    auto it = f.find(nombre);
    return it == f.end() ? std::string() : it->second;
}

QString q(const char* s) {
    return QString::fromUtf8(s);
}

QWidget* ventanaLlamada(const char* nombre) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == q(nombre)) return w;
    return nullptr;
}

// The definitions dialog, the window in use, with no lookup over it.
reports::ui::ReciboForm* recibo() {
    auto* f = ventana<reports::ui::ReciboForm>();
    if (!f || QApplication::activeModalWidget() != f->parentWidget()) return nullptr;
    test_support::activate(f);
    return f;
}

// F4 in column `n` of the definitions dialog, `codigo` chosen in the
// lookup with the arrow keys and Enter; the box then holds `queda`.
void f4(AppScript& s, int n, const char* codigo, const char* queda) {
    s.step(std::string("F4 en Columna ") + std::to_string(n), [n] {
        auto* f = recibo();
        if (!f) return false;
        f->columna(n)->setFocus();
        f->columna(n)->end(false);
        QLineEdit* box = f->columna(n);
        later([box] { QTest::keyClick(box, Qt::Key_F4); });
        return true;
    });
    s.step(std::string("Conceptos Definidos: ") + codigo, [codigo] {
        auto* l = modal<core::ui::ConceptLookupForm>();
        if (!l) return false;
        EXPECT_EQ(l->windowTitle(), "Conceptos Definidos");
        QAbstractItemModel* m = l->grid()->model();
        int fila = -1;
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->index(r, 0).data().toString().trimmed() == q(codigo)) fila = r;
        EXPECT_GE(fila, 0) << codigo;
        l->grid()->setFocus();
        QTest::keyClick(l->grid(), Qt::Key_Home, Qt::ControlModifier);
        for (int r = 0; r < fila; ++r) QTest::keyClick(l->grid(), Qt::Key_Down);
        later([l] { QTest::keyClick(l->grid(), Qt::Key_Return); });
        return true;
    });
    s.step(std::string("Columna ") + std::to_string(n) + " = " + queda, [n, queda] {
        auto* f = recibo();
        if (!f) return false;
        EXPECT_EQ(f->columna(n)->text(), q(queda));
        return true;
    });
}

// `texto` typed at the end of column `n` of the definitions dialog.
void escribirColumna(AppScript& s, int n, const char* texto) {
    s.step(std::string("Columna ") + std::to_string(n) + " += " + texto, [n, texto] {
        auto* f = recibo();
        if (!f) return false;
        f->columna(n)->setFocus();
        f->columna(n)->end(false);
        QTest::keyClicks(f->columna(n), q(texto));
        return true;
    });
}

// "Parametrización General" > "Parametrizar recibo": a new definition typed
// and saved with the record bar's keys, then Escape twice.
void definirInforme(AppScript& s) {
    test_support::menu(s, "dodizo", 3);  // "Parametrizar"
    s.step("Parametrizar recibo", [] {
        QWidget* lista = ventanaLlamada("frmparam");
        if (!lista || lista != QApplication::activeModalWidget()) return false;
        auto* grid = lista->findChild<QTableWidget*>("grid1");
        EXPECT_NE(grid, nullptr);
        if (!grid) return false;
        int fila = -1;
        for (int r = 0; r < grid->rowCount(); ++r)
            if (grid->item(r, 0)->text() == q(reports::recibo::kCaption.data())) fila = r;
        EXPECT_GE(fila, 0);
        grid->setCurrentCell(fila, 0);
        grid->setFocus();
        later([grid] { QTest::keyClick(grid, Qt::Key_Return); });
        return true;
    });
    s.step("Nuevo informe", [] {
        auto* f = recibo();
        if (!f) return false;
        EXPECT_EQ(f->windowTitle(), q("Parametrizar recibo"));
        // Browsing: the boxes are read-only and F4 opens nothing.
        EXPECT_TRUE(f->columna(1)->isReadOnly());
        f->columna(1)->setFocus();
        QTest::keyClick(f->columna(1), Qt::Key_F4);
        EXPECT_EQ(QApplication::activeModalWidget(), f->parentWidget());
        QTest::keyClick(f->columna(1), Qt::Key_N, Qt::ControlModifier);
        EXPECT_FALSE(f->nombre()->isReadOnly());
        f->nombre()->setFocus();
        QTest::keyClicks(f->nombre(), q(kDefinicion));
        return true;
    });
    f4(s, 1, kImpuesto, kImpuesto);
    escribirColumna(s, 1, ",");
    f4(s, 1, kAvisos, kColumna1);
    escribirColumna(s, 2, kColumna2);
    f4(s, 3, kBomberos, kColumna3);
    s.step("Grabar y salir", [] {
        auto* f = recibo();
        if (!f) return false;
        QTest::keyClick(f->columna(3), Qt::Key_G, Qt::ControlModifier);
        EXPECT_TRUE(f->columna(1)->isReadOnly()) << "Grabar left the definition being edited";
        // Browsing again, Escape closes the dialog.
        later([f] { QTest::keyClick(f, Qt::Key_Escape); });
        return true;
    });
    s.step("Esc en Parametrización General", [] {
        QWidget* lista = ventanaLlamada("frmparam");
        if (!lista || lista != QApplication::activeModalWidget() ||
            ventana<reports::ui::ReciboForm>())
            return false;
        later([lista] { QTest::keyClick(lista, Qt::Key_Escape); });
        return true;
    });
}

reports::ui::DistribucionForm* reporte() {
    return modal<reports::ui::DistribucionForm>();
}

// A radio button of an option group chosen with the space bar.
void opcion(QButtonGroup* g, int id) {
    QAbstractButton* b = g->button(id);
    b->setFocus();
    QTest::keyClick(b, Qt::Key_Space);
}

void aceptar(reports::ui::DistribucionForm* f) {
    QPushButton* b = f->aceptar();
    later([b] {
        b->setFocus();
        QTest::keyClick(b, Qt::Key_Space);
    });
}

// "Distribución de Dinero": the blank name and reversed dates refused; the
// definition chosen, the working year's receipts of every tax year
// detailed, the file set aside as `detallado`; the same range summed by
// tax year; Escape.
void distribuir(AppScript& s, const fs::path& archivo, const fs::path& detallado) {
    const std::string desde = "01/01/" + std::to_string(kAnio);
    const std::string hasta = "31/12/" + std::to_string(kAnio);
    test_support::menu(s, "informes", 2);
    s.step("Reporte sin nombre", [] {
        auto* f = reporte();
        if (!f) return false;
        EXPECT_EQ(f->windowTitle(), q("Reporte"));
        EXPECT_EQ(f->nombre()->itemText(0), " ");
        EXPECT_NE(f->nombre()->findText(q(kDefinicion)), -1);
        EXPECT_FALSE(f->agrupado()->isEnabled());
        aceptar(f);
        return true;
    });
    test_support::answer(s, reports::distribucion::kSinNombre);
    s.step("Reporte: fechas al revés", [desde, hasta] {
        auto* f = reporte();
        if (!f) return false;
        f->nombre()->setFocus();
        while (f->nombre()->currentText() != q(kDefinicion) &&
               f->nombre()->currentIndex() + 1 < f->nombre()->count())
            QTest::keyClick(f->nombre(), Qt::Key_Down);
        EXPECT_EQ(f->nombre()->currentText(), q(kDefinicion));
        escribirEn(f->box("DESDE"), hasta);
        escribirEn(f->box("HASTA"), desde);
        aceptar(f);
        return true;
    });
    test_support::answer(s, kMensajeFechas);
    s.step("Reporte: Detallado, Todas las Vigencias", [desde, hasta] {
        auto* f = reporte();
        if (!f) return false;
        escribirEn(f->box("DESDE"), desde);
        escribirEn(f->box("HASTA"), hasta);
        opcion(f->group("VIGENCIAS"), reports::ParametrosDistribucion::kTodas);
        aceptar(f);
        return true;
    });
    const std::string escrito = std::string(reports::distribucion::kSeGenero) + archivo.string();
    test_support::answer(s, escrito);
    s.step("Reporte: Resumido por Conceptos + Vigencia", [archivo, detallado] {
        auto* f = reporte();
        if (!f) return false;
        // The next run replaces the file.
        fs::copy_file(archivo, detallado, fs::copy_options::overwrite_existing);
        opcion(f->group("TIPO"), reports::ParametrosDistribucion::kResumido);
        EXPECT_TRUE(f->agrupado()->isEnabled());
        opcion(f->group("AGRUPADO"), reports::ParametrosDistribucion::kConceptosVigencia);
        aceptar(f);
        return true;
    });
    test_support::answer(s, escrito);
    s.step("Reporte: Escape", [] {
        auto* f = reporte();
        if (!f) return false;
        later([f] { QTest::keyClick(f, Qt::Key_Escape); });
        return true;
    });
}

// What the receipts of the range brought to one account and tax year, per
// concept.
struct Tres {
    Decimal capital, interes, descuento;
};
using Clave = std::pair<std::string, int>;  // account, tax year

int anioDe(const std::string& texto) {
    return std::atoi(texto.c_str());
}

// The column of this caption in a header row, or -1.
int columna(const std::vector<std::string>& cabecera, const std::string& nombre) {
    for (size_t i = 0; i < cabecera.size(); ++i)
        if (cabecera[i] == nombre) return int(i);
    return -1;
}

}  // namespace

void etapaDistribucion(Escenario& e) {
    const fs::path archivo = e.data() / std::string(reports::distribucion::kArchivo);
    const fs::path detallado = e.root.root() / "distribucion_detallado.xls";
    AppScript s;
    entrar(s);
    definirInforme(s);
    distribuir(s, archivo, detallado);
    correr(e, s);

    // The definition as the clerk left it.
    {
        const auto defs = leer(e, "ICDISTRI");
        const auto it = std::find_if(defs.begin(), defs.end(), [](const FilaDbf& d) {
            return campo(d, "NOMBRE") == kDefinicion;
        });
        ASSERT_NE(it, defs.end());
        EXPECT_EQ(campo(*it, "COL1"), kColumna1);
        EXPECT_EQ(campo(*it, "COL2"), kColumna2);
        EXPECT_EQ(campo(*it, "COL3"), kColumna3);
    }

    // The receipts of the working year ("CA" of an "IN" voucher) by account
    // and tax year, and the money their means brought. The concepts are the
    // catalogue's, then any receipt's concept no longer in it.
    std::vector<std::string> codigos;
    for (const FilaDbf& c : leer(e, "ICCONCEP")) codigos.push_back(campo(c, "CODCON"));
    std::map<std::string, FilaDbf> duenos;
    for (FilaDbf& m : leer(e, "ICMAE")) duenos[campo(m, "MATRICULA")] = std::move(m);
    std::map<Clave, std::map<std::string, Tres>> recibos;
    Decimal recibido;
    for (const FilaDbf& f : leer(e, "ICTRAKEL")) {
        const std::string emision = campo(f, "EMISION");
        if (campo(f, "TIPO") != "CA" || campo(f, "TIPO_COMP") != "IN" || emision.size() != 10 ||
            anioDe(emision.substr(6)) != kAnio)
            continue;
        EXPECT_TRUE(duenos.contains(campo(f, "APU_DIR"))) << campo(f, "APU_DIR");
        if (std::find(codigos.begin(), codigos.end(), campo(f, "CODCON")) == codigos.end())
            codigos.push_back(campo(f, "CODCON"));
        Tres& t = recibos[{campo(f, "APU_DIR"), anioDe(campo(f, "PRDOPAGO"))}][campo(f, "CODCON")];
        t.capital -= dinero(campo(f, "MONTO"));
        t.interes += dinero(campo(f, "INTERES"));
        t.descuento += dinero(campo(f, "DE"));
        if (campo(f, "CODIGO_BAN") != "None" && !campo(f, "CODIGO_BAN").empty())
            recibido += dinero(campo(f, "MONTO_BAN"));
    }
    ASSERT_FALSE(recibos.empty()) << "no receipt in the working year";

    // Detailed: one row per account and tax year, in that order, its
    // concepts' capital, interest, discount and total as the receipts say;
    // the totals add up to the money received.
    const auto hoja = leerHoja(detallado);
    ASSERT_FALSE(hoja.empty());
    std::vector<std::string> cabecera = {"Matricula", "NombreCompleto", "Direccion", "Cuentapre",
                                         "Periodo"};
    cabecera.insert(cabecera.end(), codigos.begin(), codigos.end());
    cabecera.insert(cabecera.end(), {"Interes", "Dscto", "Total"});
    ASSERT_EQ(hoja[0], cabecera);
    ASSERT_EQ(hoja.size(), recibos.size() + 1);
    const int cInteres = columna(cabecera, "Interes");
    std::map<int, std::vector<Decimal>> porAnio;  // the detailed rows summed by tax year
    Decimal totales;
    size_t r = 1;
    for (const auto& [clave, conceptos] : recibos) {
        const auto& fila = hoja[r++];
        ASSERT_EQ(fila.size(), cabecera.size());
        const FilaDbf& d = duenos[clave.first];
        EXPECT_EQ(fila[0], clave.first);
        EXPECT_EQ(fila[1], campo(d, "APELLIDOS") + " " + campo(d, "NOMBRES"));
        EXPECT_EQ(fila[2], campo(d, "DIRECCION"));
        EXPECT_EQ(fila[3], clave.first);
        EXPECT_EQ(anioDe(fila[4]), clave.second);
        Tres suma;
        for (size_t i = 0; i < codigos.size(); ++i) {
            const auto it = conceptos.find(codigos[i]);
            const Tres t = it == conceptos.end() ? Tres{} : it->second;
            EXPECT_EQ(dinero(fila[5 + i]), t.capital) << clave.first << " " << codigos[i];
            suma.capital += t.capital;
            suma.interes += t.interes;
            suma.descuento += t.descuento;
        }
        EXPECT_EQ(dinero(fila[cInteres]), suma.interes) << clave.first;
        EXPECT_EQ(dinero(fila[cInteres + 1]), suma.descuento) << clave.first;
        EXPECT_EQ(dinero(fila[cInteres + 2]), suma.capital + suma.interes - suma.descuento)
            << clave.first;
        totales += dinero(fila[cInteres + 2]);
        auto& anio = porAnio[clave.second];
        anio.resize(fila.size() - 5);
        for (size_t i = 5; i < fila.size(); ++i) anio[i - 5] += dinero(fila[i]);
    }
    EXPECT_EQ(totales, recibido) << "the distribution is not the money received";

    // TMPCAMPOS, read by the independent reader: the same account and tax
    // year rows with the three columns of every concept.
    {
        const auto tmp = leer(e, std::string(reports::distribucion::kTabla));
        ASSERT_EQ(tmp.size(), recibos.size());
        for (const FilaDbf& t : tmp) {
            const auto it = recibos.find({campo(t, "CUENTAPRE"), anioDe(campo(t, "PERIODO"))});
            ASSERT_NE(it, recibos.end()) << campo(t, "CUENTAPRE");
            for (const std::string& c : codigos) {
                const auto k = it->second.find(c);
                const Tres x = k == it->second.end() ? Tres{} : k->second;
                EXPECT_EQ(dinero(campo(t, c)), x.capital) << c;
                EXPECT_EQ(dinero(campo(t, "INT" + c)), x.interes) << c;
                EXPECT_EQ(dinero(campo(t, "DSCTO" + c)), x.descuento) << c;
            }
        }
    }

    // Summed by tax year: one row per year, each the detailed rows' sums.
    const auto resumen = leerHoja(archivo);
    ASSERT_FALSE(resumen.empty());
    std::vector<std::string> cabResumen = {"Vigencia"};
    cabResumen.insert(cabResumen.end(), cabecera.begin() + 5, cabecera.end());
    ASSERT_EQ(resumen[0], cabResumen);
    ASSERT_EQ(resumen.size(), porAnio.size() + 1);
    r = 1;
    for (const auto& [anio, sumas] : porAnio) {
        const auto& fila = resumen[r++];
        ASSERT_EQ(fila.size(), sumas.size() + 1);
        EXPECT_EQ(anioDe(fila[0]), anio);
        for (size_t i = 0; i < sumas.size(); ++i)
            EXPECT_EQ(dinero(fila[i + 1]), sumas[i]) << anio << " " << cabResumen[i + 1];
    }
}

}  // namespace escenario
