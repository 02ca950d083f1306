// The table query: the rows and columns it selects, the names it refuses,
// conditions and fields that cannot be read, and a data folder left as it was.
#include <gtest/gtest.h>

#include "entorno.h"
#include "processes/consulta.h"
#include "processes/mensajes_cierre.h"
#include "storage/table.h"

namespace cierre_test {
namespace {

namespace msg = processes::msg;
using processes::ConsultaTablas;

// Three establishments, the second one deleted.
void establecimientos(Entorno& e) {
    // The password table is created as well, so that its refusal in the names test cannot be put
    // down to a missing file.
    e.carpeta.table("ICMAE",
                    {{{"matricula", "A0001"}, {"nombre_est", "TIENDA LA ESQUINA"}, {"cuotas", 2}},
                     {{"matricula", "B0002"}, {"nombre_est", "BORRADO"}},
                     {{"matricula", "C0003"}, {"nombre_est", "FERRETERÍA PEÑA"}, {"cuotas", 1}}},
                    {}, true);
    // Records count from 1: number 2 is B0002, which the queries must then leave out.
    e.carpeta.remove("ICMAE", 2);
    e.carpeta.table("ICPASSWO", {{{"nombreuser", "ADMIN"}, {"pass", "$argon2id$secreto"}}});
}

// Turns the cells into text, numbers included, so that a whole result can be compared with
// literals.
std::vector<std::vector<std::string>> textos(const storage::query::RowSet& r) {
    std::vector<std::vector<std::string>> out;
    for (const auto& fila : r.rows) {
        out.emplace_back();
        for (const auto& v : fila) out.back().push_back(processes::textoDeValor(v));
    }
    return out;
}

TEST(Consulta, SelectsTheRowsOfTheConditionWithTheFieldsAndExpressionsListed) {
    Entorno e;
    establecimientos(e);
    ConsultaTablas c(e.ctx);
    // The table name is accepted in lower case and with blanks around it. A plain field is headed
    // by its name in capitals, whereas an expression, as in the next query, is headed by its text
    // as typed.
    auto r = c.aceptar(" icmae ", "matricula = 'A0001'", "matricula, nombre_est");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->columns, (std::vector<std::string>{"MATRICULA", "NOMBRE_EST"}));
    EXPECT_EQ(textos(*r), (std::vector<std::vector<std::string>>{{"A0001", "TIENDA LA ESQUINA"}}));

    // A0001 has cuotas 2 and meets the first half, but its name lacks PEÑA. C0003 meets both, and
    // its cuotas of 1 gives 10 in the second column.
    r = c.aceptar("ICMAE", "cuotas >= 1 AND 'PEÑA' $ nombre_est",
                  "SUBSTR(nombre_est, 1, 4), cuotas * 10, matricula");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->columns,
              (std::vector<std::string>{"SUBSTR(nombre_est, 1, 4)", "cuotas * 10", "MATRICULA"}));
    EXPECT_EQ(textos(*r), (std::vector<std::vector<std::string>>{{"FERR", "10", "C0003"}}));

    // Empty condition and fields: every visible row, every field in order.
    r = c.aceptar("ICMAE", "", "  ");
    ASSERT_TRUE(r);
    // The expected columns are taken from the table itself, so the test holds if the layout gains
    // fields.
    auto t = e.carpeta.open("ICMAE");
    ASSERT_EQ(r->columns.size(), t->fields().size());
    for (size_t i = 0; i < r->columns.size(); ++i) EXPECT_EQ(r->columns[i], t->fields()[i].name);
    ASSERT_EQ(r->rows.size(), 2u);
    // C0003 is the third record but the second row, because the deleted one is skipped.
    EXPECT_EQ(processes::textoDeValor(r->rows[1][0]), "C0003");
    EXPECT_TRUE(e.dialogs.messages().empty());
}

TEST(Consulta, NamesOutsideTheDataFolderOrOfTheUsersAreNoTable) {
    Entorno e;
    establecimientos(e);
    ConsultaTablas c(e.ctx);
    // Blank names, paths, a name with its extension, the users' table in two spellings and a table
    // that is absent all get the same message, so the answer does not tell that the users' table
    // exists.
    for (const char* nombre : {"", "   ", "../ICMAE", "ICMAE/x", "..", "ICMAE.DBF", "/etc/passwd",
                               "ICPASSWO", "icpasswo ", "NOHAY"}) {
        SCOPED_TRACE(nombre);
        e.dialogs.clear();
        EXPECT_FALSE(c.aceptar(nombre, "", ""));
        auto m = e.dialogs.messages();
        ASSERT_EQ(m.size(), 1u);
        EXPECT_EQ(m[0].text, msg::kTablaNoExiste);
        EXPECT_EQ(m[0].icon, core::Icon::Stop);
    }
    e.dialogs.clear();
    // Leaving the box blank gives the information message and leaving it with a name gives none,
    // so the two calls add up to one.
    c.salirDeTabla("  ");
    c.salirDeTabla("ICMAE");
    auto m = e.dialogs.messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].text, msg::kDigiteTabla);
    EXPECT_EQ(m[0].icon, core::Icon::Information);
}

