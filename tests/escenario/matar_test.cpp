// The real program killed in the middle of the operations of the treasury's
// year that write the most, and started again on the same folder: each
// operation is found whole or absent, every index tag matches its table, and
// running the operation again ends with the tables the run that was never
// killed left. Every start of the program runs in a child process (the test
// process never holds the application), answered by a script.
#include <gtest/gtest.h>

// Built once the program's test script stands in the test support.
#if __has_include("test_support/app_script.h")

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/messages.h"
#include "processes/mensajes_recaudo.h"
#include "processes/ui/cierre_form.h"
#include "processes/ui/saldos_form.h"
#include "storage/table.h"
#include "test_support/app_script.h"
#include "test_support/command.h"
#include "test_support/data_folder.h"
#include "test_support/matar.h"
#include "test_support/temp_dir.h"

namespace fs = std::filesystem;
using test_support::AppScript;

namespace {

constexpr const char* kCarpeta = "DATOS";

// The visible rows of each table, field by field as stored, in file order,
// but for `hora`, the clock time a posting is stamped with. Read without
// opening the folder, so that rolling back a dead run is left to the
// program's own next start; a table still held for a moment by a process
// that has just ended is waited for.
using Tablas = std::map<std::string, std::vector<std::string>>;

Tablas leer(const fs::path& carpeta, const std::vector<std::string>& nombres) {
    Tablas out;
    for (const auto& n : nombres) {
        auto& filas = out[n];
        auto p = storage::findFile(carpeta, n + ".DBF");
        if (!p) continue;
        auto t = storage::Table::open(*p, {storage::OpenMode::ReadOnly, 5000});
        if (!t) {
            filas.push_back("(does not open: " + t.status().message() + ")");
            continue;
        }
        const int hora = (*t)->fieldIndex("hora");
        for (auto c = (*t)->scan(); c.valid(); (void)c.next()) {
            std::string fila;
            for (int i = 0; i < int((*t)->fields().size()); ++i)
                if (i != hora) fila += std::string(c.raw(i)) + "|";
            filas.push_back(std::move(fila));
        }
    }
    return out;
}

// Where two readings differ: per table, the row counts and the first row
// that differs.
std::string diferencias(const Tablas& a, const Tablas& b) {
    std::string out;
    for (const auto& [t, filas] : a) {
        const auto& otras = b.at(t);
        if (filas == otras) continue;
        out += t + ": " + std::to_string(filas.size()) + " rows against " +
               std::to_string(otras.size());
        for (size_t i = 0; i < std::min(filas.size(), otras.size()); ++i)
            if (filas[i] != otras[i]) {
                out += "; row " + std::to_string(i + 1) + ":\n  " + filas[i].substr(0, 200) +
                       "\n  " + otras[i].substr(0, 200);
                break;
            }
        out += "\n";
    }
    return out;
}

// What the child is told to do once the operation starts writing.
enum class Modo { Contar, MatarEnEscritura, MatarEnConfirmacion, Dejar };

// An operation of the scenario: the tables it writes, the rows the data
// folder holds before it (written over the provisioned folder), and the
// steps that run it from the idle main window to its last message, calling
// `empieza` just before the action that starts its writes.
struct Operacion {
    const char* nombre;
    std::vector<std::string> tablas;
    std::function<void(test_support::TempProgramRoot&)> preparar;
    std::function<void(AppScript&, std::function<void()> empieza)> pasos;
};

void salir(AppScript& s) {
    s.step("Salir", [] {
        auto* w = test_support::idleMainWindow();
        if (!w) return false;
        test_support::later([w] { w->barAction("salir", 1)->trigger(); });
        return true;
    });
}

// `empieza`, then a click on the operation's button, outside the step.
void pulsar(QAbstractButton* boton, const std::function<void()>& empieza) {
    test_support::later([boton, empieza] {
        empieza();
        boton->click();
    });
}

// The question the operation asks before it writes, answered "Sí" (its
// exact text is checked by the operation's own tests), and its closing
// message.
void confirmarHastaElFin(AppScript& s) {
    s.step("the question, answered \"Sí\"", [&s] {
        auto* box = test_support::modal<QMessageBox>();
        if (!box || !box->button(QMessageBox::Yes)) return false;
        s.boxes.push_back(box->text().toStdString());
        QAbstractButton* b = box->button(QMessageBox::Yes);
        test_support::later([b] { b->click(); });
        return true;
    });
    test_support::answer(s, processes::msg::kProcesoFinalizado);
}

class Matar : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_raiz.hasTemplates());
        fs::copy_file(test_support::builtProgramRoot() / "vorka.ini", m_raiz.root() / "vorka.ini",
                      fs::copy_options::overwrite_existing);
        // First start: the folder is provisioned.
        ASSERT_EQ(programa([](AppScript& s) {
                      test_support::answer(s, core::msg::kProcesoFinalizado);
                      salir(s);
                  }),
                  0);
    }

    // Starts the program in a child with the script `armar` builds; the
    // child's exit code (3 when the script did not end), -1 when killed.
    int programa(const std::function<void(AppScript&)>& armar) {
        const int estado = test_support::enHijo([&] {
            AppScript s;
            armar(s);
            const int rc = test_support::runProgram(s, m_raiz.root(), kCarpeta);
            ::_exit(s.done() ? rc : 3);
        });
        if (test_support::muerto(estado)) return -1;
        return WIFEXITED(estado) ? WEXITSTATUS(estado) : -2;
    }

    // Runs `op` once in the program, in `modo` at `n`; for Contar, the writes
    // it made.
    int correr(const Operacion& op, Modo modo, int n = 0) {
        const fs::path cuenta = m_raiz.root() / "escrituras.txt";
        static test_support::ContadorDeEscrituras contador;
        const int rc = programa([&](AppScript& s) {
            op.pasos(s, [modo, n] {
                switch (modo) {
                    case Modo::Contar:
                        contador.empezar();
                        break;
                    case Modo::MatarEnEscritura:
                        test_support::morirEnEscritura(n);
                        break;
                    case Modo::MatarEnConfirmacion:
                        storage::exitAtCommitStepForTesting(n);
                        break;
                    case Modo::Dejar:
                        break;
                }
            });
            s.step("the writes counted", [&] {
                if (modo == Modo::Contar) std::ofstream(cuenta) << contador.terminar();
                // Not killed: a code no kill gives.
                if (modo == Modo::MatarEnEscritura || modo == Modo::MatarEnConfirmacion) ::_exit(5);
                return true;
            });
            salir(s);
        });
        const int esperado = modo == Modo::MatarEnEscritura ? -1 : 0;
        EXPECT_EQ(rc, esperado) << "the run ended otherwise";
        if (modo != Modo::Contar) return 0;
        int escrituras = 0;
        std::ifstream(cuenta) >> escrituras;
        return escrituras;
    }

    void guardar(const fs::path& a) {
        fs::remove_all(a);
        fs::copy(m_raiz.data(), a, fs::copy_options::recursive);
    }
    void restaurar(const fs::path& de) {
        fs::remove_all(m_raiz.data());
        fs::copy(de, m_raiz.data(), fs::copy_options::recursive);
    }

    // The whole check of one operation: a run left alone, then a run killed
    // at each chosen point, the program started again, the folder checked
    // and the operation run again where it was lost.
    void matarEn(const Operacion& op) {
        op.preparar(m_raiz);
        const fs::path inicio = m_copias.path() / "inicio";
        guardar(inicio);
        const Tablas antes = leer(m_raiz.data(), op.tablas);
        const int escrituras = correr(op, Modo::Contar);
        const Tablas despues = leer(m_raiz.data(), op.tablas);
        ASSERT_NE(antes, despues) << op.nombre << " changed nothing";
        ASSERT_GT(escrituras, 2);
        EXPECT_EQ(test_support::etiquetasDesfasadas(m_raiz.data()), std::vector<std::string>{});

        struct Muerte {
            Modo modo;
            int n;
        };
        std::vector<Muerte> muertes;
        for (int n : test_support::posicionesDeMuerte(escrituras, 2))
            muertes.push_back({Modo::MatarEnEscritura, n});
        muertes.push_back({Modo::MatarEnConfirmacion, 1});
        muertes.push_back({Modo::MatarEnConfirmacion, 2});
        int enteras = 0, ausentes = 0;
        for (const Muerte& m : muertes) {
            SCOPED_TRACE(std::string(op.nombre) +
                         (m.modo == Modo::MatarEnEscritura ? ", killed at write "
                                                           : ", ended at commit step ") +
                         std::to_string(m.n) + " of " + std::to_string(escrituras));
            restaurar(inicio);
            correr(op, m.modo, m.n);
            // The next start rolls back what the dead run left.
            ASSERT_EQ(programa([](AppScript& s) { salir(s); }), 0);
            const Tablas ahora = leer(m_raiz.data(), op.tablas);
            EXPECT_TRUE(ahora == antes || ahora == despues)
                << "half of it stored; against the run left alone:\n"
                << diferencias(ahora, despues) << "against the folder before:\n"
                << diferencias(ahora, antes);
            EXPECT_EQ(test_support::etiquetasDesfasadas(m_raiz.data()), std::vector<std::string>{});
            if (ahora == despues) {
                ++enteras;
                continue;
            }
            ++ausentes;
            correr(op, Modo::Dejar);
            const Tablas otraVez = leer(m_raiz.data(), op.tablas);
            EXPECT_TRUE(otraVez == despues) << "other figures once run again:\n"
                                            << diferencias(otraVez, despues);
        }
        EXPECT_GT(enteras, 0);
        EXPECT_GT(ausentes, 0);
    }

    test_support::TempProgramRoot m_raiz;
    test_support::TempDir m_copias;
};

