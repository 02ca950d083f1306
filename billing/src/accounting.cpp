// The accounting program seen from the system: its build, the month test,
// the site rules, the directory of persons and the reversal command.
#include "billing/accounting.h"

#include <algorithm>
#include <system_error>

#include "accounting_rows.h"
#include "core/settings.h"
#include "core/text.h"

namespace billing {

namespace fs = std::filesystem;
using detail::dataFolderArgument;

namespace detail {

// Strips every trailing slash, so "/srv/datos//" becomes "/srv/datos", but stops at one character
// so that the root "/" is not turned into an empty argument.
std::string dataFolderArgument(const fs::path& dataFolder) {
    std::string s = dataFolder.string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

}  // namespace detail

namespace {

// A regular file of the folder whose name equals `name` without regard to case.
std::optional<fs::path> findExact(const fs::path& folder, std::string_view name) {
    std::error_code ec;
    // The error_code overload makes a missing or unreadable folder come back as "not found"
    // instead of an exception.
    fs::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    const std::string wanted = core::text::upper(name);
    std::optional<fs::path> found;
    for (const fs::directory_entry& e : it) {
        // Folders and other non-regular entries with a matching name are passed over, and so is an
        // entry whose type cannot be read.
        if (!e.is_regular_file(ec)) continue;
        std::string n = e.path().filename().string();
        if (core::text::upper(n) != wanted) continue;
        // The exact spelling wins when the folder holds several.
        if (n == name) return e.path();
        // The first match that differs only in case is kept while the search goes on for the exact
        // spelling. Directory order is unspecified, so among several such matches with no exact
        // one, which is returned is not fixed.
        if (!found) found = e.path();
    }
    return found;
}

}  // namespace

// FALMIR.EXE is tried before YQ.EXE, and either one means the Win build. With neither present the
// result stays as constructed, so callers test `executable` before running anything.
AccountingProgram detectAccountingProgram(const fs::path& programRoot) {
    AccountingProgram p;
    for (std::string_view name : {"FALMIR.EXE", "YQ.EXE"}) {
        if (auto f = findExact(programRoot, name)) {
            p.build = AccountingBuild::Win;
            p.executable = *f;
            return p;
        }
    }
    return p;
}

// Accepts exactly two digits from 01 to 12: "03" passes, while "3", "00", "13" and " 3" do not.
// Code that does arithmetic on the digits or puts the month in a command checks it here first.
bool isMonthText(std::string_view mm) {
    if (mm.size() != 2 || !std::isdigit(static_cast<unsigned char>(mm[0])) ||
        !std::isdigit(static_cast<unsigned char>(mm[1])))
        return false;
    int m = (mm[0] - '0') * 10 + (mm[1] - '0');
    return m >= 1 && m <= 12;
}

// Pads to the two-digit form isMonthText requires: March gives "03", October "10".
std::string monthText(const expr::Date& d) {
    int m = d.month();
    std::string s = std::to_string(m);
    return m < 10 ? "0" + s : s;
}

// For month "03" the Win build gives TRACON03.DBF and any other build QXTRACON.03. The month is
// not checked here; monthOnline does that before calling.
std::string monthFileName(AccountingBuild build, std::string_view mm) {
    if (build == AccountingBuild::Win) return "TRACON" + std::string(mm) + ".DBF";
    return "QXTRACON." + std::string(mm);
}

// A month counts as online when its file exists under any mix of upper and lower case; the file is
// not opened. Malformed month text is simply not online.
bool monthOnline(const fs::path& dataFolder, AccountingBuild build, std::string_view mm) {
    if (!isMonthText(mm)) return false;
    return findExact(dataFolder, monthFileName(build, mm)).has_value();
}

std::string monthNotOnlineMessage(std::string_view mm) {
    return "Mes " + std::string(mm) + " inexistente o no está en línea.";
}

// Tells the user itself when the month is not online, so a caller has only to stop on false.
bool checkMonthOnline(core::Dialogs& dialogs, const fs::path& dataFolder, AccountingBuild build,
                      std::string_view mm) {
    if (monthOnline(dataFolder, build, mm)) return true;
    dialogs.stop(monthNotOnlineMessage(mm));
    return false;
}

namespace {

// The working year is compared as text after trimming, so "2024 " matches a date in 2024. An empty
// current date never matches, which keeps the sites that depend on this from running the program.
bool workingYearIsCurrent(const core::Session& session) {
    expr::Date today = session.today();
    if (today.isEmpty()) return false;
    return core::text::trimmed(session.workingYear()) == std::to_string(today.year());
}

}  // namespace

// For a reversal, the Win build tests the month only when the working year is the current one,
// while the Dos build tests it regardless of the year. Billing and corrections test it only under
// Win, whatever the year.
bool siteTestsMonth(HandOverSite site, AccountingBuild build, const core::Session& session) {
    switch (site) {
        case HandOverSite::Billing:
        case HandOverSite::Corrections:
            return build == AccountingBuild::Win;
        case HandOverSite::Reversal:
            return build == AccountingBuild::Dos || workingYearIsCurrent(session);
        case HandOverSite::PaymentPosting:
        case HandOverSite::Reintegration:
            return true;
    }
    // Reached only by a value outside the enumerators; it falls to the stricter answer, testing
    // the month.
    return true;
}

// Separate from siteTestsMonth: a Win billing in a past working year still tests the month but
// does not run the program.
bool siteRunsProgram(HandOverSite site, const core::Session& session) {
    switch (site) {
        case HandOverSite::Billing:
        case HandOverSite::Corrections:
        case HandOverSite::Reversal:
            return workingYearIsCurrent(session);
        case HandOverSite::PaymentPosting:
        case HandOverSite::Reintegration:
            return true;
    }
    return true;
}

HandOverContext HandOverContext::fromSession(const core::Session& session) {
    HandOverContext ctx;
    ctx.dataFolder = session.dataFolder();
    ctx.programRoot = session.programRoot();
    // Detection reads the program folder set just above and happens once per context, so a program
    // installed afterwards is seen only by a new context.
    ctx.program = detectAccountingProgram(ctx.programRoot);
    ctx.origen = core::settings::origen(session);
    return ctx;
}

// Columns are found by name, so their order in the table does not matter, and an absent one leaves
// an empty value rather than failing the read.
Movimiento Movimiento::fromRecord(const storage::Table& t, const storage::Record& r) {
    using detail::dateField;
    using detail::numberField;
    using detail::textField;
    Movimiento m;
    m.apu_dir = textField(t, r, "apu_dir");
    m.emision = dateField(t, r, "emision");
    m.tipo_comp = textField(t, r, "tipo_comp");
    m.codigo = textField(t, r, "codigo");
    m.conta_cont = textField(t, r, "conta_cont");
    m.comproba = textField(t, r, "comproba");
    m.codcon = textField(t, r, "codcon");
    m.monto = numberField(t, r, "monto");
    m.numero = textField(t, r, "numero");
    m.cod_int = textField(t, r, "cod_int");
    m.interes = numberField(t, r, "interes");
    m.tipo_ban = textField(t, r, "tipo_ban");
    m.codigo_ban = textField(t, r, "codigo_ban");
    m.numero_ban = textField(t, r, "numero_ban");
    m.monto_ban = numberField(t, r, "monto_ban");
    m.detall_ban = textField(t, r, "detall_ban");
    m.de = numberField(t, r, "de");
    m.cod_de = textField(t, r, "cod_de");
    m.vence = dateField(t, r, "vence");
    m.tipo = textField(t, r, "tipo");
    m.detalle = textField(t, r, "detalle");
    // These braces fill the members by position, so the order must follow the struct's
    // declaration. Staging writes this set into the cod_* columns of the interest row, in place of
    // the movement's own budget codes.
    m.interestBudget = {textField(t, r, "in_prd"),   textField(t, r, "in_prc"),
                        textField(t, r, "in_prdo"),  textField(t, r, "in_prco"),
                        textField(t, r, "in_prdoc"), textField(t, r, "in_prcoc")};
    m.tipo_oper = textField(t, r, "tipo_oper");
    m.budget = {textField(t, r, "cod_prd"),   textField(t, r, "cod_prc"),
                textField(t, r, "cod_prdo"),  textField(t, r, "cod_prco"),
                textField(t, r, "cod_prdoc"), textField(t, r, "cod_prcoc")};
    m.hora = textField(t, r, "hora");
    return m;
}

// Returns the IN rows whose emision falls in the given month and year, in scan order. Duplicates
// are kept here; stageReintegration drops them.
storage::Result<std::vector<Movimiento>> receiptRowsOfMonth(const fs::path& dataFolder, int year,
                                                            std::string_view mm) {
    if (!isMonthText(mm)) return storage::Status::invalid(monthNotOnlineMessage(mm));
    // Plain digit arithmetic is enough because isMonthText has passed: "07" gives 0 * 10 + 7 = 7.
    const int month = (mm[0] - '0') * 10 + (mm[1] - '0');
    auto path = storage::findFile(dataFolder, "ICTRAKEL");
    if (!path)
        return storage::Status::notFound("No existe la tabla ICTRAKEL en " + dataFolder.string());
    auto table = storage::Table::open(*path, {storage::OpenMode::Shared, 0});
    if (!table) return table.status();
    storage::Table& t = **table;
    const int emision = t.fieldIndex("emision");
    const int tipoComp = t.fieldIndex("tipo_comp");
    // A negative index means the column is missing. Without either of these two no row could be
    // selected, so this is an error rather than an empty list.
    if (emision < 0 || tipoComp < 0)
        return storage::Status::invalid("ICTRAKEL sin emision o tipo_comp");
    std::vector<Movimiento> rows;
    storage::Cursor c = t.scan();
    for (; c.valid(); (void)c.next()) {
        // The type is tested before the date is taken out, so blank or non-date values are
        // skipped.
        expr::Value e = c.get(emision);
        if (!e.isDate() || e.date().isEmpty() || e.date().year() != year ||
            e.date().month() != month)
            continue;
        expr::Value k = c.get(tipoComp);
        // Only padding on the right is ignored: "IN  " matches, but " IN" and "in" do not.
        if (!k.isText() || core::text::trimmedRight(k.text()) != "IN") continue;
        auto rec = t.read(c.recno());
        if (!rec) return rec.status();
        rows.push_back(Movimiento::fromRecord(t, *rec));
    }
    // The result of next() is dropped in the loop, so a scan that broke off shows up here. Without
    // this check a partial month would be returned as complete.
    STORAGE_TRY(c.status());
    return rows;
}

// Gives true when a row was added, false when the key is already in the directory, and an error
// status when neither could be established.
storage::Result<bool> addThirdParty(const fs::path& dataFolder, const Tercero& tercero) {
    auto path = storage::findFile(dataFolder, "QXDIR");
    if (!path)
        return storage::Status::notFound("No existe el directorio de terceros QXDIR en " +
                                         dataFolder.string());
    auto opened = storage::Table::open(*path, {storage::OpenMode::Shared, 0});
    if (!opened) return opened.status();
    storage::Table& t = **opened;
    const int clave = t.fieldIndex("clave");
    if (clave < 0) return storage::Status::invalid("QXDIR no tiene el campo clave");
    // Held while looking and appending, so two workstations adding the same
    // establishment at once leave one row.
    STORAGE_TRY(t.lockTable(2000));
    struct Unlock {
        storage::Table& t;
        // Nothing to do about a failed unlock here: the lock ends with the open.
        ~Unlock() { (void)t.unlockTable(); }
    } unlock{t};

    // Both sides are trimmed on the right, since stored text may carry padding. Case and leading
    // spaces still count, so keys differing in those are separate rows.
    const std::string key = core::text::trimmedRight(tercero.matricula);
    storage::Cursor c = t.scan();
    for (; c.valid(); (void)c.next()) {
        expr::Value v = c.get(clave);
        if (v.isText() && core::text::trimmedRight(v.text()) == key) return false;
    }
    // Must come before the append: a scan cut short by an error looks the same as a key not found
    // and would lead to a duplicate row.
    STORAGE_TRY(c.status());

    // RowBuilder silently skips fields the table lacks, which is why clave was required above
    // while the other columns are optional.
    detail::RowBuilder row(t);
    row.text("clave", tercero.matricula)
        .text("nombre", tercero.nombre_est)
        .text("observa", core::text::trimmedRight(tercero.nombres) + " " + tercero.apellidos)
        .text("direc1", tercero.direccion)
        .text("tlf1", tercero.telefono1)
        .text("tlf2", tercero.fax)
        .text("direc4", std::string(core::text::trimLeft(tercero.identificacion)))
        .text("regimen", "S")
        .text("agenrete", "N")
        .text("autorete", "N");
    auto appended = t.append(row.record());
    if (!appended) return appended.status();
    return true;
}

namespace {
// The program takes these by position. Voucher type and number are joined without a separator, so
// "IN" and "00000123" go as "IN00000123". Both ways of starting a reversal build their command
// here.
std::vector<std::string> reversalArguments(const HandOverContext& ctx, std::string_view mm,
                                           std::string_view tipoComp, std::string_view comproba,
                                           const expr::Date& fecha) {
    return {"ICREVER", dataFolderArgument(ctx.dataFolder), std::string(mm),
            std::string(tipoComp) + std::string(comproba), fecha.dmy()};
}
}  // namespace

// Reports only whether the program started: the exit code is not consulted and no dialog is shown.
// Use reverseVoucher when the outcome matters.
bool startReversal(core::ProcessRunner& runner, const HandOverContext& ctx, std::string_view mm,
                   std::string_view tipoComp, std::string_view comproba, const expr::Date& fecha) {
    if (!ctx.program.executable || !isMonthText(mm)) return false;
    core::ProcessResult r =
        runner.run(*ctx.program.executable, reversalArguments(ctx, mm, tipoComp, comproba, fecha),
                   ctx.programRoot, false);
    return r.started;
}

// The closing text says the movements are already reversed in this system, so it is true only if
// the caller has done that before asking accounting to follow.
std::string reversalFailedMessage(std::string_view mm, std::string_view voucher,
                                  std::string_view detail) {
    std::string text = "Falló la reversión en contabilidad del comprobante " +
                       std::string(voucher) + " del mes " + std::string(mm) + ".";
    if (!detail.empty()) text += "\n" + std::string(detail);
    text +=
        "\nLos movimientos del comprobante quedaron reversados en el sistema; reverse el "
        "comprobante en contabilidad.";
    return text;
}

HandOverOutcome reverseVoucher(core::ProcessRunner& runner, core::Dialogs& dialogs,
                               const HandOverContext& ctx, std::string_view mm,
                               std::string_view tipoComp, std::string_view comproba,
                               const expr::Date& fecha) {
    const std::string voucher = std::string(tipoComp) + std::string(comproba);
    // Tested before the month, so an installation without the program gets NoProgram and no
    // dialog, even with a bad month.
    if (!ctx.program.executable) return HandOverOutcome::NoProgram;
    if (!isMonthText(mm)) {
        dialogs.stop(reversalFailedMessage(mm, voucher, monthNotOnlineMessage(mm)));
        return HandOverOutcome::Failed;
    }
    core::ProcessResult r =
        runner.run(*ctx.program.executable, reversalArguments(ctx, mm, tipoComp, comproba, fecha),
                   ctx.programRoot, true);
    // Starting is not enough; a non-zero exit code also counts as a failure.
    if (r.started && r.exitCode == 0) return HandOverOutcome::Posted;
    // The runner's own error text is preferred. When it is blank the cause is built from the
    // result: a started program that ended with 3 gives "terminó con el código 3.", one that never
    // started gets the other sentence.
    std::string detail = core::text::trimmed(r.error);
    if (detail.empty())
        detail = r.started ? "El programa de contabilidad terminó con el código " +
                                 std::to_string(r.exitCode) + "."
                           : "No se pudo iniciar el programa de contabilidad.";
    dialogs.stop(reversalFailedMessage(mm, voucher, detail));
    return HandOverOutcome::Failed;
}

// False covers a missing program, a failed start and a non-zero exit alike, with no message, so
// the caller must tell the user.
bool setUpAccountingFiles(core::ProcessRunner& runner, const HandOverContext& ctx) {
    if (!ctx.program.executable) return false;
    core::ProcessResult r =
        runner.run(*ctx.program.executable, {"SETUP", dataFolderArgument(ctx.dataFolder)},
                   ctx.programRoot, true);
    return r.started && r.exitCode == 0;
}

// The optional detail goes on its own line. The ending says the movement was saved, so this text
// suits a hand-over attempted after saving, not a failure to save.
std::string handOverFailedMessage(std::string_view mm, std::string_view detail) {
    std::string text = "Falló la integración con contabilidad del mes " + std::string(mm) + ".";
    if (!detail.empty()) text += "\n" + std::string(detail);
    text += "\nLos movimientos quedan pendientes de integrar; el movimiento quedó grabado.";
    return text;
}

}  // namespace billing
