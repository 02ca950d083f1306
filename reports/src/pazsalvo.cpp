/*
 * Issues the certificate that an account is settled, and maintains its numbering. For a
 * certificate, the movements are added up by year, anioCertificado picks the year, the account's
 * ICMAE rows are copied with that year's totals into a work table, and the report is previewed
 * from it. A number is drawn only when printing is allowed, under a folder lock and in a
 * transaction, so the register and ICPARAME change together. The numbering screen seeds an empty
 * register and stores the fee, the print option and the consecutive in ICPARAME. Each screen
 * expects abrir to succeed before aceptar.
 */
#include "reports/pazsalvo.h"

#include <algorithm>
#include <map>
#include <set>

#include "core/engine_messages.h"
#include "core/report/engine.h"
#include "core/text.h"
#include "lectura.h"
#include "reports/nomreport.h"
#include "storage/folder.h"

namespace fs = std::filesystem;
using expr::Decimal;
using expr::Value;

namespace reports {

namespace ps = pazsalvo;

namespace {

// The layout name proposed when nomreport.mem holds none: "MODELO" padded to
// the 17 characters of the box.
std::string modeloPropuesto() {
    std::string s(ps::kModelo);
    s.resize(17, ' ');
    return s;
}

int campo(const storage::Table& t, std::string_view name) {
    return t.fieldIndex(name);
}

std::string textoDe(const Value& v) {
    return v.isText() ? core::text::trimmed(v.text()) : std::string();
}

// The visible rows of a register in ICCONSEP layout: recno, number, state.
struct Numero {
    // Kept so that sacarNumero can read and update the very row it chose.
    uint32_t recno = 0;
    // Zero when the text is not a certificate number; sacarNumero skips such rows.
    int valor = 0;
    std::string estado;
};

// Succeeds only when both fields exist, so callers may look up their indexes again and use them
// without a check. Rows with an unreadable number stay in the list with value 0, which means that
// an empty list really is a register without visible rows.
storage::Result<std::vector<Numero>> leerRegistro(storage::Table& t) {
    const int num = campo(t, "numerocon");
    const int est = campo(t, "estado");
    if (num < 0 || est < 0)
        return storage::Status::invalid(t.path().filename().string() +
                                        " no tiene los campos numerocon y estado");
    std::vector<Numero> out;
    storage::Cursor c = t.scan();
    while (c.valid()) {
        out.push_back({c.recno(), valorPazSalvo(textoDe(c.get(num))),
                       core::text::upperTrimmed(textoDe(c.get(est)))});
        (void)c.next();
    }
    STORAGE_TRY(c.status());
    return out;
}

// The print option stored in ICPARAME (1 when missing or not 2).
int opcionGuardada(const fs::path& folder) {
    // The status of the walk is dropped, so a table or field that cannot be read leaves printing
    // allowed.
    int opcion = ps::kPermitirImprimir;
    int i = -1;
    (void)detail::recorrer(folder, ps::kParame, {{"intepaz", &i}}, [&](const storage::Cursor& c) {
        // One row that forbids printing is enough; later rows cannot allow it again.
        if (opcion == ps::kPermitirImprimir && detail::entero(c, i) == ps::kNoPermitirImprimir)
            opcion = ps::kNoPermitirImprimir;
    });
    return opcion;
}

}  // namespace

// 42 becomes "PZ000042". A number above six digits is not cut, and valorPazSalvo would read it
// back as 0; sacarNumero therefore stops at 999999.
std::string numeroPazSalvo(int n) {
    std::string digits = std::to_string(n);
    if (digits.size() < 6) digits.insert(0, 6 - digits.size(), '0');
    return "PZ" + digits;
}

// The inverse of numeroPazSalvo, strict about the form: " pz000042 " gives 42, but "PZ42" gives 0
// because eight characters are required. Zero stands for "not a number".
int valorPazSalvo(std::string_view numero) {
    const std::string t = core::text::upperTrimmed(numero);
    if (t.size() != 8 || t.compare(0, 2, "PZ") != 0) return 0;
    int v = 0;
    for (size_t i = 2; i < 8; ++i) {
        if (t[i] < '0' || t[i] > '9') return 0;
        v = v * 10 + (t[i] - '0');
    }
    return v;
}

// Gives one total per year, oldest first. Positive amounts add to factura and the others to
// cancela with their sign kept: 100, -60 and -40 leave factura 100 and cancela -100. An account
// without movements gives an empty list, not an error.
storage::Result<std::vector<TotalAnio>> totalesDeCuenta(const fs::path& dataFolder,
                                                        std::string_view cuenta) {
    const std::string buscada = core::text::upperTrimmed(cuenta);
    // A concept charged at payment time is posted as a payment row alone,
    // with no charge before it: it is charged and paid in one posting, so it
    // neither owes nor pays anything of the year. Counted, every account
    // that paid such a fee would look in credit and never be certified.
    std::set<std::string> alPago;
    {
        int cod = -1, cnt = -1, gen = -1;
        const storage::Status st = detail::recorrer(
            dataFolder, "ICCONCEP", {{"codcon", &cod}, {"cntblzar", &cnt}, {"generar", &gen}},
            [&](const storage::Cursor& c) {
                if (core::text::upperTrimmed(detail::texto(c, cnt)) == "P" &&
                    core::text::upperTrimmed(detail::texto(c, gen)) == "P")
                    alPago.insert(core::text::upperTrimmed(detail::texto(c, cod)));
            });
        // Without ICCONCEP no concept is left out and the sum goes on; any other failure stops it,
        // because the totals would count postings they should not.
        if (!st && st.code() != storage::Code::NotFound) return st;
    }
    // The map keeps the years in ascending order, which anioCertificado relies on when it walks
    // the list from its end.
    std::map<int, TotalAnio> porAnio;
    int apu = -1, anio = -1, monto = -1, codcon = -1;
    STORAGE_TRY(detail::recorrer(
        dataFolder, "ICTRAKEL",
        {{"apu_dir", &apu}, {"prdopago", &anio}, {"monto", &monto}, {"codcon", &codcon}},
        [&](const storage::Cursor& c) {
            if (detail::texto(c, apu) != buscada) return;
            if (!alPago.empty() && alPago.count(core::text::upperTrimmed(detail::texto(c, codcon))))
                return;
            const int y = detail::entero(c, anio);
            // The first movement of a year creates its entry; later ones find the same entry and
            // add to it.
            TotalAnio& t = porAnio[y];
            t.apu_dir = buscada;
            t.prdopago = y;
            const Decimal m = detail::numero(c, monto);
            (m.sign() > 0 ? t.factura : t.cancela) += m;
        }));
    std::vector<TotalAnio> out;
    for (auto& [y, t] : porAnio) out.push_back(std::move(t));
    return out;
}

// Needs the years in ascending order, as totalesDeCuenta gives them. If 2023 owes, 2022 is settled
// and 2021 owes nothing, the result is 2022; if 2021 owes, there is none. An empty list gives none
// either.
std::optional<TotalAnio> anioCertificado(const std::vector<TotalAnio>& totales) {
    // Newest first: the first settled year is the certificate's. A debt in
    // any older year takes it away; a newer year's debt does not.
    auto settled = std::find_if(totales.rbegin(), totales.rend(), [](const TotalAnio& t) {
        // cancela is negative, so its absolute value is what must equal factura: 100 against -100
        // is settled.
        return (t.factura - t.cancela.abs()).isZero();
    });
    if (settled == totales.rend()) return std::nullopt;
    for (auto older = std::next(settled); older != totales.rend(); ++older)
        if (older->saldo().sign() > 0) return std::nullopt;
    return *settled;
}

// Reuses the lowest available number, and only without one takes the highest plus one. With 1
// issued, 2 available and 5 issued it gives 2; were 2 issued as well, it would give 6, since gaps
// are not filled. It neither locks nor opens a transaction: numerarPazSalvo does both around it,
// so that two stations cannot draw the same number.
storage::Result<std::string> sacarNumero(storage::Table& registro, bool agregar) {
    auto filas = leerRegistro(registro);
    if (!filas) return filas.status();
    const Numero* libre = nullptr;
    int mayor = 0;
    for (const Numero& n : *filas) {
        if (n.valor == 0) continue;  // not a certificate number
        mayor = std::max(mayor, n.valor);
        // libre points into the list read above, which must stay alive and unchanged until the
        // number is returned. Among equal numbers the first row wins.
        if (n.estado == ps::kDisponible && (!libre || n.valor < libre->valor)) libre = &n;
    }
    const int num = campo(registro, "numerocon");
    const int est = campo(registro, "estado");
    if (libre) {
        auto rec = registro.read(libre->recno);
        if (!rec) return rec.status();
        storage::Record r = rec.value();
        r[static_cast<size_t>(est)] = Value(std::string(ps::kEmitido));
        STORAGE_TRY(registro.update(libre->recno, r));
        return numeroPazSalvo(libre->valor);
    }
    // The text form has six digits, so 999999 is the last number that can be given out.
    if (mayor >= 999999) return storage::Status::invalid(std::string(ps::kNumeracionAgotada));
    const std::string nuevo = numeroPazSalvo(mayor + 1);
    // Without agregar the new number is only returned and the register stays as it was, so a
    // second call would give it again. A reused available number is marked as issued in either
    // case.
    if (agregar) {
        storage::Record r = registro.blank();
        r[static_cast<size_t>(num)] = Value(nuevo);
        r[static_cast<size_t>(est)] = Value(std::string(ps::kEmitido));
        auto added = registro.append(r);
        if (!added) return added.status();
    }
    return nuevo;
}

// Sets the given fields in the first visible row of ICPARAME and leaves its other fields alone; an
// empty table gets a new row. Nothing is written until every name has been found, so an unknown
// field changes nothing.
storage::Status guardarParame(const fs::path& dataFolder,
                              const std::vector<std::pair<std::string_view, Value>>& campos) {
    auto df = storage::DataFolder::open(dataFolder);
    if (!df) return df.status();
    auto t = (*df)->openTable(ps::kParame);
    if (!t) return t.status();
    storage::Table& table = *t.value();
    storage::Cursor c = table.scan();
    // Checked before valid() is believed: a scan that failed must not pass for an empty table, or
    // a second row would be appended.
    STORAGE_TRY(c.status());
    const bool hay = c.valid();
    const uint32_t recno = hay ? c.recno() : 0;
    storage::Record r = table.blank();
    if (hay) {
        auto rec = table.read(recno);
        if (!rec) return rec.status();
        r = rec.value();
    }
    for (const auto& [name, value] : campos) {
        const int i = campo(table, name);
        if (i < 0)
            return storage::Status::invalid("ICPARAME no tiene el campo " + std::string(name));
        r[static_cast<size_t>(i)] = value;
    }
    if (hay) return table.update(recno, r);
    auto added = table.append(r);
    return added ? storage::Status::ok() : added.status();
}

// ---- the certificate screen ---------------------------------------------------

PazSalvo::PazSalvo(core::Context& ctx) : m_ctx(ctx), m_folder(ctx.session.dataFolder()) {}

// Takes the hold on the work table's name, which m_hold keeps until cerrar. When it is refused
// nothing else is set up, and cerrar then has nothing to do.
bool PazSalvo::abrir() {
    m_hold = retener(m_folder, ps::kTabla, ps::kCaption);
    if (!m_hold) {
        m_ctx.dialogs.stop(m_hold.error);
        return false;
    }
    m_informe = leerNomreport(m_folder, modeloPropuesto());
    // Closing without accepting writes back the name that was read; aceptar replaces it with the
    // current one.
    m_guardar = m_informe;
    return true;
}

void PazSalvo::cerrar() {
    // A screen that never got the hold, or was already closed, must not overwrite the stored name.
    if (!m_hold) return;
    if (auto st = guardarNomreport(m_folder, m_guardar); !st)
        m_ctx.dialogs.stop(core::tableError(kNomreport, st));
    m_hold = {};
}

void PazSalvo::setCuenta(std::string_view c) {
    m_cuenta = core::text::upper(c);
}

bool PazSalvo::aceptar() {
    // The layout name is recorded before any check, so the choice survives even when the account
    // is refused below.
    m_informeRechazado = false;
    m_guardar = m_informe;
    m_ctx.session.set(kReporte, m_informe);
    if (core::text::trimmed(m_cuenta).empty()) {
        m_ctx.dialogs.stop(ps::kFaltaCuenta);
        return false;
    }
    auto totales = totalesDeCuenta(m_folder, m_cuenta);
    if (!totales) {
        m_ctx.dialogs.stop(core::tableError("ICTRAKEL", totales.status()));
        return false;
    }
    const std::optional<TotalAnio> anio = anioCertificado(*totales);
    if (!anio) {
        m_ctx.dialogs.info(ps::kNoEstaAPaz, ps::kTitulo);
        return false;
    }

    // The layout is found before anything is written or drawn for it.
    const auto found = core::report::findLayout(
        m_informe, core::report::layoutFolders(m_ctx.session.programRoot()));
    if (!found) {
        m_informeRechazado = true;
        m_ctx.dialogs.stop(found.error);
        return false;
    }
    // PAZYSALVO: the establishment's rows with the year's totals.
    {
        auto icmae = storage::findFile(m_folder, "ICMAE");
        if (!icmae) {
            m_ctx.dialogs.stop(core::tableError("ICMAE", storage::Status::notFound("ICMAE")));
            return false;
        }
        // The lambda gathers the failures of the copy into one status, so a single message serves
        // them all.
        auto st = [&]() -> storage::Status {
            auto src = storage::Table::open(*icmae, {storage::OpenMode::ReadOnly});
            if (!src) return src.status();
            storage::Table& mae = *src.value();
            const int mat = campo(mae, "matricula");
            if (mat < 0) return storage::Status::invalid("ICMAE no tiene el campo matricula");
            // The new table starts with ICMAE's own fields in the same order and adds four at the
            // end. Copying by index below depends on this: field i is the same in both, and n to n
            // + 3 are the year's totals.
            storage::Layout layout = mae.fields();
            layout.push_back({"APU_DIR", 'C', 5, 0});
            layout.push_back({"PRDOPAGO", 'N', 4, 0});
            layout.push_back({"FACTURA", 'N', 17, 2});
            layout.push_back({"CANCELA", 'N', 17, 2});
            if (auto old = storage::findFile(m_folder, ps::kTabla))
                STORAGE_TRY(storage::dropTable(*old));
            auto dst =
                storage::Table::create(m_folder / (std::string(ps::kTabla) + ".DBF"), layout);
            if (!dst) return dst.status();
            storage::Table& out = *dst.value();
            const size_t n = mae.fields().size();
            for (uint32_t recno = 1;; ++recno) {
                // Records are read by number, starting at 1, and this way deleted ones come too,
                // so they are skipped by hand. An account without rows in ICMAE leaves an empty
                // table, not an error.
                auto count = mae.count();
                if (!count) return count.status();
                if (recno > count.value()) break;
                auto rec = mae.read(recno);
                if (!rec) return rec.status();
                if (rec->deleted || textoDe((*rec)[static_cast<size_t>(mat)]) != anio->apu_dir)
                    continue;
                storage::Record r = out.blank();
                for (size_t i = 0; i < n; ++i) r[i] = (*rec)[i];
                r[n] = Value(anio->apu_dir);
                r[n + 1] = Value(anio->prdopago);
                r[n + 2] = Value(anio->factura);
                r[n + 3] = Value(anio->cancela);
                auto added = out.append(r);
                if (!added) return added.status();
            }
            return storage::Status::ok();
        }();
        if (!st) {
            m_ctx.dialogs.stop(core::tableError(ps::kTabla, st));
            return false;
        }
    }
    m_ctx.session.set(ps::kUltimoAno, Value(anio->prdopago));
    m_ctx.session.set(ps::kReciboCaja, m_recibo);
    m_ctx.session.set(ps::kFechaCaja, m_fechaRecibo);
    // Cleared first so that a preview without a number does not show the one of an earlier
    // certificate.
    m_ctx.session.set(ps::kElcomprobaespz, std::string());

    const bool imprimir = opcionGuardada(m_folder) == ps::kPermitirImprimir;
    // The number is drawn last, after the work table is complete, so a failure in the steps above
    // uses none up.
    if (imprimir && !sacarCertificado()) return false;
    core::report::RunOptions opts;
    opts.table = std::string(ps::kTabla);
    opts.printable = imprimir;
    return core::report::previewNamed(m_ctx, m_informe, opts);
}

// The certificate's number: drawn from ICCONSEP and kept in ICPARAME in
// the same transaction.
bool PazSalvo::sacarCertificado() {
    // ICPARAME keeps the plain value: "PZ000042" is stored as 42. If that write fails, the number
    // is not committed either.
    auto numero = numerarPazSalvo(m_ctx, ps::kRegistro, true, [&](const std::string& n) {
        return guardarParame(m_folder, {{"pazsalvo", Value(valorPazSalvo(n))}});
    });
    if (!numero) return false;
    m_ctx.session.set(ps::kElcomprobaespz, *numero);
    return true;
}

// Returns the number only once it is committed; on failure it shows the message itself, so callers
// just stop. The lock comes before the transaction and the reading of the register, because the
// highest number must not change between reading it and writing the next.
std::optional<std::string> numerarPazSalvo(
    core::Context& ctx, std::string_view registro, bool agregar,
    const std::function<storage::Status(const std::string&)>& junto) {
    const fs::path folder = ctx.session.dataFolder();
    auto df = storage::DataFolder::open(folder);
    if (!df) {
        ctx.dialogs.stop(core::spanishMessage(df.status()));
        return std::nullopt;
    }
    auto lock = (*df)->lock(3000);
    if (!lock) {
        ctx.dialogs.stop(ps::kCarpetaOcupada);
        return std::nullopt;
    }
    std::string numero;
    const storage::Status st = [&]() -> storage::Status {
        auto tx = (*df)->begin();
        if (!tx) return tx.status();
        auto reg = (*df)->openTable(registro);
        if (!reg) return reg.status();
        auto n = sacarNumero(*reg.value(), agregar);
        if (!n) return n.status();
        numero = n.value();
        // Runs inside the transaction: a failure here returns before commit and takes the drawn
        // number with it.
        if (junto) STORAGE_TRY(junto(numero));
        return tx->commit();
    }();
    if (!st) {
        // Exhaustion is recognised by its text, so sacarNumero must go on using this same
        // constant.
        ctx.dialogs.stop(st.message() == ps::kNumeracionAgotada
                             ? std::string(ps::kNumeracionAgotada)
                             : core::tableError(registro, st));
        return std::nullopt;
    }
    return numero;
}

// ---- the numbering screen -----------------------------------------------------

ConsecutivoPazSalvo::ConsecutivoPazSalvo(core::Context& ctx)
    : m_ctx(ctx), m_folder(ctx.session.dataFolder()) {}

// Loads the screen, and already writes: an empty register gets its first number as available, and
// the fee is copied to ICPARAME before the user accepts anything.
bool ConsecutivoPazSalvo::abrir() {
    const storage::Status st = [&]() -> storage::Status {
        auto df = storage::DataFolder::open(m_folder);
        if (!df) return df.status();
        auto reg = (*df)->openTable(ps::kRegistro);
        if (!reg) return reg.status();
        auto filas = leerRegistro(*reg.value());
        if (!filas) return filas.status();
        if (filas->empty()) {
            storage::Record r = (*reg)->blank();
            r[static_cast<size_t>(campo(**reg, "numerocon"))] =
                Value(std::string(ps::kPrimerNumero));
            r[static_cast<size_t>(campo(**reg, "estado"))] = Value(std::string(ps::kDisponible));
            auto added = (*reg)->append(r);
            if (!added) return added.status();
            m_actual = std::string(ps::kPrimerNumero);
            return storage::Status::ok();
        }
        // Only issued numbers count: with 7 issued and 8 available the box shows PZ000007. With
        // none issued it shows the first number.
        int mayor = 0;
        for (const auto& n : *filas)
            if (n.estado == ps::kEmitido) mayor = std::max(mayor, n.valor);
        m_actual = mayor > 0 ? numeroPazSalvo(mayor) : std::string(ps::kPrimerNumero);
        return storage::Status::ok();
    }();
    if (!st) {
        m_ctx.dialogs.stop(core::tableError(ps::kRegistro, st));
        return false;
    }

    // Stays empty when the fee table is missing or has no rows, and both cases end in the same
    // message. Only the first visible row counts.
    std::optional<Decimal> valor;
    int v = -1;
    const storage::Status leido = storage::findFile(m_folder, ps::kTarifa)
                                      ? detail::recorrer(m_folder, ps::kTarifa, {{"valor", &v}},
                                                         [&](const storage::Cursor& c) {
                                                             if (!valor)
                                                                 valor = detail::numero(c, v);
                                                         })
                                      : storage::Status::ok();
    if (!leido) {
        m_ctx.dialogs.stop(core::tableError(ps::kTarifa, leido));
        return false;
    }
    if (!valor) {
        m_ctx.dialogs.info(ps::kFaltaValor);
        return false;
    }
    m_valor = *valor;
    if (auto w = guardarParame(m_folder, {{"pazval", Value(m_valor)}}); !w) {
        m_ctx.dialogs.stop(core::tableError(ps::kParame, w));
        return false;
    }
    m_opcion = opcionGuardada(m_folder);
    return true;
}

void ConsecutivoPazSalvo::clicValor() {
    m_ctx.dialogs.info(ps::kEditarValor);
}

bool ConsecutivoPazSalvo::aceptar() {
    // Characters 3 to 8 of the box, trimmed, are the number.
    const std::string t = core::text::upperTrimmed(m_actual);
    // The length is tested first because substr throws when it starts beyond the end of the text.
    // "PZ 12" gives "12".
    const std::string digitos = t.size() > 2 ? core::text::trimmed(t.substr(2, 6)) : std::string();
    // The limit of eight characters leaves at most six digits, so stoi below cannot overflow.
    // Leading zeros are not required here: "PZ12" is accepted as 12.
    const bool valido =
        t.compare(0, 2, "PZ") == 0 && !digitos.empty() && t.size() <= 8 &&
        std::all_of(digitos.begin(), digitos.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
    if (!valido) {
        m_ctx.dialogs.stop(ps::kConsecutivoInvalido);
        return false;
    }
    if (auto w = guardarParame(
            m_folder, {{"intepaz", Value(m_opcion)}, {"pazsalvo", Value(std::stoi(digitos))}});
        !w) {
        m_ctx.dialogs.stop(core::tableError(ps::kParame, w));
        return false;
    }
    return true;
}

}  // namespace reports
