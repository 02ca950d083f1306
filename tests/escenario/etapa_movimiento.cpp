// Stages 4 and 5 of the treasury's year, through the real program: the
// billing of the three establishments and the work that follows it on the
// "Movimiento" and "Procesos" menus, then the payments at the counter, the
// prescription and the printed bill and barcode sheet. After each program
// run the stored tables and the accounting stand-in's month files are read
// back by an independent reader (python3-dbfread) and checked as the
// treasury checks them.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QDate>
#include <QDateEdit>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolBar>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "billing/anula_ui/anula_forms.h"
#include "billing/ui/correcciones_form.h"
#include "billing/ui/facturacion_form.h"
#include "billing/ui/facturacion_general_form.h"
#include "comprobaciones.h"
#include "core/ui/main_window.h"
#include "escenario.h"
#include "lookup_forms.h"
#include "payments/ui/abonos_form.h"
#include "payments/ui/opciones_form.h"
#include "payments/ui/pagos_form.h"
#include "test_support/app_script.h"
#include "test_support/command.h"
#include "test_support/fake_report_viewer.h"
#include "test_support/temp_dir.h"

namespace escenario {

namespace {

namespace fs = std::filesystem;
using test_support::answer;
using test_support::AppScript;
using test_support::later;
using test_support::menu;
using test_support::modal;
using test_support::pressKey;
using test_support::typeKeys;

// An amount as the screens show it ("1.234.567,89") in cents.
long long centavos(const QString& shown) {
    QString t = shown.trimmed();
    t.remove('.');
    t.replace(',', '.');
    bool ok = false;
    const double v = t.toDouble(&ok);
    EXPECT_TRUE(ok) << shown.toStdString();
    return static_cast<long long>(v * 100 + (v < 0 ? -0.5 : 0.5));
}

long long centavos(const expr::Decimal& d) {
    std::string t = d.toString(2);
    t.erase(std::remove(t.begin(), t.end(), '.'), t.end());
    return std::stoll(t);
}

// An amount as the means dialogs take it ("1234.56").
QString monto(long long cents) {
    return QString::number(cents / 100) + "." + QString::number(cents % 100).rightJustified(2, '0');
}

QPushButton* boton(QWidget* w, const QString& caption) {
    for (auto* b : w->findChildren<QPushButton*>())
        if (b->text().remove('&') == caption) return b;
    return nullptr;
}

// The due dates of the plan's two instalments, after the working date:
// no interest runs on the working year before the payments.
QString vencimiento(int cuota) {
    return QString::fromLatin1(kVencimientos[static_cast<size_t>(cuota - 1)]);
}

// The instalments dialog of a save answered with two due dates.
void vencimientos(AppScript& s) {
    s.step("instalment due dates", [] {
        auto* d = modal<QDialog>();
        if (!d || d->objectName() != "vencimientos") return false;
        d->findChild<QLineEdit*>("cajab1")->setText(vencimiento(1));
        d->findChild<QLineEdit*>("cajab2")->setText(vencimiento(2));
        QPushButton* ok = d->findChild<QPushButton*>("boton1");
        later([ok] { ok->click(); });
        return true;
    });
}

// One liquidation typed on the billing screen (or the correction screen):
// the year, the emission date left as offered, the code and the gross
// income of its activity; the sheet's total read from page 2.
template <class Form>
void liquidar(AppScript& s, const std::string& caption, const std::string& matricula, int anio,
              const QString& ingresos, long long* total, bool yaLiquidado = false,
              std::function<void(Form*)> antesDeGuardar = {}) {
    s.step(caption + " " + matricula + ": year and code", [=] {
        auto* f = modal<Form>();
        if (!f) return false;
        f->yearBox()->setFocus();
        typeKeys(QString::number(anio));
        pressKey(Qt::Key_Tab);
        pressKey(Qt::Key_Tab);
        typeKeys(QString::fromStdString(matricula));
        later([] { pressKey(Qt::Key_Return); });
        return true;
    });
    if (yaLiquidado)
        answerEmpezando(s, "El código " + matricula + " ya fue liquidado el ", QMessageBox::Ok);
    s.step(caption + " " + matricula + ": gross income and page 2", [=] {
        auto* f = modal<Form>();
        if (!f || f->baseGrid()->rowCount() == 0) return false;
        EXPECT_EQ(test_support::focusedWidget(), f->baseGrid());
        typeKeys(ingresos);
        pressKey(Qt::Key_Return);
        if (antesDeGuardar) antesDeGuardar(f);
        f->pages()->setCurrentIndex(1);
        QTableWidget* hoja = f->sheetGrid();
        EXPECT_GT(hoja->rowCount(), 0);
        if (hoja->rowCount() > 0) *total = centavos(hoja->item(hoja->rowCount() - 1, 2)->text());
        QPushButton* guardar = f->button("Guardar");
        later([guardar] { guardar->click(); });
        return true;
    });
    vencimientos(s);
}

template <class Form>
void salirDe(AppScript& s, const std::string& caption) {
    s.step(caption + ": Salir", [] {
        auto* f = modal<Form>();
        if (!f) return false;
        EXPECT_FALSE(f->button("Guardar")->isEnabled());
        QPushButton* salir = f->button("Salir");
        later([salir] { salir->click(); });
        return true;
    });
}

// ---- The books as an independent reader sees them -------------------------

// What the tables hold beyond the shared checks' figures, in cents: each
// establishment's balance, charges, payments and write-offs (a concept
// charged at payment time is charged and paid at once at the counter: its
// payment line counts as both, and is also summed apart); the open amount
// of each due date; the charges per concept and those of corrections; the
// net of each receipt; the vouchers of each establishment; the invoice
// numbers; the vouchers the month files hold.
struct Libros {
    std::map<std::string, long long> saldo, cargos, pagos, castigos;
    std::map<std::string, long long> abierto;    // "code|year|yyyy-mm-dd" -> open amount
    std::map<std::string, long long> neto;       // receipt voucher -> net of its lines
    std::map<std::string, long long> cobros;     // concepts charged at payment, paid
    std::map<std::string, long long> concepto;   // "code|year|concept" -> charged
    std::map<std::string, long long> corregido;  // charges of corrections
    std::map<std::string, std::string> duenos;   // voucher -> establishment of its rows
    std::set<std::string> facturas;              // invoice numbers
    std::set<std::string> mes;                   // vouchers of the month files
};

const char* const kLector = R"(import sys, os, dbfread
d = sys.argv[1]
def tabla(nombre):
    f = [x for x in os.listdir(d) if x.upper() == nombre + '.DBF']
    return list(dbfread.DBF(os.path.join(d, f[0]), load=True).records) if f else []
def c(v):
    return int(round(float(v or 0) * 100))
def suma(x, k, v):
    x[k] = x.get(k, 0) + v
saldo, cargos, pagos, castigos, abierto, neto, cobros = {}, {}, {}, {}, {}, {}, {}
concepto, corregido = {}, {}
# Concepts charged at payment time: paid at the counter, never billed.
alcobro = set(r['CODCON'].strip() for r in tabla('ICCONCEP')
              if r['CNTBLZAR'] == 'P' and r['GENERAR'] == 'P')
for r in tabla('ICTRAKEL'):
    m, t, kind = r['APU_DIR'].strip(), r['TIPO'].strip(), r['TIPO_COMP'].strip()
    v = c(r['MONTO'])
    print('factura', r['NUMERO'].strip())
    if m == 'ANULA':
        continue
    print('dueno', kind + r['COMPROBA'].strip(), m)
    if kind == 'IN':
        suma(neto, 'IN' + r['COMPROBA'].strip(), c(r['NETO']))
    if r['CODCON'].strip() in alcobro and t != 'FC' and kind == 'IN':
        # Charged and paid at once: a charge and its payment, nothing owed.
        suma(cobros, m, -v)
        suma(cargos, m, -v)
        suma(pagos, m, -v)
        suma(saldo, m, 0)
        continue
    suma(saldo, m, v)
    suma(abierto, '%s|%s|%s' % (m, r['PRDOPAGO'], r['VENCE']), v)
    if t == 'FC':
        suma(cargos, m, v)
        suma(concepto, '%s|%s|%s' % (m, r['PRDOPAGO'], r['CODCON'].strip()), v)
        if r['CORRECION'].strip():
            suma(corregido, m, v)
    elif kind == 'IN':
        suma(pagos, m, -v)
    else:
        suma(castigos, m, -v)
for nombre, x in (('saldo', saldo), ('cargos', cargos), ('pagos', pagos),
                  ('castigos', castigos), ('abierto', abierto), ('neto', neto),
                  ('cobros', cobros), ('concepto', concepto), ('corregido', corregido)):
    for k, v in x.items(): print(nombre, k, v)
for n in range(1, 13):
    for r in tabla('TRACON%02d' % n):
        print('mes', r['TIPO_COMP'].strip() + r['COMPROBA'].strip())
)";

Libros leerLibros(const fs::path& datos) {
    Libros l;
    std::map<std::string, std::map<std::string, long long>*> montos = {
        {"saldo", &l.saldo},       {"cargos", &l.cargos},     {"pagos", &l.pagos},
        {"castigos", &l.castigos}, {"abierto", &l.abierto},   {"neto", &l.neto},
        {"cobros", &l.cobros},     {"concepto", &l.concepto}, {"corregido", &l.corregido}};
    std::istringstream in(test_support::runPythonScript(kLector, datos));
    for (std::string linea; std::getline(in, linea);) {
        std::istringstream w(linea);
        std::string que, clave, dueno;
        long long v = 0;
        w >> que >> clave;
        if (que == "dueno" && w >> dueno)
            l.duenos[clave] = dueno;
        else if (que == "factura")
            l.facturas.insert(clave);
        else if (que == "mes")
            l.mes.insert(clave);
        else if (auto i = montos.find(que); i != montos.end() && w >> v)
            (*i->second)[clave] = v;
    }
    return l;
}

// What the shared checks report that is no fault of these stages: a
// payment line of a concept charged at payment time (the stamp) pays no
// charge, since the posting writes such a concept as a payment line alone
// and the debt engine passes a payment without a charge by.
bool esperado(const std::string& falla) {
    for (const Concepto& c : kConceptos)
        if (std::string_view(c.cntblzar) == "P" &&
            falla.find(" " + std::string(c.codigo) + " año ") != std::string::npos &&
            falla.find(" sin cargo que abonar") != std::string::npos)
            return true;
    return false;
}

// What stage 4 saw on the screens.
struct Estado {
    long long facturado[3] = {0, 0, 0};  // the year's liquidation of each, as shown
    long long corregido = 0;             // the correction of [1], as shown
    long long anterior = 0;              // [2]'s earlier year, billed and reversed
    std::string reversado;               // its voucher, "NC" + number
    std::set<std::string> entregados;    // vouchers handed over, "NC" / "IN" + number
    std::string anulada;                 // the invoice number burnt
};

// The vouchers of an establishment's rows, by kind.
std::set<std::string> comprobantesDe(const Libros& l, const std::string& matricula) {
    std::set<std::string> out;
    for (const auto& [k, m] : l.duenos)
        if (m == matricula) out.insert(k);
    return out;
}

// What the printing needs beside the program, as the installation leaves
// it: the format runner of the sheets and the shipped report layouts.
void instalarFormatos(const Escenario& e) {
    const fs::path root = e.root.root(), built = test_support::builtProgramRoot();
    if (!fs::exists(root / "pelnaco.exe"))
        fs::copy_file(built / "pelnaco.exe", root / "pelnaco.exe");
    for (const char* carpeta : {"informes", "REPORTS"})
        if (!fs::exists(root / carpeta) && fs::exists(built / carpeta))
            fs::copy(built / carpeta, root / carpeta, fs::copy_options::recursive);
}

}  // namespace