TEST(Consulta, ATextThatCannotBeReadOverTheTableGivesItsPosition) {
    Entorno e;
    establecimientos(e);
    ConsultaTablas c(e.ctx);
    // The expected texts are just the beginnings of the messages. The unclosed SUBSTR keeps its
    // trailing comma because a comma inside parentheses does not split the list. g_camino is set
    // in the session by Entorno and still refused: session variables cannot be read from a query.
    struct {
        const char *condicion, *campos, *empieza;
    } casos[] = {
        {"matricula = 'A0001' AND (", "", "La condición no es válida, en la posición "},
        {"matricula = ", "", "La condición no es válida, en la posición "},
        {"clave = 'x'", "", "La condición no es válida, en la posición 1: "},
        {"nombre_est", "", "La condición no es válida, en la posición 1: debe dar verdadero"},
        {"", "matricula, SUBSTR(nombre_est,", "El campo SUBSTR(nombre_est, no es válido"},
        {"", "matricula, g_camino", "El campo g_camino no es válido, en la posición 1: "},
    };
    for (auto& k : casos) {
        SCOPED_TRACE(std::string(k.condicion) + " | " + k.campos);
        e.dialogs.clear();
        EXPECT_FALSE(c.aceptar("ICMAE", k.condicion, k.campos));
        auto m = e.dialogs.messages();
        ASSERT_EQ(m.size(), 1u);
        // rfind from position 0 can match at the start alone, which makes it a prefix test.
        EXPECT_EQ(m[0].text.rfind(k.empieza, 0), 0u) << m[0].text;
        EXPECT_EQ(m[0].icon, core::Icon::Stop);
        // The screen gives the focus back to the box at fault.
        EXPECT_EQ(c.cajaConError(),
                  *k.campos ? ConsultaTablas::Caja::Campos : ConsultaTablas::Caja::Condicion);
    }
    // The last case left the fault on Campos or Condicion; a bad table name must replace it.
    EXPECT_FALSE(c.aceptar("NOEXISTE", "", ""));
    EXPECT_EQ(c.cajaConError(), ConsultaTablas::Caja::Tabla);
    // The position is the one the language gives, counted from 1.
    e.dialogs.clear();
    // The plus sign is character 12 and the asterisk 13, so the position points at the token that
    // cannot follow.
    EXPECT_FALSE(c.aceptar("ICMAE", "cuotas > 1 +* 2", ""));
    EXPECT_EQ(
        e.dialogs.messages()[0].text.rfind("La condición no es válida, en la posición 13:", 0), 0u)
        << e.dialogs.messages()[0].text;
}

TEST(Consulta, NothingInTheDataFolderChanges) {
    Entorno e;
    establecimientos(e);
    // Taken once the tables exist and before the query object is made, so that a file created by
    // any step below, the failing query included, would show up as well as a changed byte.
    const auto antes = contenido(e.carpeta.path());
    ConsultaTablas c(e.ctx);
    ASSERT_TRUE(c.aceptar("ICMAE", "matricula = 'C0003'", "matricula, LEN(nombre_est)"));
    ASSERT_TRUE(c.aceptar("ICMAE", "", ""));
    EXPECT_FALSE(c.aceptar("ICMAE", "(", ""));
    EXPECT_EQ(contenido(e.carpeta.path()), antes);
}

TEST(Consulta, TheFieldListSplitsAtTopLevelCommasOnly) {
    using V = std::vector<std::string>;
    EXPECT_EQ(processes::camposDeConsulta(""), V{});
    // Pieces are trimmed and blank ones dropped, so doubled or trailing commas add no field.
    EXPECT_EQ(processes::camposDeConsulta(" a , b ,, "), (V{"a", "b"}));
    // Parentheses, square brackets and both kinds of quotes shield the commas inside them.
    EXPECT_EQ(processes::camposDeConsulta("SUBSTR(a, 1, 2), 'x,y' + b, [p,q], \"r,s\""),
              (V{"SUBSTR(a, 1, 2)", "'x,y' + b", "[p,q]", "\"r,s\""}));
}

}  // namespace
}  // namespace cierre_test
