/*
 * Describes the main menu and the toolbar as data that the user interface can read. Small builder
 * functions produce the items, and build nests them into pads, submenus and entries whose action
 * says how the target is meant: a KEL code, a screen or a report layout. mainMenu builds the tree
 * on its first call and keeps it, and findSubmenu searches that same tree. markedCaption turns a
 * caption and its access letter into text with an & mark.
 */
#include "core/menu_model.h"

#include <cctype>

namespace core {

namespace {

// Base of the other builders; fields not set here, such as name and shortcut, keep their defaults.
MenuItem bar(std::string_view caption, char access, MenuAction action, std::string_view target) {
    MenuItem m;
    m.caption = caption;
    m.access = access;
    m.action = action;
    m.target = target;
    return m;
}

MenuItem code(std::string_view caption, char access, std::string_view kel) {
    return bar(caption, access, MenuAction::Dispatch, kel);
}

// Access 0 means no access letter, and markedCaption then puts no mark into the caption.
MenuItem direct(std::string_view caption, std::string_view screen) {
    return bar(caption, 0, MenuAction::Direct, screen);
}

MenuItem preview(std::string_view caption, std::string_view layout) {
    return bar(caption, 0, MenuAction::Preview, layout);
}

MenuItem sub(std::string_view name, std::string_view caption, char access,
             std::vector<MenuItem> items) {
    MenuItem m = bar(caption, access, MenuAction::Submenu, {});
    m.name = name;
    m.items = std::move(items);
    return m;
}

// A pad is a submenu with a shortcut and a status text, so findSubmenu finds pads by name as well
// as nested submenus.
MenuItem pad(std::string_view name, std::string_view caption, char access,
             std::string_view shortcut, std::string_view status, std::vector<MenuItem> items) {
    MenuItem m = sub(name, caption, access, std::move(items));
    m.shortcut = shortcut;
    m.status = status;
    return m;
}

// The order here is the order of the menu. Access letters are written in the case they have in the
// caption, and may repeat within a pad, as R does under Procesos. Submenu names are lookup keys
// for findSubmenu and should stay unique, since the first match wins.
std::vector<MenuItem> build() {
    using A = MenuAction;
    return {
        pad("dodizo", "Dodizo", 'C', "Alt+C", "Permite realizar la parametrización General",
            {code("Conceptos", 'C', "KEL11"), code("Edición de Tablas", 'E', "KEL12"),
             code("Parametrizar", 'P', "KEL13"), code("Traer Saldos", 'T', "KEL14"),
             code("Cierre de Ejercico", 'j', "KEL16"), code("Claves de Acceso", 'A', "KEL15")}),
        pad("fichas", "Fichas", 'F', "Alt+F", "Edición de Matriculas",
            {code("Establecimientos", 'E', "KEL21")}),
        pad("movimiento", "Movimiento", 'M', "Alt+M", "Liquidación de Predios",
            {code("Facturación Individual", 0, "KEL31"), code("Anular Factura", 0, "KEL33"),
             code("Pagos", 0, "KEL34"), code("Prescipción de Deuda", 0, "KEL35"),
             code("Anulación de Deuda", 0, "KEL36"), code("Correciones", 0, "KEL37")}),
        pad("informes", "Informes", 'I', "Alt+I", "",
            {bar("Imprimir Factura", 'I', A::Nothing, {}),
             direct("Distribución de Dinero", "FRMREPORTE"),
             direct("Cuadre diario de caja", "frmcaja"),
             sub("otrosinfor", "Otros Informes", 0,
                 {direct("Saldos y Estado de Cuenta", "frmopcreporte"),
                  preview("Listado de Establecimientos Activos", "informes/establecimientos"),
                  preview("Listado de Establecimientos Inactivos",
                          "informes/establecimientosinactivos"),
                  direct("Listado de Establ. segun Tipo Actividad", "frmLISTIPACT"),
                  preview("Listado de las Tarifas de los Establecimientos",
                          "informes/tarifas establecimiento"),
                  direct("Informe de Cartera", "frmcartera"),
                  direct("Informe del Censo por Establecimientos", "frmcenso"),
                  direct("Informe de Rentas", "frmrentas"), direct("Paz y Salvo", "frmpazsalvo")}),
             direct("Liquidaciones Pagadas con Anticipos", "anticipopagaliq"),
             direct("Boletín de Deudores del Estado", "deudoresmorosos")}),
        pad("procesos", "Procesos", 'r', "Alt+P", "Procesos",
            {code("Reversar Movimiento", 'R', "KEL51"), code("Reorganizar", 'R', "KEL52"),
             code("Reindexar", 'R', "KEL53"), code("Consultar Tablas", 'C', "KEL54"),
             sub("otrosproce", "Otros Procesos", 0,
                 {direct("Procesos Especiales", "frmprocesos"),
                  code("Captura de Saldos", 0, "KEL55"),
                  code("Actualizar ctas presupuestales", 0, "KEL56")}),
             direct("Reacudo Bancos", "recaudo_banco")}),
        pad("salir", "Salir", 'S', "Alt+S", "", {bar("Salir", 0, A::Quit, {})}),
    };
}

// Searches depth first and compares names exactly, case included. For "otrosproce" it passes the
// earlier pads and their items, then goes down into procesos. Items without children end the
// recursion, and nullptr means no submenu has that name.
const MenuItem* findIn(const std::vector<MenuItem>& items, std::string_view name) {
    for (const auto& m : items) {
        if (m.action == MenuAction::Submenu && m.name == name) return &m;
        if (const MenuItem* r = findIn(m.items, name)) return r;
    }
    return nullptr;
}

}  // namespace

const std::vector<MenuItem>& mainMenu() {
    // Built once and never changed afterwards, so the pointers returned by findSubmenu stay valid
    // while the program runs.
    static const std::vector<MenuItem> k = build();
    return k;
}

const MenuItem* findSubmenu(std::string_view name) {
    return findIn(mainMenu(), name);
}

std::string markedCaption(std::string_view caption, char access) {
    std::string out;
    size_t pos = std::string_view::npos;
    if (access) {
        // The exact case is tried before the other one. "Claves de Acceso" with 'A' becomes
        // "Claves de &Acceso", where ignoring case would have marked the a in Claves.
        pos = caption.find(access);
        if (pos == std::string_view::npos) {
            // The casts matter because isupper and its relatives are undefined for negative char
            // values.
            char other = std::isupper(static_cast<unsigned char>(access))
                             ? static_cast<char>(std::tolower(static_cast<unsigned char>(access)))
                             : static_cast<char>(std::toupper(static_cast<unsigned char>(access)));
            pos = caption.find(other);
        }
    }
    for (size_t i = 0; i < caption.size(); ++i) {
        // If the letter was not found, pos is still npos, which no index reaches, so the caption
        // gets no mark.
        if (i == pos) out += '&';
        // An & that belongs to the caption is doubled so that it is not taken for the mark: "A&B"
        // becomes "A&&B".
        if (caption[i] == '&') out += '&';
        out += caption[i];
    }
    return out;
}

// The KEL codes are the same ones the menu entries dispatch, so KEL21 stands for Establecimientos
// in both places and a renamed code has to change in both.
const std::vector<ToolbarButton>& toolbarButtons() {
    static const std::vector<ToolbarButton> k = {
        {"paratabla.bmp", "Parametrizar Tablas", "KEL11"},
        {"predios.bmp", "Establecimientos", "KEL21"},
        {"liquidar.bmp", "Liquidar", "KEL31"},
        {"wzprint.bmp", "", ""},
    };
    return k;
}

}  // namespace core