// ---- Stage 4 ---------------------------------------------------------------

void cuadrar(const fs::path& datos, const std::set<std::string>& entregados, const char* momento) {
    SCOPED_TRACE(momento);
    for (const std::string& falla : comprobarTodo(datos, entregados))
        if (!esperado(falla)) ADD_FAILURE() << falla;
}

void facturar(AppScript& s, const std::string& matricula, int anio, const QString& ingresos,
              long long* total, std::function<void()> alGuardar) {
    menu(s, "movimiento", 1);
    std::function<void(billing::ui::FacturacionForm*)> antes;
    if (alGuardar) antes = [alGuardar](billing::ui::FacturacionForm*) { alGuardar(); };
    liquidar<billing::ui::FacturacionForm>(s, "FACTURACIÓN", matricula, anio, ingresos, total,
                                           false, antes);
    answer(s, "Liquidación Integrada Correctamente");
    salirDe<billing::ui::FacturacionForm>(s, "FACTURACIÓN");
}

void etapaMovimiento(Escenario& e) {
    Estado st;
    const std::string m0 = kEstablecimientos[0].matricula, m1 = kEstablecimientos[1].matricula,
                      m2 = kEstablecimientos[2].matricula;

    // First run: the year's liquidation of each establishment in two
    // instalments, each handed over; then the correction of [1]; then [2]'s
    // earlier year, billed and handed over too.
    {
        AppScript s;
        entrar(s);
        const QString ingresos[3] = {"10000000", "25000000", "4000000"};
        for (int i = 0; i < 3; ++i)
            facturar(s, kEstablecimientos[i].matricula, kAnio, ingresos[i], &st.facturado[i]);
        menu(s, "movimiento", 6);
        liquidar<billing::ui::CorreccionesForm>(
            s, "CORRECIÓN", m1, kAnio, "30000000", &st.corregido, true,
            [](billing::ui::CorreccionesForm* f) {
                f->kindButton(billing::TipoCorreccion::Autocorreccion)->click();
            });
        answer(s, "Corrección Integrada Correctamente");  // and the screen closes
        facturar(s, m2, kAnio - 2, "3000000", &st.anterior);
        correr(e, s);
    }
    Libros l = leerLibros(e.data());
    for (int i = 0; i < 3; ++i) EXPECT_GT(st.facturado[i], 0) << kEstablecimientos[i].matricula;
    EXPECT_EQ(l.cargos[m0], st.facturado[0]);
    EXPECT_EQ(l.cargos[m1], st.facturado[1] + st.corregido);
    EXPECT_EQ(l.cargos[m2], st.facturado[2] + st.anterior);
    EXPECT_EQ(l.corregido[m1], st.corregido);
    // Every liquidation in the plan's two instalments: the year's open rows
    // of each establishment fall on those two due dates and no other.
    for (const std::string& m : {m0, m1, m2}) {
        std::set<std::string> fechas;
        for (const auto& [k, v] : l.abierto)
            if (k.rfind(m + "|" + std::to_string(kAnio) + "|", 0) == 0) fechas.insert(k);
        std::set<std::string> plan;
        for (const char* v : {kVencimientos[0], kVencimientos[1]})
            plan.insert(m + "|" + std::to_string(kAnio) + "|" +
                        QDate::fromString(v, "dd/MM/yyyy").toString("yyyy-MM-dd").toStdString());
        EXPECT_EQ(fechas, plan);
    }
    for (const std::string& m : {m0, m1, m2})
        for (const std::string& k : comprobantesDe(l, m)) st.entregados.insert(k);
    EXPECT_EQ(st.entregados.size(), 5u);
    cuadrar(e.data(), st.entregados, "after the billing and the correction");

    // [2]'s earlier-year voucher: the newest of its vouchers; what it
    // charged per concept.
    std::set<std::string> antes = comprobantesDe(l, m2);
    std::map<std::string, long long> anteriorPorConcepto;
    const std::string prefijo = m2 + "|" + std::to_string(kAnio - 2) + "|";
    for (const auto& [k, v] : l.concepto)
        if (k.rfind(prefijo, 0) == 0) anteriorPorConcepto[k] = v;
    ASSERT_FALSE(anteriorPorConcepto.empty());
    ASSERT_EQ(antes.size(), 2u);
    st.reversado = *antes.rbegin();

    // Second run: that voucher reversed from "Procesos"; the earlier year's
    // stored bases stay, so the general billing of the range over that year
    // bills [2] again (the others have no bases of that year) and hands
    // nothing over; then an invoice number burnt.
    {
        AppScript s;
        entrar(s);
        menu(s, "procesos", 1);
        s.step("Reversar: the code", [m2] {
            // Modeless: the dispatch has returned and nothing is modal.
            auto* f = ventana<billing::anula_ui::ReversionForm>();
            if (!f || QApplication::activeModalWidget()) return false;
            QTest::keyClicks(f->matricula(), QString::fromStdString(m2));
            return true;
        });
        // Each voucher box: Enter in it while empty opens the list of the
        // establishment's vouchers, and Enter there takes the one chosen.
        for (int caja : {1, 2}) {
            s.step("Reversar: voucher box " + std::to_string(caja), [caja] {
                auto* f = ventana<billing::anula_ui::ReversionForm>();
                if (!f || QApplication::activeModalWidget()) return false;
                QLineEdit* box = f->comprobante(caja);
                box->setFocus();
                later([box] { QTest::keyClick(box, Qt::Key_Return); });
                return true;
            });
            s.step("Reversar: the voucher in the list", [&st] {
                auto* f = modal<billing::anula_ui::PesquisaReversosForm>();
                if (!f) return false;
                QAbstractItemModel* m = f->grid()->model();
                const QString numero = QString::fromStdString(st.reversado.substr(2));
                int fila = -1;
                for (int r = 0; r < m->rowCount() && fila < 0; ++r)
                    for (int c = 0; c < m->columnCount(); ++c)
                        if (m->index(r, c).data().toString().contains(numero)) fila = r;
                EXPECT_GE(fila, 0) << st.reversado;
                if (fila < 0) return false;
                f->grid()->setCurrentIndex(m->index(fila, 0));
                QWidget* g = f->grid();
                later([g] { QTest::keyClick(g, Qt::Key_Return); });
                return true;
            });
        }
        s.step("Reversar: Aceptar", [&st] {
            auto* f = ventana<billing::anula_ui::ReversionForm>();
            if (!f || QApplication::activeModalWidget()) return false;
            EXPECT_EQ(f->comprobante(1)->text().toStdString(), st.reversado);
            EXPECT_EQ(f->comprobante(2)->text().toStdString(), st.reversado);
            QPushButton* ok = f->aceptar();
            later([ok] { ok->click(); });
            return true;
        });
        answerEmpezando(s, "Se reversarán los movimientos del comprobante " + st.reversado,
                        QMessageBox::Yes);
        answer(s, "Movimientos reversados");
        s.step("Facturación General from the dispatch", [] {
            auto* w = test_support::idleMainWindow();
            if (!w) return false;
            later([w] { w->dispatcher().callmodulo("KEL32"); });
            return true;
        });
        s.step("Facturación General: the earlier year over the range", [m0, m2] {
            auto* f = modal<billing::ui::FacturacionGeneralForm>();
            if (!f) return false;
            EXPECT_EQ(f->windowTitle(), "Facturación General");
            f->yearBox()->setFocus();
            typeKeys(QString::number(kAnio - 2));
            pressKey(Qt::Key_Tab);
            pressKey(Qt::Key_Tab);
            typeKeys(QString::fromStdString(m0));
            pressKey(Qt::Key_Tab);
            typeKeys(QString::fromStdString(m2));
            pressKey(Qt::Key_Tab);
            QPushButton* ok = f->acceptButton();
            later([ok] { ok->click(); });
            return true;
        });
        menu(s, "movimiento", 2);
        s.step("Anulación de Factura", [&st] {
            auto* f = modal<billing::anula_ui::AnulacionForm>();
            if (!f) return false;
            st.anulada = f->factura()->text().toStdString();
            QPushButton* ok = f->aceptar();
            later([ok] { ok->click(); });
            return true;
        });
        answerEmpezando(s, "¿Desea anular la factura ", QMessageBox::Yes);
        correr(e, s);
    }
    l = leerLibros(e.data());
    // The reversed voucher left the month files. The numbers are drawn from
    // the rows that remain, so the general billing takes that voucher again
    // for [2]'s earlier year, and hands nothing over.
    st.entregados.erase(st.reversado);
    EXPECT_EQ(comprobantesDe(l, m2), antes);
    // From the stored base the general billing charges each concept what the
    // individual billing of that base charged.
    for (const auto& [k, v] : anteriorPorConcepto) EXPECT_EQ(l.concepto[k], v) << k;
    EXPECT_EQ(l.cargos[m0], st.facturado[0]);
    EXPECT_EQ(l.cargos[m1], st.facturado[1] + st.corregido);
    EXPECT_FALSE(st.anulada.empty());
    EXPECT_EQ(l.facturas.count(st.anulada), 1u);
    cuadrar(e.data(), st.entregados, "after the reversal, the general billing and the annulment");
}