// The year closing at 31/12/2007 over ten establishments: each has a settled
// invoice of 2006 (its rows go), an open one of 2006 (kept, its account
// rewritten) and one of 2008 (after the cut-off).
Operacion cierre() {
    return {"year closing",
            {"ICTRAKEL"},
            [](test_support::TempProgramRoot& raiz) {
                auto dia = [](int d, int m, int a) { return *expr::Date::fromYmd(a, m, d); };
                std::vector<test_support::NamedRow> filas;
                auto mov = [&](const std::string& apu, const std::string& numero, int anio,
                               expr::Date emision, const char* monto) {
                    filas.push_back({{"codigo", std::string("130501")},
                                     {"apu_dir", apu},
                                     {"numero", numero},
                                     {"prdopago", anio},
                                     {"emision", emision},
                                     {"monto", *expr::Decimal::parse(monto)}});
                };
                for (int i = 0; i < 10; ++i) {
                    const std::string apu = "A000" + std::to_string(i);
                    const std::string n = "IC0000" + std::to_string(10 + 3 * i);
                    mov(apu, n + "0", 2006, dia(10, 3, 2006), "100");
                    mov(apu, n + "0", 2006, dia(5, 5, 2007), "-100");
                    mov(apu, n + "1", 2006, dia(10, 3, 2006), "250");
                    mov(apu, n + "2", 2008, dia(2, 2, 2008), "300");
                }
                raiz.table("ICTRAKEL", filas, {}, true);
            },
            [](AppScript& s, std::function<void()> empieza) {
                test_support::menu(s, "dodizo", 5);
                s.step("Cierre del Ejercicio at 31/12/2007, \"10\"", [empieza] {
                    processes::ui::CierreForm* f = nullptr;
                    for (QWidget* w : QApplication::topLevelWidgets())
                        if (auto* c = dynamic_cast<processes::ui::CierreForm*>(w);
                            c && c->isVisible())
                            f = c;
                    if (!f) return false;
                    f->corte()->setText("31/12/2007");
                    f->digitos()->setText("10");
                    pulsar(f->aceptar(), empieza);
                    return true;
                });
                confirmarHastaElFin(s);
            }};
}

