#pragma once
// The hand-over of postings to the accounting program.
//
// Every posting reaches the accounting program through the staging tables of
// the data folder (ICTRACON accounting rows, ICTRAPRE budget rows, ICTRABAN
// bank rows, ICDIR third parties). A posting stages its rows, starts the
// program with "ICINTRACON <data folder> <mm>", waits for it, reads its exit
// status and, only when it succeeded, empties the staging tables. Staging,
// hand-over and emptying run under one lock over the data folder, so two
// workstations never stage into, or empty, each other's rows.
//
// Order for a posting: Staging::begin (the lock), the posting's own
// transaction over its rows and the staged rows, its commit, then handOver.
// The accounting program is a separate process that writes the month files
// in a transaction of its own, so it cannot run while this process still has
// one open in the data folder.
//
// What this promises:
//  - the program is started with an argument vector (never a shell); the data
//    folder is one argument whatever blanks its path holds;
//  - when the program cannot be started or ends with a failure, the staged
//    rows stay staged and the user is told with a stop message; when no
//    program stands in the program root nothing is started and the rows stay
//    staged for the next run;
//  - month texts are "01" to "12"; any other text is refused before it
//    becomes part of a file name or a command;
//  - the rows the program was started on are its own: a hand-over cut off
//    before the emptying (a kill, a power cut) is completed by the next
//    posting's Staging::begin, which empties them before it stages anything,
//    so that they are never posted twice.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ports/dialogs.h"
#include "core/ports/process_runner.h"
#include "core/session.h"
#include "expr/value.h"
#include "storage/status.h"
#include "storage/table.h"

namespace billing {

// ---------------------------------------------------------------------------
// The accounting program and its build

enum class AccountingBuild { Win, Dos };

struct AccountingProgram {
    AccountingBuild build = AccountingBuild::Dos;
    // FALMIR.EXE, else YQ.EXE, as found in the program root (any case);
    // empty in the DOS build: then nothing is ever started.
    std::optional<std::filesystem::path> executable;
    // "WIN" or "DOS", the value of g_versiondorum.
    std::string_view buildName() const { return build == AccountingBuild::Win ? "WIN" : "DOS"; }
};

AccountingProgram detectAccountingProgram(const std::filesystem::path& programRoot);

// ---------------------------------------------------------------------------
// Months and the online month test

// True for "01" to "12" only.
bool isMonthText(std::string_view mm);
// Two digits with a leading zero ("05"); requires: !d.isEmpty().
std::string monthText(const expr::Date& d);
// "TRACON" + mm + ".DBF" (WIN) or "QXTRACON." + mm (DOS); requires: isMonthText(mm).
std::string monthFileName(AccountingBuild build, std::string_view mm);
// The month file exists in the data folder (any case). False for a month text
// that is not "01".."12".
bool monthOnline(const std::filesystem::path& dataFolder, AccountingBuild build,
                 std::string_view mm);
// "Mes " + mm + " inexistente o no está en línea."
std::string monthNotOnlineMessage(std::string_view mm);
// The month test: true when on line; otherwise shows the stop message above.
bool checkMonthOnline(core::Dialogs& dialogs, const std::filesystem::path& dataFolder,
                      AccountingBuild build, std::string_view mm);

// ---------------------------------------------------------------------------
// Who hands over, and the rules each site follows

enum class HandOverSite { Billing, Corrections, Reversal, PaymentPosting, Reintegration };

// Whether the site makes the month test: billing and corrections only in the
// WIN build; the reversal in DOS always and in WIN only when the working year
// is the current calendar year; payment posting and re-integration always.
bool siteTestsMonth(HandOverSite site, AccountingBuild build, const core::Session& session);
// Whether the site starts the program: billing, corrections and reversal only
// when the working year (g_periodo) equals the year of the session's clock;
// payment posting and re-integration always.
bool siteRunsProgram(HandOverSite site, const core::Session& session);

// Where a hand-over happens: the folders and the build, detected anew.
struct HandOverContext {
    std::filesystem::path dataFolder;   // g_camino
    std::filesystem::path programRoot;  // dorumcamino
    AccountingProgram program;
    std::string origen;  // g_origen, the origin mark of the DOS build