// ---- Stage 5 ---------------------------------------------------------------

namespace {

// On the payments screen, once it is empty: the code of an establishment.
void escribirEnPagos(AppScript& s, const std::string& matricula) {
    s.step("payments screen: " + matricula, [matricula] {
        auto* f = modal<payments::ui::PagosForm>();
        if (!f || !f->matriculaBox()->text().isEmpty()) return false;
        f->matriculaBox()->setFocus();
        typeKeys(QString::fromStdString(matricula));
        later([] { pressKey(Qt::Key_Return); });
        return true;
    });
}

// The same, and its first `filas` rows marked (all of them when -1).
void cargarEnPagos(AppScript& s, const std::string& matricula, int filas, Pago* p) {
    escribirEnPagos(s, matricula);
    s.step("payments screen: mark the rows of " + matricula, [filas, p] {
        auto* f = modal<payments::ui::PagosForm>();
        if (!f || f->debtGrid()->rowCount() == 0) return false;
        QTableWidget* g = f->debtGrid();
        const int n = filas < 0 ? g->rowCount() : filas;
        for (int r = 0; r < n; ++r) {
            g->setCurrentCell(r, 0);
            QTest::keyClick(g, Qt::Key_Return);
        }
        EXPECT_EQ(f->logic().filasMarcadas().size(), static_cast<size_t>(n));
        p->neto = centavos(f->logic().sumacum());
        return true;
    });
}

// The payments screen of one mode ("Movimiento" bar 3 payments, 4
// prescription) on an establishment.
void abrirPagos(AppScript& s, int bar, const std::string& matricula, int filas, Pago* p) {
    menu(s, "movimiento", bar);
    cargarEnPagos(s, matricula, filas, p);
}

// A means key (F5 cash, F6 card) and its dialog filled with the boxes the
// amounts give once the marked net is known, left with Enter.
void medioDePago(AppScript& s, Qt::Key tecla, std::function<std::vector<QString>()> cajas) {
    s.step("means key", [tecla] {
        auto* f = modal<payments::ui::PagosForm>();
        if (!f) return false;
        QWidget* g = f->debtGrid()->isEnabled() ? static_cast<QWidget*>(f->debtGrid()) : f;
        later([g, tecla] { QTest::keyClick(g, tecla); });
        return true;
    });
    s.step("means dialog", [cajas] {
        auto* d = modal<QDialog>();
        if (!d || dynamic_cast<payments::ui::PagosForm*>(d)) return false;
        const std::vector<QString> textos = cajas();
        auto boxes = d->findChildren<QLineEdit*>();
        EXPECT_EQ(boxes.size(), static_cast<qsizetype>(textos.size()));
        if (boxes.size() != static_cast<qsizetype>(textos.size())) return false;
        for (size_t i = 0; i < textos.size(); ++i)
            boxes[static_cast<qsizetype>(i)]->setText(textos[i]);
        QLineEdit* last = boxes.back();
        later([last] { QTest::keyClick(last, Qt::Key_Return); });
        return true;
    });
}

// "Aceptar" of the screen, then of the posting dialog, and the message
// naming the voucher posted and handed over; `alAceptar` runs just before
// the dialog's "Aceptar" is clicked.
void registrar(AppScript& s, Pago* p, std::function<void()> alAceptar = {}) {
    s.step("payments screen: Aceptar", [] {
        auto* f = modal<payments::ui::PagosForm>();
        if (!f) return false;
        QPushButton* ok = boton(f, "Aceptar");
        EXPECT_NE(ok, nullptr);
        if (ok) later([ok] { ok->click(); });
        return ok != nullptr;
    });
    s.step("posting dialog: Aceptar", [p, alAceptar] {
        auto* d = modal<payments::ui::AbonosForm>();
        if (!d) return false;
        EXPECT_EQ(d->windowTitle(), "Relación pagos / abonos");
        const QString t = d->voucherLabel()->text();
        const qsizetype i = t.indexOf("IC");
        p->comprobante = i < 0 ? std::string() : t.mid(i, 8).toStdString();
        if (alAceptar) alAceptar();
        QPushButton* ok = d->acceptButton();
        later([ok] { ok->click(); });
        return true;
    });
    s.step("posted", [&s, p] {
        auto* box = modal<QMessageBox>();
        if (!box) return false;
        const std::string t = box->text().toStdString();
        EXPECT_EQ(t, "Movimiento Integrado satisfactoriamente " + p->comprobante);
        s.boxes.push_back(t);
        QAbstractButton* b = box->button(QMessageBox::Ok);
        later([b] { b->click(); });
        return true;
    });
}

void cerrarPagos(AppScript& s) {
    s.step("payments screen: Esc", [] {
        auto* f = modal<payments::ui::PagosForm>();
        if (!f) return false;
        later([f] { QTest::keyClick(f, Qt::Key_Escape); });
        return true;
    });
}

// The print button with the options dialog answered: the report's name and
// the observation (the due date of the barcode sheet).
void imprimir(AppScript& s, const QString& reporte, const QString& observacion) {
    s.step("print " + reporte.toStdString(), [] {
        auto* f = modal<payments::ui::PagosForm>();
        if (!f) return false;
        EXPECT_TRUE(f->printButton()->isEnabled());
        QPushButton* b = f->printButton();
        later([b] { b->click(); });
        return true;
    });
    s.step("print options " + reporte.toStdString(), [reporte, observacion] {
        auto* f = modal<payments::ui::OpcionesForm>();
        if (!f) return false;
        f->option(4)->click();
        f->nombreBox()->setText(reporte);
        f->observacionBox()->setText(observacion);
        QLineEdit* obs = f->observacionBox();
        later([obs] { QTest::keyClick(obs, Qt::Key_Return); });
        return true;
    });
}

// The code of the plan's collecting entity of a kind ("FE" cash, "TJ" card).
QString banco(std::string_view tipo) {
    for (const Banco& b : kBancos)
        if (tipo == b.tipo) return QString::fromLatin1(b.codigo);
    ADD_FAILURE() << "no entity of kind " << tipo;
    return {};
}

bool aparece(const fs::path& f) {
    for (int i = 0; i < 300 && !fs::exists(f); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return fs::exists(f);
}

std::string localizacion(const fs::path& root) {
    std::ifstream in(root / "vorka.ini");
    for (std::string l; std::getline(in, l);)
        if (l.rfind("localizacion=", 0) == 0) return l.substr(13);
    return {};
}

}  // namespace

void pagarEnEfectivo(AppScript& s, const std::string& matricula, Pago* p,
                     std::function<void()> alAceptar) {
    abrirPagos(s, 3, matricula, -1, p);
    medioDePago(s, Qt::Key_F5, [p] {
        p->recibido = p->neto;
        return std::vector<QString>{banco("FE"), monto(p->neto)};
    });
    registrar(s, p, std::move(alAceptar));
    cerrarPagos(s);
}

void etapaPagos(Escenario& e) {
    instalarFormatos(e);
    const std::string m0 = kEstablecimientos[0].matricula, m1 = kEstablecimientos[1].matricula,
                      m2 = kEstablecimientos[2].matricula;
    const Libros antes = leerLibros(e.data());
    // What the month files hold already was handed over by the billing.
    std::set<std::string> entregados = antes.mes;
    const fs::path hoja = e.data() / (m1 + ".pdf");
    const fs::path factura = e.data() / (m1 + "-factura.pdf");
    fs::remove(hoja);
    fs::remove(factura);

    Pago total, parcial, prescrito, impreso;
    const QString vencimientoHoja = vencimiento(1);
    AppScript s;
    entrar(s);
    // [0] pays every row: a third by card, the rest in cash.
    abrirPagos(s, 3, m0, -1, &total);
    long long tarjeta = 0;
    medioDePago(s, Qt::Key_F6, [&] {
        tarjeta = total.neto / 300 * 100;
        return std::vector<QString>{banco("TJ"), "4444", monto(tarjeta)};
    });
    medioDePago(s, Qt::Key_F5, [&] {
        total.recibido = total.neto;
        return std::vector<QString>{banco("FE"), monto(total.neto - tarjeta)};
    });
    registrar(s, &total);
    // Loaded again, nothing of it is owed.
    escribirEnPagos(s, m0);
    answer(s, "MATRICULA SIN DEUDA");
    cerrarPagos(s);
    // [1] pays half of its first row in cash: the capital paid in part.
    abrirPagos(s, 3, m1, 1, &parcial);
    medioDePago(s, Qt::Key_F5, [&parcial] {
        parcial.recibido = parcial.neto / 200 * 100;
        return std::vector<QString>{banco("FE"), monto(parcial.recibido)};
    });
    registrar(s, &parcial);
    // The bill and the barcode sheet of [1]'s next row.
    cargarEnPagos(s, m1, 1, &impreso);
    imprimir(s, "VELDROCODBARRA", vencimientoHoja);
    s.step("the barcode sheet written", [hoja] { return fs::exists(hoja); });
    imprimir(s, "recibo", QString());
    guardarVistaPrevia(s, factura);
    cerrarPagos(s);
    // [2]'s oldest row prescribed.
    abrirPagos(s, 4, m2, 1, &prescrito);
    registrar(s, &prescrito);
    cerrarPagos(s);
    correr(e, s);

    const Libros l = leerLibros(e.data());
    for (const Pago* p : {&total, &parcial, &prescrito}) EXPECT_FALSE(p->comprobante.empty());
    entregados.insert("IN" + total.comprobante);
    entregados.insert("IN" + parcial.comprobante);
    entregados.insert("NC" + prescrito.comprobante);
    cuadrar(e.data(), entregados, "after the payments and the prescription");
    e.entregados = entregados;
    auto valor = [](const std::map<std::string, long long>& x, const std::string& k) {
        auto i = x.find(k);
        return i == x.end() ? 0LL : i->second;
    };
    // The oldest open row of an establishment in a reading of the books.
    auto primeraAbierta = [](const Libros& x, const std::string& m) {
        for (const auto& [k, v] : x.abierto)
            if (k.rfind(m + "|", 0) == 0 && v != 0) return k;
        return std::string();
    };
    // The lines of a receipt add up to the money received.
    EXPECT_EQ(valor(l.neto, "IN" + total.comprobante), total.recibido);
    EXPECT_EQ(valor(l.neto, "IN" + parcial.comprobante), parcial.recibido);
    // Paid in full: nothing of [0] is open, and the stamp was charged once
    // per row paid.
    EXPECT_EQ(primeraAbierta(l, m0), "");
    EXPECT_EQ(valor(l.saldo, m0), 0);
    long long estampilla = 0;
    for (const Concepto& c : kConceptos)
        if (std::string_view(c.codigo) == kEstampilla)
            estampilla = centavos(QString::fromLatin1(c.valor));
    EXPECT_EQ(valor(l.cobros, m0) - valor(antes.cobros, m0), 2 * estampilla);
    // Paid in part: its first row is still open, by what the capital paid
    // did not cover.
    const std::string fila1 = primeraAbierta(antes, m1);
    const long long pagado1 = valor(l.pagos, m1) - valor(antes.pagos, m1);
    EXPECT_GT(parcial.recibido, 0);
    EXPECT_LT(parcial.recibido, parcial.neto);
    EXPECT_GT(pagado1, 0);
    EXPECT_EQ(primeraAbierta(l, m1), fila1);
    EXPECT_EQ(valor(l.abierto, fila1), valor(antes.abierto, fila1) - pagado1);
    EXPECT_EQ(valor(l.saldo, m1), valor(antes.saldo, m1) - pagado1);
    // Prescribed: [2]'s oldest row written off whole, nothing paid.
    const std::string fila2 = primeraAbierta(antes, m2);
    EXPECT_NE(fila2.find("|" + std::to_string(kAnio - 2) + "|"), std::string::npos) << fila2;
    EXPECT_EQ(valor(l.abierto, fila2), 0);
    EXPECT_EQ(valor(l.castigos, m2) - valor(antes.castigos, m2), valor(antes.abierto, fila2));
    EXPECT_EQ(valor(l.pagos, m2), valor(antes.pagos, m2));

    // The barcode sheet: rendered by ghostscript and read by zbarimg, the
    // location number, the code, the amount of the marked row and the due
    // date given.
    ASSERT_TRUE(aparece(hoja));
    test_support::TempDir png;
    const fs::path imagen = png.path() / "hoja.png";
    auto gs = test_support::runCommand(
        "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pnggray -r300 -o " +
        test_support::shellQuoted(imagen) + " " + test_support::shellQuoted(hoja) + " 2>&1");
    ASSERT_EQ(gs.status, 0) << gs.out;
    auto leido = test_support::runCommand("zbarimg -q --raw " + test_support::shellQuoted(imagen) +
                                          " 2>/dev/null");
    ASSERT_EQ(leido.status, 0) << leido.out;
    const QDate v = QDate::fromString(vencimientoHoja, "dd/MM/yyyy");
    EXPECT_EQ(leido.out, "415" + localizacion(e.root.root()) + "8020" + m1 + "\x1d" + "3900" +
                             std::to_string(impreso.neto / 100) + "\x1d" + "96" +
                             v.toString("yyyyMMdd").toStdString() + "\n");
    // The bill saved from the preview names the net of the marked row.
    ASSERT_TRUE(fs::exists(factura));
    std::string texto = test_support::pdfText(factura);
    texto.erase(std::unique(texto.begin(), texto.end(),
                            [](char a, char b) { return a == ' ' && b == ' '; }),
                texto.end());
    EXPECT_NE(texto.find("NETO A PAGAR: " + QLocale(QLocale::Spanish, QLocale::Colombia)
                                                .toString(impreso.neto / 100)
                                                .toStdString()),
              std::string::npos)
        << texto;
}

}  // namespace escenario
