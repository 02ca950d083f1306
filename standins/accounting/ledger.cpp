/*
 * Keeps a small ledger in a data folder: charts of accounts plus three files per month for
 * accounting, budget and bank entries. setUp() creates whatever tables are absent. post() reads
 * the staging tables, checks that vouchers balance and appends the rows to the month, while
 * reverse() marks a voucher's rows as deleted; both write inside one transaction. Both also
 * validate the month and folder first, then run the first-time setup, and only then look for the
 * month files. Results travel as an Outcome with an exit code and a message for the user.
 */
#include "ledger.h"

#include <cctype>
#include <map>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "storage/transaction.h"

namespace standin {

namespace fs = std::filesystem;
using expr::Decimal;
using expr::Value;
using storage::FieldDef;
using storage::Layout;

namespace {

// Drops trailing blanks and NUL characters, the padding of fixed-width fields. Leading blanks
// stay, and a string of nothing but padding becomes empty.
std::string rtrim(std::string_view s) {
    size_t n = s.size();
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\0')) --n;
    return std::string(s.substr(0, n));
}

// The month files of every kind share one layout: the columns of the staging
// tables, so a row keeps all it was staged with.
const Layout& monthLayout() {
    // Built once, on first use, and then returned by reference. monthRow() matches columns by
    // name, so their order here matters only for the files created from it.
    static const Layout layout = {
        {"CODIGO", 'C', 40, 0},    {"MONTO", 'N', 18, 2},     {"TIPO_COMP", 'C', 2, 0},
        {"COMPROBA", 'C', 8, 0},   {"FECHA_COM", 'D', 8, 0},  {"TIPO", 'C', 2, 0},
        {"NUMERO", 'C', 20, 0},    {"CTA_DIR", 'C', 20, 0},   {"DETALLE", 'C', 100, 0},
        {"ORIGEN", 'C', 20, 0},    {"NIT", 'C', 20, 0},       {"TIPO_OPER", 'C', 2, 0},
        {"IMPR", 'C', 1, 0},       {"VENCE", 'D', 8, 0},      {"COD_PRD", 'C', 40, 0},
        {"COD_PRC", 'C', 40, 0},   {"COD_PRDO", 'C', 40, 0},  {"COD_PRCO", 'C', 40, 0},
        {"COD_PRDOC", 'C', 40, 0}, {"COD_PRCOC", 'C', 40, 0}, {"HORA", 'C', 8, 0},
        {"TIPO_CTA", 'C', 1, 0},   {"FORMA_PRE", 'C', 1, 0},  {"CTA_NATU", 'C', 1, 0},
        {"FEC_FAC", 'D', 8, 0},    {"CODCON", 'C', 5, 0},     {"HORA2", 'C', 8, 0},
        {"DIA", 'C', 2, 0},        {"MES", 'C', 2, 0},        {"ANO", 'C', 4, 0},
    };
    return layout;
}

struct OwnTable {
    const char* name;
    Layout layout;
    // Each row lists its values in the order of the layout's fields.
    std::vector<std::vector<Value>> rows;
};

// The program's own tables. The charts start with a small chart so that a new
// data folder can be parametrized at once; summary accounts end in ".", and
// aplica "B" marks the bank accounts.
std::vector<OwnTable> ownTables() {
    std::vector<OwnTable> t;
    t.push_back({"QXMAE",
                 {{"CODIGO", 'C', 20, 0},
                  {"NOMBRE", 'C', 60, 0},
                  {"PALABRAS", 'C', 60, 0},
                  {"APLICA", 'C', 1, 0},
                  {"NATURALEZA", 'C', 1, 0}},
                 {
                     {"1.", "ACTIVO", "ACTIVO", "", "D"},
                     {"11.", "DISPONIBLE", "DISPONIBLE", "", "D"},
                     {"1105", "CAJA GENERAL", "CAJA GENERAL", "", "D"},
                     {"1110", "BANCOS", "BANCOS Y CORPORACIONES", "B", "D"},
                     {"13.", "DEUDORES", "DEUDORES", "", "D"},
                     {"1305", "RENTAS POR COBRAR VIGENCIA ACTUAL",
                      "RENTAS POR COBRAR VIGENCIA ACTUAL", "", "D"},
                     {"1310", "RENTAS POR COBRAR VIGENCIAS ANTERIORES",
                      "RENTAS POR COBRAR VIGENCIAS ANTERIORES", "", "D"},
                     {"4.", "INGRESOS", "INGRESOS", "", "C"},
                     {"4105", "INGRESOS TRIBUTARIOS", "INGRESOS TRIBUTARIOS", "", "C"},
                     {"4110", "INTERESES DE MORA", "INTERESES DE MORA", "", "C"},
                     {"5.", "GASTOS", "GASTOS", "", "D"},
                     {"5305", "DESCUENTOS CONCEDIDOS", "DESCUENTOS CONCEDIDOS", "", "D"},
                 }});
    t.push_back(
        {"QXMAEPRE",
         {{"CODIGO", 'C', 40, 0},
          {"NOMBRE", 'C', 60, 0},
          {"PALABRAS", 'C', 60, 0},
          {"APLICA", 'C', 1, 0}},
         {
             {"1.", "INGRESOS", "INGRESOS", ""},
             {"11.", "INGRESOS CORRIENTES", "INGRESOS CORRIENTES", ""},
             {"1101", "RECONOCIMIENTO VIGENCIA ACTUAL", "RECONOCIMIENTO VIGENCIA ACTUAL", ""},
             {"1102", "RECAUDO VIGENCIA ACTUAL", "RECAUDO VIGENCIA ACTUAL", ""},
             {"1103", "RECONOCIMIENTO INTERESES", "RECONOCIMIENTO INTERESES", ""},
             {"1104", "RECAUDO INTERESES", "RECAUDO INTERESES", ""},
         }});
    // Created with its columns but no rows.
    t.push_back({"QXBANCO",
                 {{"CODIGO", 'C', 5, 0},
                  {"NOMBRE", 'C', 60, 0},
                  {"CUENTA", 'C', 20, 0},
                  {"NRO_BANCO", 'C', 20, 0}},
                 {}});
    t.push_back({"QXDIR",
                 {{"CLAVE", 'C', 20, 0},
                  {"NOMBRE", 'C', 60, 0},
                  {"OBSERVA", 'C', 60, 0},
                  {"DIREC1", 'C', 100, 0},
                  {"TLF1", 'C', 10, 0},
                  {"TLF2", 'C', 10, 0},
                  {"DIREC4", 'C', 20, 0},
                  {"REGIMEN", 'C', 1, 0},
                  {"AGENRETE", 'C', 1, 0},
                  {"AUTORETE", 'C', 1, 0}},
                 {}});
    // Its single row refers to account 4110 and budget items 1103 and 1104, which are seeded in
    // the two charts above; change these codes together.
    t.push_back({"QXINTPRE",
                 {{"CONTA_PART", 'C', 20, 0}, {"CONTA_CO2", 'C', 40, 0}, {"CONTA_CO3", 'C', 40, 0}},
                 {{"4110", "1103", "1104"}}});
    return t;
}

// kKinds and kStaging run in parallel: index k of one feeds index k of the other. The position
// also carries rules in post(): index 0 must exist, and 0 and 1 must balance.
constexpr std::string_view kKinds[] = {"TRACON", "TRAPRE", "TRABAN"};
constexpr std::string_view kStaging[] = {"ICTRACON", "ICTRAPRE", "ICTRABAN"};

Outcome fail(Exit e, std::string message) {
    return {e, std::move(message)};
}

// Pads to two digits, so 3 gives "03" and 12 gives "12", the form that isMonth() accepts.
std::string monthName(int m) {
    std::string s = std::to_string(m);
    return m < 10 ? "0" + s : s;
}

// Creates the table and appends the rows in order, stopping at the first failure with the path in
// the message. An empty list of rows yields an empty table.
Outcome createTable(const fs::path& path, const Layout& layout,
                    const std::vector<std::vector<Value>>& rows) {
    auto t = storage::Table::create(path, layout);
    if (!t)
        return fail(Exit::WriteFailed,
                    "No se pudo crear " + path.string() + ": " + t.status().message());
    for (const auto& values : rows) {
        auto r = (*t)->append(storage::Record(values));
        if (!r)
            return fail(Exit::WriteFailed,
                        "No se pudo escribir " + path.string() + ": " + r.status().message());
    }
    return Outcome::ok();
}

// Decides by the accounting file alone, trying the Win name first, so Win wins if a month exists
// under both. No value means the month is in neither form.
std::optional<Naming> namingOf(const fs::path& folder, std::string_view mm) {
    if (storage::findFile(folder, monthFile(Naming::Win, "TRACON", mm))) return Naming::Win;
    if (storage::findFile(folder, monthFile(Naming::Dos, "TRACON", mm))) return Naming::Dos;
    return std::nullopt;
}

std::string notOnline(std::string_view mm) {
    return "Mes " + std::string(mm) + " inexistente o no está en línea.";
}

// The visible rows of one staging table, read before anything is written.
struct Staged {
    std::string name;
    // Stays null when an optional staging table does not exist. Otherwise it is kept open with the
    // rows, because its field indexes are needed to read them.
    std::unique_ptr<storage::Table> table;
    std::vector<storage::Record> rows;
};

// Loads one staging table completely into memory. An absent optional table is a success with a
// null table and no rows, which the later steps of post() treat as nothing to do.
Outcome readStaged(const fs::path& folder, std::string_view name, bool required, Staged& out) {
    out.name = std::string(name);
    auto path = storage::findFile(folder, name);
    if (!path) {
        if (required)
            return fail(Exit::Folder, "No existe la tabla de integración " + out.name + ".");
        return Outcome::ok();
    }
    auto t = storage::Table::open(*path, {storage::OpenMode::ReadOnly, 0});
    if (!t) return fail(Exit::Folder, "No se pudo abrir " + out.name + ": " + t.status().message());
    out.table = std::move(t).value();
    // These two columns are required up front: checkBalanced() indexes rows with the position of
    // monto without testing it again. The other columns may be absent.
    if (out.table->fieldIndex("monto") < 0 || out.table->fieldIndex("codigo") < 0)
        return fail(Exit::Folder, out.name + " no tiene los campos codigo y monto.");
    storage::Cursor c = out.table->scan();
    for (; c.valid(); (void)c.next()) {
        auto rec = out.table->read(c.recno());
        if (!rec)
            return fail(Exit::Folder,
                        "No se pudo leer " + out.name + ": " + rec.status().message());
        out.rows.push_back(std::move(rec).value());
    }
    // The loop ends both at the last row and on a read failure, so the status is tested
    // afterwards; otherwise a partly read table would pass as complete.
    if (!c.status())
        return fail(Exit::Folder, "No se pudo leer " + out.name + ": " + c.status().message());
    return Outcome::ok();
}

// A missing column and a value that is not text both give an empty string, so callers can compare
// without testing first.
std::string textOf(const storage::Table& t, const storage::Record& r, std::string_view field) {
    int i = t.fieldIndex(field);
    if (i < 0) return {};
    const Value& v = r[static_cast<size_t>(i)];
    return v.isText() ? rtrim(v.text()) : std::string();
}

// Debits (positive) and credits (negative) of each voucher must cancel out.
Outcome checkBalanced(const Staged& s) {
    // An absent optional table has no vouchers and counts as balanced.
    if (!s.table) return Outcome::ok();
    const int monto = s.table->fieldIndex("monto");
    std::map<std::string, Decimal> sums;
    for (const storage::Record& r : s.rows) {
        const Value& v = r[static_cast<size_t>(monto)];
        // The key joins voucher type and number with a space: "CI" and "15" give "CI 15". Both
        // parts are trimmed, so padding cannot split one voucher into two.
        const std::string key =
            textOf(*s.table, r, "tipo_comp") + " " + textOf(*s.table, r, "comproba");
        // The first row of a voucher starts from the zero that sums[key] creates, and an amount
        // that is not a number adds zero. For example, 1000.00, -600.00 and -400.00 end at zero
        // and pass; without the last row the difference reported would be 400.00. An addition that
        // fails rejects the voucher.
        auto sum = Decimal::add(sums[key], v.isNumber() ? v.number() : Decimal());
        if (!sum)
            return fail(Exit::Rejected,
                        "Importe fuera de rango en el comprobante " + key + " de " + s.name + ".");
        sums[key] = *sum;
    }
    // The map is ordered by key, so the first unbalanced voucher in that order is the one
    // reported.
    for (const auto& [voucher, sum] : sums)
        if (!sum.isZero())
            return fail(Exit::Rejected, "El comprobante " + voucher + " de " + s.name +
                                            " no cuadra: débitos y créditos difieren en " +
                                            sum.toString(2) + ".");
    return Outcome::ok();
}

// The month row of a staged row: every column of the month file takes the
// staged column of the same name and type.
storage::Record monthRow(const storage::Table& month, const storage::Table& staging,
                         const storage::Record& r) {
    // Starts from a blank record, so a column that staging lacks, or holds with another type,
    // stays blank instead of failing the row.
    storage::Record out = month.blank();
    const Layout& fields = month.fields();
    for (size_t i = 0; i < fields.size(); ++i) {
        int j = staging.fieldIndex(fields[i].name);
        if (j < 0) continue;
        const Value& v = r[static_cast<size_t>(j)];
        const char type = fields[i].type;
        // N and F columns both accept any numeric value; the remaining types must match one to
        // one.
        if ((type == 'C' && v.isText()) || ((type == 'N' || type == 'F') && v.isNumber()) ||
            (type == 'D' && v.isDate()) || (type == 'L' && v.isLogical()))
            out[i] = v;
    }
    return out;
}

Outcome openMonth(const fs::path& folder, Naming naming, std::string_view kind, std::string_view mm,
                  bool create, std::unique_ptr<storage::Table>& out) {
    const std::string name = monthFile(naming, kind, mm);
    auto path = storage::findFile(folder, name);
    if (!path) {
        // Success with out left null means the file does not exist. reverse() relies on this to
        // skip kinds the month does not have, while post() asks for creation.
        if (!create) return Outcome::ok();
        // The new file follows the naming already found for the month, so one month does not mix
        // the two forms.
        auto t = storage::Table::create(folder / name, monthLayout());
        if (!t)
            return fail(Exit::WriteFailed,
                        "No se pudo crear " + name + ": " + t.status().message());
        out = std::move(t).value();
        return Outcome::ok();
    }
    auto t = storage::Table::open(*path, {storage::OpenMode::Shared, 0});
    if (!t) return fail(Exit::Folder, "No se pudo abrir " + name + ": " + t.status().message());
    out = std::move(t).value();
    return Outcome::ok();
}

Outcome checkFolder(const fs::path& folder) {
    // The error_code overload reports trouble as false instead of throwing, so an unreadable path
    // ends as an ordinary Outcome.
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return fail(Exit::Folder, "No existe la carpeta de datos " + folder.string() + ".");
    return Outcome::ok();
}

// A first run in a data folder creates the program's files.
Outcome firstRun(const fs::path& folder) {
    // The presence of QXMAE is what marks a folder as already set up; a new one gets the Win file
    // names.
    if (storage::findFile(folder, "QXMAE")) return Outcome::ok();
    return setUp(folder, Naming::Win);
}

}  // namespace

// For TRACON and "03", Win gives TRACON03.DBF and the other naming gives QXTRACON.03, with the
// month as the extension.
std::string monthFile(Naming naming, std::string_view kind, std::string_view mm) {
    if (naming == Naming::Win) return std::string(kind) + std::string(mm) + ".DBF";
    return "QX" + std::string(kind) + "." + std::string(mm);
}

// Requires exactly two digits from 01 to 12, so "3", "00" and "13" are refused. The cast matters
// because isdigit() is undefined for negative char values.
bool isMonth(std::string_view mm) {
    if (mm.size() != 2 || !std::isdigit(static_cast<unsigned char>(mm[0])) ||
        !std::isdigit(static_cast<unsigned char>(mm[1])))
        return false;
    int m = (mm[0] - '0') * 10 + (mm[1] - '0');
    return m >= 1 && m <= 12;
}

// Reads day/month/year in exactly ten characters: "05/03/2024" gives day 5, month 3, year 2024,
// while "5/3/2024" is refused for its length. out is assigned only on success, so a caller keeps
// its earlier date after a failure.
bool parseDate(std::string_view text, expr::Date& out) {
    if (text.size() != 10 || text[2] != '/' || text[5] != '/') return false;
    // Checks each character before using it, so signs and blanks fail too. At most four digits are
    // read, which cannot overflow an int.
    auto num = [&](size_t from, size_t len, int& v) {
        v = 0;
        for (size_t i = from; i < from + len; ++i) {
            if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
            v = v * 10 + (text[i] - '0');
        }
        return true;
    };
    int d, m, y;
    if (!num(0, 2, d) || !num(3, 2, m) || !num(6, 4, y)) return false;
    auto date = expr::Date::fromYmd(y, m, d);
    if (!date) return false;
    out = *date;
    return true;
}

// Adds only what is absent and never overwrites an existing table, so it can be run again after
// stopping halfway. The month loops cover 36 files, three kinds for each of twelve months.
Outcome setUp(const fs::path& folder, Naming naming) {
    if (Outcome o = checkFolder(folder); o.exit != Exit::Ok) return o;
    for (const OwnTable& t : ownTables()) {
        if (storage::findFile(folder, t.name)) continue;
        if (Outcome o = createTable(folder / (std::string(t.name) + ".DBF"), t.layout, t.rows);
            o.exit != Exit::Ok)
            return o;
    }
    for (int m = 1; m <= 12; ++m)
        for (std::string_view kind : kKinds) {
            const std::string name = monthFile(naming, kind, monthName(m));
            if (storage::findFile(folder, name)) continue;
            if (Outcome o = createTable(folder / name, monthLayout(), {}); o.exit != Exit::Ok)
                return o;
        }
    return Outcome::ok();
}

Outcome post(const fs::path& folder, std::string_view mm) {
    if (!isMonth(mm)) return fail(Exit::Usage, notOnline(mm));
    if (Outcome o = checkFolder(folder); o.exit != Exit::Ok) return o;
    // Must come before namingOf(): in a new folder it creates the very month files that namingOf()
    // looks for.
    if (Outcome o = firstRun(folder); o.exit != Exit::Ok) return o;
    std::optional<Naming> naming = namingOf(folder, mm);
    if (!naming) return fail(Exit::Folder, notOnline(mm));

    Staged staged[3];
    // All three staging tables are read before any check or append, so a missing or unreadable one
    // is found while the month's rows are still untouched. Only the first is required.
    for (int k = 0; k < 3; ++k)
        if (Outcome o = readStaged(folder, kStaging[k], k == 0, staged[k]); o.exit != Exit::Ok)
            return o;
    // The bank ledger holds one leg per row; the accounting and budget rows
    // must balance per voucher.
    for (int k = 0; k < 2; ++k)
        if (Outcome o = checkBalanced(staged[k]); o.exit != Exit::Ok) return o;

    std::unique_ptr<storage::Table> month[3];
    for (int k = 0; k < 3; ++k) {
        // A kind without rows is skipped here and again when writing, so its month pointer stays
        // null and no file is created for it.
        if (staged[k].rows.empty()) continue;
        if (Outcome o = openMonth(folder, *naming, kKinds[k], mm, true, month[k]);
            o.exit != Exit::Ok)
            return o;
    }

    // One transaction over the three month files: a failed write or a kill
    // leaves the month as it was, so the system can hand the rows over again.
    auto tx = storage::Transaction::begin(folder, 5000);
    if (!tx)
        return fail(Exit::Folder, "La carpeta de datos está ocupada: " + tx.status().message());
    for (int k = 0; k < 3; ++k) {
        if (staged[k].rows.empty()) continue;
        storage::Table& m = *month[k];
        for (const storage::Record& r : staged[k].rows) {
            // The record is rebuilt for the month's own columns, since the staging table may have
            // them in another order or lack some.
            auto recno = m.append(monthRow(m, *staged[k].table, r));
            if (!recno)
                return fail(Exit::WriteFailed, "No se pudo escribir el mes " + std::string(mm) +
                                                   ": " + recno.status().message());
        }
    }
    // The rows count as posted only once the commit succeeds; the returns above leave without
    // reaching it.
    if (storage::Status st = tx->commit(); !st)
        return fail(Exit::WriteFailed,
                    "No se pudo escribir el mes " + std::string(mm) + ": " + st.message());
    return Outcome::ok();
}

Outcome reverse(const fs::path& folder, std::string_view mm, std::string_view tipoComp,
                std::string_view comproba, const expr::Date& fecha) {
    if (!isMonth(mm)) return fail(Exit::Usage, notOnline(mm));
    if (Outcome o = checkFolder(folder); o.exit != Exit::Ok) return o;
    if (Outcome o = firstRun(folder); o.exit != Exit::Ok) return o;
    std::optional<Naming> naming = namingOf(folder, mm);
    if (!naming) return fail(Exit::Folder, notOnline(mm));

    // Trimmed like the stored fields in textOf(), so a number passed with padding still matches.
    const std::string kind = rtrim(tipoComp), number = rtrim(comproba);
    std::unique_ptr<storage::Table> tables[3];
    // Missing month files are not created here; they leave a null pointer that the loop below
    // skips.
    for (int k = 0; k < 3; ++k)
        if (Outcome o = openMonth(folder, *naming, kKinds[k], mm, false, tables[k]);
            o.exit != Exit::Ok)
            return o;
    auto tx = storage::Transaction::begin(folder, 5000);
    if (!tx)
        return fail(Exit::Folder, "La carpeta de datos está ocupada: " + tx.status().message());
    // Counts over all three files, because a voucher may have rows in just one or two of them.
    int removed = 0;
    for (std::unique_ptr<storage::Table>& t : tables) {
        if (!t) continue;
        const int fechaCom = t->fieldIndex("fecha_com");
        // Record numbers are gathered during the scan and marked afterwards, so the cursor does
        // not walk a table that is changing under it.
        std::vector<uint32_t> rows;
        storage::Cursor c = t->scan();
        for (; c.valid(); (void)c.next()) {
            auto rec = t->read(c.recno());
            if (!rec) return fail(Exit::Folder, "No se pudo leer el mes " + std::string(mm) + ".");
            // Type and number must both match, and the date is tested next, so another voucher
            // with the same number on a different day is kept.
            if (textOf(*t, *rec, "tipo_comp") != kind || textOf(*t, *rec, "comproba") != number)
                continue;
            const Value& f = (*rec)[static_cast<size_t>(fechaCom)];
            if (fechaCom < 0 || !f.isDate() || f.date() != fecha) continue;
            rows.push_back(c.recno());
        }
        // As in readStaged(), this separates the end of the table from a failed read. Without it,
        // a voucher could be reversed only in part.
        if (!c.status())
            return fail(Exit::Folder, "No se pudo leer el mes " + std::string(mm) + ".");
        // Rows are marked as deleted rather than taken out of the file, so the record numbers
        // gathered above stay valid throughout the loop.
        for (uint32_t recno : rows)
            if (storage::Status st = t->setDeleted(recno, true); !st)
                return fail(Exit::WriteFailed, "No se pudo reversar en el mes " + std::string(mm) +
                                                   ": " + st.message());
        removed += static_cast<int>(rows.size());
    }
    if (storage::Status st = tx->commit(); !st)
        return fail(Exit::WriteFailed,
                    "No se pudo reversar en el mes " + std::string(mm) + ": " + st.message());
    // Judged after all files have been searched. The commit before it then had no rows to mark, so
    // NotFound means that the month is unchanged.
    if (removed == 0)
        return fail(Exit::NotFound, "El comprobante " + kind + number + " del " + fecha.dmy() +
                                        " no está en el mes " + std::string(mm) + ".");
    return Outcome::ok();
}

}  // namespace standin