    // From the session's folders and g_origen; the build is detected again.
    static HandOverContext fromSession(const core::Session& session);
};

// ---------------------------------------------------------------------------
// Rows that are staged

struct BudgetCodes {
    std::string cod_prd, cod_prc, cod_prdo, cod_prco, cod_prdoc, cod_prcoc;
    friend bool operator==(const BudgetCodes&, const BudgetCodes&) = default;
};

// One charge written by billing or corrections (an ICTRAKEL row of kind "FC").
struct StagedCharge {
    std::string codigo;      // receivable account
    std::string conta_cont;  // income account
    expr::Decimal monto;
    std::string comproba;  // the posting's voucher
    expr::Date emision;
    std::string numero;     // invoice
    std::string matricula;  // cta_dir
    std::string detalle;
    std::string nit;  // the establishment's num_ide_es
    expr::Date vence;
    BudgetCodes budget;
    std::string hora;  // time of the posting, hh:mm:ss
    std::string codcon;
};

// A movement in ICTRAKEL layout: a payment line the payment posting has
// prepared, or a stored receipt row the re-integration takes. Texts are kept
// without trailing blanks. It stands in an inline namespace of its own:
// movements.h has another billing::Movimiento, and one program links both,
// so the two must not share their symbols.
inline namespace contable {
struct Movimiento {
    std::string apu_dir;
    expr::Date emision;
    std::string tipo_comp;
    std::string codigo;
    std::string conta_cont;
    std::string comproba;
    std::string codcon;
    expr::Decimal monto;
    std::string numero;
    std::string cod_int;
    expr::Decimal interes;
    std::string tipo_ban;
    std::string codigo_ban;
    std::string numero_ban;
    expr::Decimal monto_ban;
    std::string detall_ban;
    expr::Decimal de;
    std::string cod_de;
    expr::Date vence;
    std::string tipo;
    std::string detalle;
    BudgetCodes interestBudget;  // in_prd, in_prc, in_prdo, in_prco, in_prdoc, in_prcoc
    std::string tipo_oper;
    BudgetCodes budget;
    std::string hora;

    friend bool operator==(const Movimiento&, const Movimiento&) = default;

    // From a row of a table in ICTRAKEL layout; columns the table lacks stay empty.
    static Movimiento fromRecord(const storage::Table& table, const storage::Record& rec);
};
}  // namespace contable

// The receipt rows a re-integration takes: rows of ICTRAKEL (in `dataFolder`)
// issued in `year` and month `mm` whose voucher kind is "IN".
storage::Result<std::vector<Movimiento>> receiptRowsOfMonth(const std::filesystem::path& dataFolder,
                                                            int year, std::string_view mm);

enum class PaymentKind { Payment, Prescription, Annulment };

// ---------------------------------------------------------------------------
// The directory of persons

// The establishment as the accounting program's directory of persons (QXDIR)
// keeps it.
struct Tercero {
    std::string matricula;
    std::string nombre_est;
    std::string nombres;
    std::string apellidos;
    std::string direccion;
    std::string telefono1;
    std::string fax;
    // direc4: billing the establishment's num_ide_es, corrections the owner's
    // numero_ide, as text; stored left-trimmed.
    std::string identificacion;
};

// Adds the establishment to QXDIR when no row's clave equals its matricula
// (trailing blanks ignored); an existing row is left as it is. Returns true
// when a row was added. NotFound when QXDIR is missing from the data folder.
storage::Result<bool> addThirdParty(const std::filesystem::path& dataFolder,
                                    const Tercero& tercero);

// ---------------------------------------------------------------------------
// Staging and hand-over

enum class HandOverOutcome {
    Posted,     // the program ran and succeeded; the staging tables were emptied
    NoProgram,  // no program in the program root: nothing started, rows kept
    Failed,     // the program could not start or failed: rows kept, user told
};

// The text of the stop message shown when a hand-over fails.
std::string handOverFailedMessage(std::string_view mm, std::string_view detail);

// One posting's hold on the staging tables, from its first staged row to the
// emptying. Holds the data-folder lock for its whole life.
class Staging {
public:
    // Takes the data-folder lock (Locked after lockRetryMs when another
    // workstation holds it, with a message for the user) and opens ICTRACON
    // shared (NotFound when missing).
    static storage::Result<std::unique_ptr<Staging>> begin(const HandOverContext& ctx,
                                                           int lockRetryMs = 0);
    // The same with a lock the caller already holds over the data folder.
    static storage::Result<std::unique_ptr<Staging>> begin(const HandOverContext& ctx,
                                                           storage::FolderLock heldLock);
    ~Staging();

