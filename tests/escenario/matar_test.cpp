// The real program killed in the middle of the operations of the treasury's
// year that write the most (the year closing, the import, the general
// billing) and of the two a clerk makes all day (an individual billing and a
// payment posting, each handed to the accounting program), and started again
// on the same folder: each operation (each establishment of a general
// billing) is found whole or absent, every index tag matches its table, and
// running the operation again ends with the tables the run that was never
// killed left. Every start of the program runs in a child process (the test
// process never holds the application), answered by a script.
#include <gtest/gtest.h>

// Built once the program's test script stands in the test support.
#if __has_include("test_support/app_script.h")

#include <QAbstractButton>
#include <QDate>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "billing/ui/facturacion_general_form.h"
#include "comprobaciones.h"
#include "core/messages.h"
#include "core/text.h"
#include "escenario.h"
#include "processes/mensajes_recaudo.h"
#include "processes/ui/cierre_form.h"
#include "processes/ui/saldos_form.h"
#include "semilla.h"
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

// The rows of one table as `leer` gives them, by the value of `campo` (all
// under "" without one).
Tablas leerPor(const fs::path& carpeta, const std::string& nombre, const std::string& campo) {
    Tablas out;
    auto p = storage::findFile(carpeta, nombre + ".DBF");
    if (!p) return out;
    auto t = storage::Table::open(*p, {storage::OpenMode::ReadOnly, 5000});
    if (!t) {
        out[""].push_back("(does not open: " + t.status().message() + ")");
        return out;
    }
    const int hora = (*t)->fieldIndex("hora");
    const int clave = campo.empty() ? -1 : (*t)->fieldIndex(campo);
    for (auto c = (*t)->scan(); c.valid(); (void)c.next()) {
        std::string fila;
        for (int i = 0; i < int((*t)->fields().size()); ++i)
            if (i != hora) fila += std::string(c.raw(i)) + "|";
        out[clave < 0 ? std::string() : std::string(c.raw(clave))].push_back(std::move(fila));
    }
    return out;
}

Tablas leer(const fs::path& carpeta, const std::vector<std::string>& nombres) {
    Tablas out;
    for (const auto& n : nombres) out[n] = leerPor(carpeta, n, "")[""];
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
    // The unit that is whole or absent, when it is not the whole operation:
    // the value of this field of ICTRAKEL (each establishment of a general
    // billing is posted on its own).
    std::string unidad = {};
    // The steps every start of the program begins with (the login, on a
    // folder that has users).
    std::function<void(AppScript&)> entrar = {};
    // For an operation that hands its voucher over to the accounting
    // program: the hand-over's tables (the staging tables and the month
    // file), and the scenario's next posting, whose hand-over takes along
    // whatever a kill left staged.
    std::vector<std::string> entrega = {};
    std::function<void(AppScript&)> siguiente = {};
};

// The tables an operation leaves, its hand-over's included.
std::vector<std::string> todas(const Operacion& op) {
    std::vector<std::string> t = op.tablas;
    t.insert(t.end(), op.entrega.begin(), op.entrega.end());
    return t;
}

// An accounting month file of the working month ("TRACON05"), where the
// scenario's billing and payments hand over.
std::string mesDeTrabajo(const char* clase) {
    const int m = escenario::kMesTrabajo;
    return clase + std::string(m < 10 ? "0" : "") + std::to_string(m);
}

