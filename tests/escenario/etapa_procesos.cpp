// The processes of the treasury's year through the real program: a query of
// the establishments ("Consultar Tablas"), the removal of repeated movements
// and the re-integration of a month from "Procesos Especiales", and the year
// closing on the scenario's data folder; the import of the earlier
// version's tables and a capture of opening balances on a second data
// folder (etapa_importacion.cpp). Each is checked against the tables and
// files it writes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <map>
#include <set>
#include <thread>

#include "test_support/command.h"

#include "banco.h"
#include "comprobaciones.h"
#include "escenario.h"
#include "processes/cierre.h"
#include "processes/mensajes_cierre.h"
#include "processes/mensajes_especiales.h"
#include "processes/mensajes_recaudo.h"
#include "processes/ui/cierre_form.h"
#include "processes/ui/consulta_form.h"
#include "processes/ui/especiales_form.h"
#include "processes/ui/recaudo_form.h"

namespace escenario {

namespace fs = std::filesystem;
using expr::Decimal;
using test_support::AppScript;
using test_support::later;
using test_support::modal;

namespace {

// "Procesos Especiales": the name and the month typed, "Aceptar".
void especial(AppScript& s, const char* nombre, const char* mes) {
    test_support::menu(s, "otrosproce", 1);
    s.step(std::string("Procesos: ") + nombre, [nombre, mes] {
        auto* f = ventana<processes::ui::EspecialesForm>();
        if (!f) return false;
        escribirEn(f->nombre(), nombre);
        escribirEn(f->mes(), mes);
        later([f] { f->aceptar()->click(); });
        return true;
    });
}

// The rows of the month file of the receipts, to wait for the accounting
// program the re-integration does not wait for.
size_t filasMes(const Escenario& e, const std::string& mes) {
    return fs::exists(e.data() / ("TRACON" + mes + ".DBF")) ? leer(e, "TRACON" + mes).size() : 0;
}

// The captured opening balance.
constexpr int kAnioSaldo = kAnio - 2;
const std::string kSaldoCapturado = "7000";
// The bank file and the property code of the corrected establishment.
constexpr const char* kArchivoBanco = "BANCO01.TXT";
constexpr const char* kPredio = "P0102";
// The invoice the balance came with from before the system.
const std::string kFacturaCapturada = "IC000900";

}  // namespace

void etapaProcesos(Escenario& e) {
    // The start-up writes the snapshot of the assessment sheet the capture of
    // opening balances reads only when it is missing, and the first start
    // took it before the sheet was parametrized: the treasury removes it so
    // that this start takes it again.
    for (const auto& f : fs::directory_iterator(e.data()))
        if (QString::fromStdString(f.path().stem().string())
                .compare("TmpIcmlqprv", Qt::CaseInsensitive) == 0)
            fs::remove(f.path());
    const auto antes = saldos(e.data());
    const std::string mes = (kMesTrabajo < 10 ? "0" : "") + std::to_string(kMesTrabajo);
    size_t recibosMes = 0;
    for (const FilaDbf& f : leer(e, "ICTRAKEL"))
        recibosMes += f.at("TIPO_COMP") == "IN" &&
                      f.at("EMISION").substr(3) == mes + "/" + std::to_string(kAnio);
    const size_t mesAntes = filasMes(e, mes);
    const size_t establecimientos = leer(e, "ICMAE").size();
    // The invoices of an establishment and year that add up to less than
    // zero, which the closing lists before it changes anything: those paid
    // with a fee charged at payment time, posted as a payment alone.
    std::set<std::string> negativos;
    {
        std::map<std::string, Decimal> grupos;
        for (const FilaDbf& f : leer(e, "ICTRAKEL"))
            grupos[f.at("NUMERO") + " " + f.at("APU_DIR") + " " + f.at("PRDOPAGO")] +=
                dinero(f.at("MONTO"));
        for (const auto& [g, suma] : grupos)
            if (suma.sign() < 0) negativos.insert(g);
    }
    {
        const auto cmd = "/usr/bin/python3 " +
                         test_support::shellQuoted(VORKA_RECAUDO_DIR "/crear_jvmae.py") + " " +
                         test_support::shellQuoted(e.data()) + " 0 " + kPredio + ":" +
                         kEstablecimientos[1].matricula + ":2";
        const auto out = test_support::runCommand(cmd + " 2>&1");
        ASSERT_EQ(out.status, 0) << out.out;
        // The property-tax system's monthly rates of the working year.
        std::vector<test_support::NamedRow> meses;
        for (int m = 1; m <= 12; ++m)
            meses.push_back({{"periodo", std::to_string(kAnio)},
                             {"mes", m},
                             {"descuento", 0},
                             {"intereses", *Decimal::parse(kInteresMensual)}});
        e.root.table("JVDIAAC",
                     storage::Layout{{"periodo", 'C', 4, 0},
                                     {"mes", 'N', 2, 0},
                                     {"descuento", 'N', 6, 2},
                                     {"intereses", 'N', 6, 2}},
                     meses);
        recaudo_test::escribirBanco(e.data() / kArchivoBanco,
                                    std::to_string(kAnio) + mes + std::to_string(kDiaTrabajo),
                                    {{{kPredio, "100000", ""}}});
    }

    AppScript s;
    entrar(s);

    // "Consultar Tablas": the establishments' codes and names.
    size_t consultadas = 0;
    std::vector<std::string> codigos;
    test_support::menu(s, "procesos", 4);
    s.step("Consulta ICMAE", [] {
        auto* f = modal<processes::ui::ConsultaForm>();
        if (!f) return false;
        escribirEn(f->tabla(), "ICMAE");
        f->condicion()->clear();
        escribirEn(f->campos(), "matricula, nombre_est");
        later([f] { f->aceptar()->click(); });
        return true;
    });
    s.step("resultado de la consulta", [&consultadas, &codigos] {
        auto* r = modal<processes::ui::ResultadoConsulta>();
        if (!r) return false;
        auto* m = r->grilla()->model();
        consultadas = size_t(m->rowCount());
        for (int i = 0; i < m->rowCount(); ++i)
            codigos.push_back(m->index(i, 0).data().toString().trimmed().toStdString());
        later([r] { r->reject(); });
        return true;
    });
    s.step("cerrar Consulta", [] {
        auto* f = modal<processes::ui::ConsultaForm>();
        if (!f) return false;
        later([f] { f->cancelar()->click(); });
        return true;
    });

    // A special process: the repeated movements removed (there are none).
    especial(s, "XXELI", "");
    answerEmpezando(s, "XXELI:", QMessageBox::Yes);

    // The re-integration of the month of the payments.
    especial(s, "ReIntegrar", mes.c_str());
    answerEmpezando(s, "ReIntegrar:", QMessageBox::Yes);
    test_support::answer(s, std::string(processes::msg::kReorganice) + mes);

    // The bank's collection file of the day: the corrected establishment's
    // property code paid the rest of its first instalment.
    std::string resultado;
    test_support::menu(s, "procesos", 6);
    s.step("Recaudo Banco", [] {
        auto* f = modal<processes::ui::RecaudoBancoForm>();
        if (!f) return false;
        escribirEn(f->nombre(), kArchivoBanco);
        later([f] { f->aceptar()->click(); });
        return true;
    });
    s.step("fin del recaudo", [&s, &resultado] {
        auto* box = modal<QMessageBox>();
        const std::string fin = std::string(processes::msg::kProcesoFinalizado) + "\n" +
                                std::string(processes::msg::kTablaResultado);
        if (!box || !box->text().toStdString().starts_with(fin)) return false;
        s.boxes.push_back(box->text().toStdString());
        resultado = box->text().toStdString().substr(fin.size());
        later([box] { box->buttons().front()->click(); });
        return true;
    });
    s.step("cerrar Recaudo Banco", [] {
        auto* f = modal<processes::ui::RecaudoBancoForm>();
        if (!f) return false;
        later([f] { f->cancelar()->click(); });
        return true;
    });

    // An opening balance of an earlier year captured for the corrected
    // establishment, typed cell after cell.
    capturarSaldo(s, kAnioSaldo, kEstablecimientos[1].matricula, "1000000", kImpuesto,
                  kFacturaCapturada, kSaldoCapturado, "31/12/" + std::to_string(kAnioSaldo));

    // The year closing at the end of the year before the working year.
    test_support::menu(s, "dodizo", 5);
    s.step("Cierre del Ejercicio", [] {
        auto* f = ventana<processes::ui::CierreForm>();
        if (!f) return false;
        escribirEn(f->corte(), "31/12/" + std::to_string(kAnio - 1));
        QTest::keyClick(f->corte(), Qt::Key_Tab);
        later([f] { f->aceptar()->click(); });
        return true;
    });
    answerEmpezando(s, std::string(processes::msg::kPreguntaCierre1), QMessageBox::Yes);
    if (!negativos.empty()) answerEmpezando(s, std::string(processes::msg::kInformeGenerado));
    test_support::answer(s, processes::msg::kProcesoFinalizado);
    correr(e, s);

    // The report of inconsistencies lists exactly those invoices.
    {
        const fs::path informe = e.data() / std::string(processes::cierre::kInforme);
        ASSERT_EQ(fs::exists(informe), !negativos.empty());
        if (!negativos.empty()) {
            const auto hoja = leerHoja(informe);
            std::set<std::string> listados;
            for (size_t i = 1; i < hoja.size(); ++i) {
                ASSERT_EQ(hoja[i].size(), 4u);
                std::string anio = hoja[i][3];
                if (anio.ends_with(".00")) anio.resize(anio.size() - 3);
                listados.insert(hoja[i][1] + " " + hoja[i][2] + " " + anio);
            }
            EXPECT_EQ(listados, negativos);
        }
    }

    EXPECT_EQ(consultadas, establecimientos);

    // The bank collection valued the payer's open debt at the bank's date.
    {
        ASSERT_FALSE(resultado.empty());
        Decimal liquidado;
        for (const FilaDbf& f : leerTabla(e.data(), resultado)) {
            EXPECT_EQ(f.at("CTADIR"), kEstablecimientos[1].matricula);
            liquidado += dinero(f.at("VLRLIQ"));
        }
        ASSERT_TRUE(antes.contains(kEstablecimientos[1].matricula));
        EXPECT_EQ(liquidado, antes.at(kEstablecimientos[1].matricula).saldo);
    }
    for (const auto& est : kEstablecimientos)
        EXPECT_NE(std::find(codigos.begin(), codigos.end(), est.matricula), codigos.end())
            << est.matricula;

    // The re-integration handed the month's receipts over again: wait for
    // the accounting program, which it does not wait for.
    if (recibosMes > 0) {
        for (int i = 0; i < 100 && filasMes(e, mes) == mesAntes; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_GT(filasMes(e, mes), mesAntes);
    }
    // Neither the special process nor the closing changed a balance; the
    // closing rewrote positions 5 and 6 of every account.
    const auto despues = saldos(e.data());
    ASSERT_EQ(despues.size(), antes.size());
    for (const auto& [matricula, s0] : antes) {
        ASSERT_TRUE(despues.contains(matricula)) << matricula;
        const Decimal capturado =
            matricula == kEstablecimientos[1].matricula ? dinero(kSaldoCapturado) : Decimal{};
        EXPECT_EQ(despues.at(matricula).saldo, s0.saldo + capturado) << matricula;
    }
    for (const FilaDbf& f : leer(e, "ICTRAKEL"))
        if (f.at("CODIGO").size() >= 6) {
            EXPECT_EQ(f.at("CODIGO").substr(4, 2), "10") << f.at("CODIGO");
        }
    bool registrado = false;
    for (const FilaDbf& f : leer(e, "ICTRASAL"))
        registrado |= f.at("MATRICULA") == kEstablecimientos[1].matricula &&
                      f.at("PRDOPAGO") == std::to_string(kAnioSaldo) &&
                      f.at("NUMERO") == kFacturaCapturada &&
                      dinero(f.at("MONTO")) == dinero(kSaldoCapturado);
    EXPECT_TRUE(registrado);
    EXPECT_FALSE(fs::exists(e.data() / "TMPICTRAKEL.DBF") ||
                 fs::exists(e.data() / "TmpIctrakel.dbf"));
}

}  // namespace escenario