    // Each staging call is all or nothing, inside the posting's transaction
    // when one is open (a failure then rolls the whole posting back).
    //
    // Billing and corrections: the pair of ICTRACON rows of one charge, the
    // receivable row first; hora2 runs over every row of this posting,
    // starting at 2.
    storage::Status stageCharge(const StagedCharge& charge);

    // Payment posting: the rows of every prepared payment line, the lines
    // taken in order of their account codigo. An interest account without
    // both budget codes in QXINTPRE is told once per line (stop message) and
    // its budget pair is left out.
    storage::Status stagePayment(const std::vector<Movimiento>& lines, PaymentKind kind,
                                 core::Dialogs& dialogs);

    // Re-integration: the rows of the receipt rows (equal rows taken once),
    // in order of codigo; no bank-ledger or budget rows.
    storage::Status stageReintegration(const std::vector<Movimiento>& receipts);

    // Rows this posting staged (all tables).
    int rowsStaged() const { return m_rowsStaged; }

    // Starts the program with "ICINTRACON", the data folder and mm, from the
    // program root, waits for it and reads its exit status. On success every
    // staging table is emptied (rows marked deleted). The hand-over is marked
    // in the data folder from just before the start to the emptying.
    // Requires isMonthText(mm) (otherwise Failed with the month message).
    HandOverOutcome handOver(core::ProcessRunner& runner, core::Dialogs& dialogs,
                             std::string_view mm);

    // Marks every row of ICTRACON, ICTRAPRE, ICTRABAN and ICDIR deleted.
    storage::Status empty();

    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;

    // A row number of each staging table, in the order ICTRACON, ICTRAPRE,
    // ICTRABAN, ICDIR.
    using Filas = std::array<uint32_t, 4>;

private:
    struct Impl;
    explicit Staging(std::unique_ptr<Impl> impl);
    // `f` on each staging table the data folder holds, with its place in Filas.
    storage::Status forEachTable(const std::function<storage::Status(size_t, storage::Table&)>& f);
    // Marks the hand-over under way (see the mark in the source).
    storage::Status mark();
    // Marks deleted, in one transaction, the rows of each table up to its number.
    storage::Status emptyUpTo(const Filas& filas);
    std::unique_ptr<Impl> m_impl;
    int m_rowsStaged = 0;
    bool m_markEmptied = false;  // a mark's rows emptied inside a transaction
};

// The reversal: starts the program with "ICREVER", the data folder, mm, the
// voucher kind followed at once by its number, and the voucher's date as
// dd/mm/yyyy, without waiting. Returns false (and starts nothing) without a
// program, with a bad month text, or when the start failed.
bool startReversal(core::ProcessRunner& runner, const HandOverContext& ctx, std::string_view mm,
                   std::string_view tipoComp, std::string_view comproba, const expr::Date& fecha);

// The same command, waited for, its exit status read: Posted when the
// program reversed the voucher, NoProgram when none stands in the program
// root (nothing started), Failed when it could not start or failed, after a
// stop message naming the voucher (handOverFailedMessage's form for the
// reversal).
HandOverOutcome reverseVoucher(core::ProcessRunner& runner, core::Dialogs& dialogs,
                               const HandOverContext& ctx, std::string_view mm,
                               std::string_view tipoComp, std::string_view comproba,
                               const expr::Date& fecha);
// "Falló la reversión en contabilidad del comprobante NCIC000001 del mes 05."
// with the detail and what stays done.
std::string reversalFailedMessage(std::string_view mm, std::string_view voucher,
                                  std::string_view detail);

// Provisioning help: runs the program's own set-up verb "SETUP <data folder>",
// which creates the program's files (charts, directory, interest table, month
// files) where they are missing, and waits. False without a program or when
// it fails.
bool setUpAccountingFiles(core::ProcessRunner& runner, const HandOverContext& ctx);

}  // namespace billing