// What the treasury checks of the hand-over: the accounting month files
// hold no voucher without its movements, and each one balanced; once the
// postings have handed over (`todo`), they hold every voucher of the
// movements and nothing is left staged; and no number was drawn twice.
escenario::Fallas entregaEntera(const fs::path& carpeta, bool todo) {
    std::set<escenario::Comprobante> entregados;
    if (todo) {
        entregados = escenario::comprobantesEnMovimientos(carpeta);
    } else {
        for (const auto& f : escenario::leerTabla(carpeta, mesDeTrabajo("TRACON")))
            entregados.insert(core::text::trimmed(f.at("TIPO_COMP")) +
                              core::text::trimmed(f.at("COMPROBA")));
    }
    escenario::Fallas f = escenario::contabilidadCuadra(carpeta, entregados);
    if (todo && !escenario::leerTabla(carpeta, "ICTRACON").empty())
        f.push_back("ICTRACON still holds rows once handed over");
    for (std::string& n : escenario::numerosUnicos(carpeta)) f.push_back(std::move(n));
    return f;
}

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
        m_propia = std::make_unique<test_support::TempProgramRoot>();
        m_raiz = m_propia.get();
        ASSERT_TRUE(m_raiz->hasTemplates());
        fs::copy_file(test_support::builtProgramRoot() / "vorka.ini", m_raiz->root() / "vorka.ini",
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
            const int rc = test_support::runProgram(s, m_raiz->root(), kCarpeta);
            ::_exit(s.done() ? rc : 3);
        });
        if (test_support::muerto(estado)) return -1;
        return WIFEXITED(estado) ? WEXITSTATUS(estado) : -2;
    }

    // A start of the program that runs `pasos` after the operation's login
    // and ends with "Salir".
    int programa(const Operacion& op, const std::function<void(AppScript&)>& pasos) {
        return programa([&](AppScript& s) {
            if (op.entrar) op.entrar(s);
            if (pasos) pasos(s);
            salir(s);
        });
    }

    // Runs `op` once in the program, in `modo` at `n`; for Contar, the file
    // name of each write it made.
    std::vector<std::string> correr(const Operacion& op, Modo modo, int n = 0) {
        const fs::path cuenta = m_raiz->root() / "escrituras.txt";
        static test_support::ContadorDeEscrituras contador;
        const int rc = programa(op, [&](AppScript& s) {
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
                if (modo == Modo::Contar) {
                    (void)contador.terminar();
                    std::ofstream out(cuenta);
                    for (const std::string& a : contador.archivos()) out << a << "\n";
                }
                // Not killed: a code no kill gives.
                if (modo == Modo::MatarEnEscritura || modo == Modo::MatarEnConfirmacion) ::_exit(5);
                return true;
            });
        });
        const int esperado = modo == Modo::MatarEnEscritura ? -1 : 0;
        EXPECT_EQ(rc, esperado) << "the run ended otherwise";
        std::vector<std::string> archivos;
        if (modo != Modo::Contar) return archivos;
        std::ifstream in(cuenta);
        for (std::string a; std::getline(in, a);) archivos.push_back(a);
        return archivos;
    }

    // The scenario's next posting, after `op`.
    void seguir(const Operacion& op) {
        EXPECT_EQ(programa(op, op.siguiente), 0) << "the next posting ended otherwise";
    }

    void guardar(const fs::path& a) {
        fs::remove_all(a);
        fs::copy(m_raiz->data(), a, fs::copy_options::recursive);
    }
    void restaurar(const fs::path& de) {
        fs::remove_all(m_raiz->data());
        fs::copy(de, m_raiz->data(), fs::copy_options::recursive);
    }

    // The whole check of one operation: a run left alone, then a run killed
    // at each chosen point, the program started again, the folder checked
    // and the operation run again where it was lost. An operation that hands
    // over goes on to the scenario's next posting, which must end with the
    // tables it ends with after the run left alone.
    void matarEn(const Operacion& op) {
        if (op.preparar) op.preparar(*m_raiz);
        const fs::path inicio = m_copias.path() / "inicio";
        guardar(inicio);
        const Tablas antes = leer(m_raiz->data(), op.tablas);
        const std::vector<std::string> archivos = correr(op, Modo::Contar);
        const int escrituras = static_cast<int>(archivos.size());
        const Tablas despues = leer(m_raiz->data(), op.tablas);
        ASSERT_NE(antes, despues) << op.nombre << " changed nothing";
        ASSERT_GT(escrituras, 2);
        const Tablas porUnidad =
            op.unidad.empty() ? Tablas{} : leerPor(m_raiz->data(), "ICTRAKEL", op.unidad);
        EXPECT_EQ(test_support::etiquetasDesfasadas(m_raiz->data()), std::vector<std::string>{});
        Tablas alFinal;
        if (op.siguiente) {
            EXPECT_EQ(entregaEntera(m_raiz->data(), true), escenario::Fallas{});
            seguir(op);
            EXPECT_EQ(entregaEntera(m_raiz->data(), true), escenario::Fallas{});
            alFinal = leer(m_raiz->data(), todas(op));
        }

        struct Muerte {
            Modo modo;
            int n;
        };
        std::vector<Muerte> muertes;
        std::vector<int> posiciones = test_support::posicionesDeMuerte(escrituras, 2);
        // A hand-over empties the staging once the accounting program has
        // taken its rows: its last write to them is a kill between the
        // month file written and the staging emptied.
        if (!op.entrega.empty())
            for (int i = escrituras; i >= 1; --i)
                if (core::text::upper(archivos[size_t(i - 1)]).starts_with("ICTRACON")) {
                    if (std::find(posiciones.begin(), posiciones.end(), i) == posiciones.end())
                        posiciones.push_back(i);
                    break;
                }
        std::sort(posiciones.begin(), posiciones.end());
        for (int n : posiciones) muertes.push_back({Modo::MatarEnEscritura, n});
        muertes.push_back({Modo::MatarEnConfirmacion, 1});
        muertes.push_back({Modo::MatarEnConfirmacion, 2});
        int guardadas = 0, ausentes = 0;
        for (const Muerte& m : muertes) {
            SCOPED_TRACE(std::string(op.nombre) +
                         (m.modo == Modo::MatarEnEscritura ? ", killed at write "
                                                           : ", ended at commit step ") +
                         std::to_string(m.n) + " of " + std::to_string(escrituras));
            restaurar(inicio);
            correr(op, m.modo, m.n);
            // The next start rolls back what the dead run left.
            ASSERT_EQ(programa(op, {}), 0);
            const Tablas ahora = leer(m_raiz->data(), op.tablas);
            if (op.unidad.empty()) {
                EXPECT_TRUE(ahora == antes || ahora == despues)
                    << "half of it stored; against the run left alone:\n"
                    << diferencias(ahora, despues) << "against the folder before:\n"
                    << diferencias(ahora, antes);
            } else {
                for (const auto& [unidad, filas] : leerPor(m_raiz->data(), "ICTRAKEL", op.unidad))
                    EXPECT_EQ(filas, porUnidad.at(unidad)) << "half of " << unidad << " stored";
            }
            EXPECT_EQ(test_support::etiquetasDesfasadas(m_raiz->data()),
                      std::vector<std::string>{});
            if (op.siguiente) {
                EXPECT_EQ(entregaEntera(m_raiz->data(), false), escenario::Fallas{});
            }
            // Kills that left something stored, and kills that left nothing.
            ++(ahora == antes ? ausentes : guardadas);
            if (ahora != despues) {
                correr(op, Modo::Dejar);
                const Tablas otraVez = leer(m_raiz->data(), op.tablas);
                EXPECT_TRUE(otraVez == despues) << "other figures once run again:\n"
                                                << diferencias(otraVez, despues);
            }
            if (!op.siguiente) continue;
            seguir(op);
            EXPECT_EQ(entregaEntera(m_raiz->data(), true), escenario::Fallas{});
            const Tablas alFin = leer(m_raiz->data(), todas(op));
            EXPECT_TRUE(alFin == alFinal) << "other figures after the next posting:\n"
                                          << diferencias(alFin, alFinal);
        }
        EXPECT_GT(guardadas, 0);
        EXPECT_GT(ausentes, 0);
    }

    std::unique_ptr<test_support::TempProgramRoot> m_propia;
    std::unique_ptr<escenario::Escenario> m_escenario;
    test_support::TempProgramRoot* m_raiz = nullptr;
    test_support::TempDir m_copias;
};