// The import of the earlier version's tables (written by python3-dbf) over
// a folder holding two movements, which the import removes: eight
// establishments, each with open items of three years and a settled one.
Operacion importacion() {
    return {
        "import",
        {"ICTRAKEL", "ICMAE", "ICACTIV", "ICMATACT", "ICLIQBAS", "ICCONSEC"},
        [](test_support::TempProgramRoot& raiz) {
            std::string emp, his;
            for (int i = 1; i <= 8; ++i) {
                const std::string c = "0000" + std::to_string(i);
                emp += std::string(emp.empty() ? "" : ",") + R"({"codpre": ")" + c +
                       R"(", "codemp": ")" + c + R"(", "apellido": "Tienda )" + c +
                       R"(", "nombre": "PEREZ ANA", "tip_doc": "C", "cedula": "1234567)" +
                       std::to_string(i) +
                       R"(", "grupo0": "COMR", "grupo1": "101", "cla_cat": "101", "est_ic": "A"})";
                for (int a : {2024, 2025, 2026})
                    his += std::string(his.empty() ? "" : ",") + R"({"codpre": ")" + c +
                           R"(", "codemp": ")" + c + R"(", "codcon": "A00", "ano": )" +
                           std::to_string(a) + R"(, "monto": )" + std::to_string(100 * i) +
                           R"(, "abo_con": 0, "variac_3": 1000, "desde": ")" + std::to_string(a) +
                           R"(-03-01"})";
                his +=
                    R"(,{"codpre": ")" + c + R"(", "codemp": ")" + c +
                    R"(", "codcon": "A00", "ano": 2023, "monto": 50, "abo_con": 50, "desde": "2023-03-01"})";
            }
            const fs::path json = raiz.root() / "anterior.json";
            std::ofstream(json) << R"({"icemp.dbf": {"kind": "ICEMP", "rows": [)" << emp
                                << R"(]}, "ICHIS.DBF": {"kind": "ICHIS", "rows": [)" << his
                                << R"(]}, "ICNOV.dbf": {"kind": "ICNOV", "rows": []},
                          "IcTClas.TAB": {"kind": "ICTCLAS", "rows": [
                           {"cgru": "COMR", "grcla": "101", "grcld": "Tiendas", "grclp": 7}]},
                          "ictcate.tab": {"kind": "ICTCATE", "rows": []}})";
            const auto r = test_support::runCommand(
                "/usr/bin/python3 " +
                test_support::shellQuoted(fs::path(__FILE__).parent_path().parent_path() /
                                          "migracion" / "crear_anterior.py") +
                " " + test_support::shellQuoted(raiz.data()) + " " +
                test_support::shellQuoted(json) + " 2>&1");
            ASSERT_EQ(r.status, 0) << r.out;
            raiz.table("ICTRAKEL",
                       {{{"apu_dir", std::string("00009")}, {"monto", 1}},
                        {{"apu_dir", std::string("00003")}, {"monto", 2}}},
                       {}, true);
            raiz.table("ICMLQPRV", {{{"codcon", std::string("RORAZ")},
                                     {"cxcvac", std::string("130501")},
                                     {"cxcvan", std::string("130502")},
                                     {"ingvac", std::string("4101")}}});
        },
        [](AppScript& s, std::function<void()> empieza) {
            test_support::menu(s, "dodizo", 4);
            s.step("Saldos: \"Versiones DORUM anteriores\"", [empieza] {
                auto* f = test_support::modal<processes::ui::SaldosForm>();
                if (!f) return false;
                f->opcion(1)->setChecked(true);
                pulsar(f->aceptar(), empieza);
                return true;
            });
            confirmarHastaElFin(s);
        }};
}

TEST_F(Matar, TheImport) {
    matarEn(importacion());
}

TEST_F(Matar, TheYearClosing) {
    matarEn(cierre());
}

}  // namespace

#endif