// On the state the scenario's first three stages leave (the parameters, the
// three establishments, the accounting program and its files), with the
// scenario's user logging in at every start.
class MatarEnEscenario : public Matar {
protected:
    void SetUp() override {
        m_escenario = std::make_unique<escenario::Escenario>();
        m_raiz = &m_escenario->root;
        escenario::sembrarHastaEtapa3(*m_escenario);
    }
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

// The general billing of last year's income, whole range, over eight
// establishments billed in one to three instalments: the tax at 1% of the
// declared base and a form fee.
Operacion facturacionGeneral() {
    return {
        "general billing",
        {"ICTRAKEL", "ICCONSEC", "ICTRACON", "ICDIR"},
        [](test_support::TempProgramRoot& raiz) {
            const int anio = QDate::currentDate().year();
            auto fecha = [](int a, int m, int d) { return *expr::Date::fromYmd(a, m, d); };
            std::vector<test_support::NamedRow> vence, mae, bases;
            for (int m = 1; m <= 12; ++m)
                vence.push_back({{"cuota", m}, {"vence", fecha(anio, m, 28)}});
            for (int i = 1; i <= 8; ++i) {
                const std::string mat = "AA00" + std::to_string(i);
                mae.push_back({{"matricula", mat},
                               {"nombre_est", "Tienda " + mat},
                               {"nombres", std::string("Ana")},
                               {"apellidos", std::string("Ruiz")},
                               {"activo", true},
                               {"cuotas", 1 + i % 3}});
                bases.push_back({{"matricula", mat},
                                 {"periodo", std::to_string(anio - 1)},
                                 {"registro", std::string("01")},
                                 {"totalbase", *expr::Decimal::parse(std::to_string(1000 * i))}});
            }
            raiz.table("ICFCHVEN", vence, {}, true);
            raiz.table("ICMAE", mae, {}, true);
            raiz.table("ICLIQBAS", bases, {}, true);
            // The sheet's rows, each concept with its rule table.
            struct Concepto {
                const char *codcon, *actividad, *cuenta, *porcentaje, *valor, *condicion;
            };
            std::vector<test_support::NamedRow> hoja;
            for (const Concepto& c :
                 {Concepto{"RORAZ", "Impuesto", "1305", "1", "0", ""},
                  Concepto{"FORMU", "Formulario", "1306", "0", "10", "XTOTALBASE > 0"}}) {
                hoja.push_back({{"renglon", int(hoja.size()) + 1},
                                {"actividad", std::string(c.actividad)},
                                {"codcon", std::string(c.codcon)},
                                {"cxcvac", std::string(c.cuenta)},
                                {"genfac", true}});
                raiz.table(std::string("IC") + c.codcon,
                           {{{"vigenciad", std::string("2000")},
                             {"vigenciah", std::string("2099")},
                             {"porcentaje", *expr::Decimal::parse(c.porcentaje)},
                             {"valor", *expr::Decimal::parse(c.valor)},
                             {"condicion", std::string(c.condicion)}}},
                           "RULE");
            }
            raiz.table("ICMLQPRV", hoja);
            raiz.table("ICCONSEC", {{{"periodo", std::to_string(anio)},
                                     {"numfc", std::string("IC000001")},
                                     {"numnc", std::string("IC000001")},
                                     {"numin", std::string("IC000001")}}});
        },
        [](AppScript& s, std::function<void()> empieza) {
            // No bar of the main window opens it: its module code, as the users
            // screen's flag names it.
            s.step("KEL32", [] {
                auto* w = test_support::idleMainWindow();
                if (!w) return false;
                test_support::later([w] { w->dispatcher().callmodulo("KEL32"); });
                return true;
            });
            auto abierta = std::make_shared<QPointer<QWidget>>();
            s.step("Facturación General of last year, the whole range", [empieza, abierta] {
                auto* f = test_support::modal<billing::ui::FacturacionGeneralForm>();
                if (!f) return false;
                *abierta = f;
                const QDate hoy = QDate::currentDate();
                f->yearBox()->setText(QString::number(hoy.year() - 1));
                f->dateBox()->setText(hoy.toString("dd/MM/yyyy"));
                pulsar(f->acceptButton(), empieza);
                return true;
            });
            // The screen closes once every establishment is billed.
            s.step("billed", [abierta] { return !*abierta || !(*abierta)->isVisible(); });
        },
        "apu_dir"};
}

TEST_F(Matar, TheGeneralBilling) {
    matarEn(facturacionGeneral());
}

TEST_F(Matar, TheYearClosing) {
    matarEn(cierre());
}

// The working year's liquidation of the establishment `i` of the scenario,
// on the gross income its stage bills.
void facturar(AppScript& s, int i, std::function<void()> empieza) {
    static long long total = 0;
    const char* ingresos[3] = {"10000000", "25000000", "4000000"};
    escenario::facturar(s, escenario::kEstablecimientos[size_t(i)].matricula, escenario::kAnio,
                        QString::fromLatin1(ingresos[i]), &total, std::move(empieza));
}

// The billing and the payments on the scenario's seeded folder: the tables a
// posting of theirs writes, and those of the hand-over, the accounting
// program's month files of the working month included.
// [i] pays every row it owes in cash.
void pagar(AppScript& s, int i, std::function<void()> empieza) {
    static escenario::Pago pago;
    escenario::pagarEnEfectivo(s, escenario::kEstablecimientos[size_t(i)].matricula, &pago,
                               std::move(empieza));
}

// The billing and the payments on the scenario's seeded folder: the tables a
// posting of theirs writes, and those of the hand-over, the accounting
// program's month files of the working month included. The operation is
// [0]'s posting, and the scenario's next posting the same of [1].
Operacion posteo(const char* nombre, std::vector<std::string> tablas,
                 void (*posting)(AppScript&, int, std::function<void()>)) {
    Operacion op{
        nombre, std::move(tablas), {}, [posting](AppScript& s, std::function<void()> empieza) {
            posting(s, 0, std::move(empieza));
        }};
    op.entrar = escenario::entrar;
    op.entrega = {"ICTRACON", "ICTRAPRE", "ICTRABAN", "ICDIR", "QXDIR"};
    for (const char* clase : {"TRACON", "TRAPRE", "TRABAN"})
        op.entrega.push_back(mesDeTrabajo(clase));
    op.siguiente = [posting](AppScript& s) { posting(s, 1, {}); };
    return op;
}

// "Facturación Individual": [0]'s liquidation in two instalments, saved and
// handed over; then [1]'s.
TEST_F(MatarEnEscenario, TheBillingSave) {
    matarEn(posteo("billing save", {"ICTRAKEL", "ICCONSEC", "ICLIQBAS", "ICMAE"}, facturar));
}

// "Pagos": [0] and [1] billed, [0] pays both its instalments in cash,
// posted from the posting dialog and handed over; then [1] pays.
TEST_F(MatarEnEscenario, ThePaymentPosting) {
    const Operacion op = posteo("payment posting", {"ICTRAKEL", "ICCONSEC", "ICMAE"}, pagar);
    ASSERT_EQ(programa(op,
                       [](AppScript& s) {
                           facturar(s, 0, {});
                           facturar(s, 1, {});
                       }),
              0);
    matarEn(op);
}

}  // namespace

#endif
