/*
 * Checks the registration code typed in a box, under rules that depend on which screen hosts it.
 * setText shapes the text, opensLookup decides whether a key opens the search, and leave() runs
 * the check for the host's kind and returns whether the box may be left. The billing and
 * corrections check does the most: it finds the establishment, publishes it in the session,
 * empties and refills ICCONLIQ through the host, and shows the totals. The other two checks only
 * look for the code in ICMAE.
 */
#include "core/lookups/kelf4.h"

#include <optional>

#include "core/engine_messages.h"
#include "core/lookups/table_access.h"
#include "core/lookups/targets.h"
#include "core/lookups/text_match.h"
#include "core/messages.h"
#include "core/settings.h"

namespace core::lookups {

Kelf4::Kelf4(Session& session, Dialogs& dialogs, Kelf4Host& h, std::filesystem::path dataFolder)
    : m_session(session),
      m_dialogs(dialogs),
      m_host(h),
      m_folder(std::move(dataFolder)),
      m_check(h.check()) {
    // Blanks the variable only if it exists; it is not created here.
    if (m_session.has(var::kLamatricula)) m_session.set(var::kLamatricula, std::string());
}

bool Kelf4::upperCase() const {
    return m_check == Kelf4Check::Billing || m_check == Kelf4Check::Corrections;
}

// Zero means no limit, and setText then does not cut the text.
int Kelf4::maxLength() const {
    return upperCase() ? 5 : 0;
}

void Kelf4::setText(std::string_view text) {
    std::string t = upperCase() ? text::upper(text) : std::string(text);
    // For billing and corrections, "ab12345" ends up as "AB123".
    if (maxLength() > 0) t = std::string(text::leftChars(t, static_cast<size_t>(maxLength())));
    m_text = std::move(t);
}

// With an empty box any key opens the search; otherwise only F4 does.
bool Kelf4::opensLookup(Key key) const {
    return key == Key::F4 || text::trimmed(m_text).empty();
}

// Escape and F4 skip the billing and corrections checks so the user can get out of a box with a
// bad code. General billing has no such way out, but accepts an empty box. The search dialog is
// left unchecked when empty or after F4.
bool Kelf4::leave() {
    switch (m_check) {
        case Kelf4Check::Billing:
            return m_escapo || m_f4 ? true : checkBilling(false);
        case Kelf4Check::Corrections:
            return m_escapo || m_f4 ? true : checkBilling(true);
        case Kelf4Check::GeneralBilling:
            return checkGeneralBilling();
        case Kelf4Check::SearchDialog:
            return text::trimmed(m_text).empty() || m_f4 ? true : checkSearchDialog();
        case Kelf4Check::None:
            break;
    }
    return true;
}

bool Kelf4::checkBilling(bool corrections) {
    const std::string code = text::trimmed(m_text);
    // An empty code holds the user in the box here, whereas checkGeneralBilling lets it pass.
    if (code.empty()) return false;

    if (!corrections) {
        // A warning only: the year to liquidate lies more than one year after
        // the last year with movements.
        auto kel = openShared(m_folder, "ICTRAKEL");
        if (kel) {
            int fApu = kel.value()->fieldIndex("apu_dir");
            int fAno = kel.value()->fieldIndex("prdopago");
            std::optional<int64_t> last;
            if (fApu >= 0 && fAno >= 0) {
                for (auto c = kel.value()->scan(); c.valid(); (void)c.next()) {
                    if (text::trimmed(textOf(c.get(fApu))) != code) continue;
                    expr::Value y = c.get(fAno);
                    int64_t year = y.isNumber() ? y.number().toInt64() : 0;
                    if (!last || year > *last) last = year;
                }
            }
            // With 2021 as the last year, liquidating 2022 gives no message and 2023 does. The
            // check goes on afterwards in both cases.
            if (last && m_host.yearToLiquidate() > *last + 1)
                m_dialogs.stop(std::string(kMsgAdvertencia) + "\n" +
                               std::string(kMsgUltimaLiquidacion) + std::to_string(*last));
        }
    }

    auto mae = openShared(m_folder, "ICMAE");
    if (!mae) {
        m_dialogs.stop(std::string(msg::kErrorTabla) + "ICMAE: " + spanishMessage(mae.status()));
        return false;
    }
    storage::Table& t = *mae.value();
    int fMat = t.fieldIndex("matricula");
    int fActivo = t.fieldIndex("activo");
    std::optional<storage::Record> found;
    uint32_t foundRec = 0;
    if (fMat >= 0) {
        // The first row with the code settles the search, even when reading it fails; found then
        // stays empty and the code is refused below.
        for (auto c = t.scan(); c.valid(); (void)c.next()) {
            if (text::trimmed(textOf(c.get(fMat))) != code) continue;
            auto r = t.read(c.recno());
            if (r) {
                found = std::move(r.value());
                foundRec = c.recno();
            }
            break;
        }
    }
    bool activo = found && fActivo >= 0 && (*found)[static_cast<size_t>(fActivo)].isLogical() &&
                  (*found)[static_cast<size_t>(fActivo)].logical();
    // An unknown code and an inactive establishment get the same message. A missing or non-logical
    // "activo" field counts as inactive.
    if (!found || !activo) {
        m_dialogs.stop(kMsgMatriculaNoActiva);
        return false;
    }

    EstablecimientoReader reader(t);
    Establecimiento e = reader.fromRecord(*found, foundRec);
    // Nothing is published before the establishment is known to be active. Each field then becomes
    // a session variable with an X in front, so "matricula" is stored as XMATRICULA.
    m_session.set(var::kLamatricula, e.matricula);
    const auto& fields = t.fields();
    for (size_t i = 0; i < fields.size() && i < found->size(); ++i)
        m_session.set("X" + text::upper(fields[i].name), (*found)[i]);

    m_host.fillPage1(e);
    int cuotas = 0;
    if (int fc = t.fieldIndex("cuotas"); fc >= 0 && (*found)[static_cast<size_t>(fc)].isNumber())
        cuotas = static_cast<int>((*found)[static_cast<size_t>(fc)].number().toInt64());
    // A missing, non-numeric or zero value is shown as one instalment.
    m_host.setCuotas(cuotas == 0 ? 1 : cuotas);

    // The activity rows of the liquidation in progress: emptied for every
    // establishment, then refilled by the screen.
    auto liq = openShared(m_folder, "ICCONLIQ");
    if (!liq) {
        m_dialogs.stop(std::string(msg::kErrorTabla) + "ICCONLIQ: " + spanishMessage(liq.status()));
        return false;
    }
    {
        // Row numbers are gathered before any row is marked, so the scan does not run over rows
        // that are changing under it.
        std::vector<uint32_t> rows;
        for (auto c = liq.value()->scan(); c.valid(); (void)c.next()) rows.push_back(c.recno());
        for (uint32_t rn : rows) {
            storage::Status st = liq.value()->setDeleted(rn, true);
            if (!st) {
                m_dialogs.stop(std::string(msg::kErrorTabla) + "ICCONLIQ: " + spanishMessage(st));
                return false;
            }
        }
    }
    // Releases this routine's handle before the host refills the table. It is opened again below
    // to read the rows the host wrote.
    liq.value().reset();
    m_host.llenargrid();

    Kelf4Totals tot;
    auto again = openShared(m_folder, "ICCONLIQ");
    if (again) {
        storage::Table& l = *again.value();
        int fB = l.fieldIndex("baseimpues"), fI = l.fieldIndex("ingresosbr"),
            fO = l.fieldIndex("otrosingre"), fD = l.fieldIndex("deduccione"),
            fG = l.fieldIndex("basegravab");
        // A missing field or a non-numeric cell adds nothing to its sum.
        auto add = [](expr::Decimal& sum, const storage::Cursor& c, int f) {
            if (f < 0) return;
            expr::Value v = c.get(f);
            if (v.isNumber()) sum += v.number();
        };
        for (auto c = l.scan(); c.valid(); (void)c.next()) {
            add(tot.baseimpues, c, fB);
            add(tot.ingresosbr, c, fI);
            add(tot.otrosingre, c, fO);
            add(tot.deduccione, c, fD);
            add(tot.basegravab, c, fG);
        }
    }
    // Rounding is applied to the sums, not to the rows: at zero digits, 10.4 + 10.4 gives 21, not
    // 20. baseimpues has its own digit setting; the other four totals share one.
    int liqDigits = settings::liqredondeo(m_session);
    int digits = settings::redondeo(m_session);
    tot.baseimpues = tot.baseimpues.round(liqDigits);
    tot.ingresosbr = tot.ingresosbr.round(digits);
    tot.otrosingre = tot.otrosingre.round(digits);
    tot.deduccione = tot.deduccione.round(digits);
    tot.basegravab = tot.basegravab.round(digits);
    // The session receives the base already rounded, so it agrees with the total shown.
    settings::setBase(m_session, tot.baseimpues);
    m_host.showTotals(tot);
    return true;
}

// Asks only that the code exist in ICMAE: an inactive establishment is accepted, and the session
// is left alone.
bool Kelf4::checkGeneralBilling() {
    const std::string code = text::trimmed(m_text);
    if (code.empty()) return true;
    auto mae = openShared(m_folder, "ICMAE");
    if (!mae) {
        m_dialogs.stop(std::string(msg::kErrorTabla) + "ICMAE: " + spanishMessage(mae.status()));
        return false;
    }
    int fMat = mae.value()->fieldIndex("matricula");
    if (fMat >= 0)
        for (auto c = mae.value()->scan(); c.valid(); (void)c.next())
            if (text::trimmed(textOf(c.get(fMat))) == code) return true;
    m_dialogs.stop(kMsgMatriculaNoExiste);
    return false;
}

bool Kelf4::checkSearchDialog() {
    // The search dialog's box keeps the case typed: lower case finds nothing.
    const std::string code = text::trimmed(m_text);
    // Stored before the search, so the variable holds the typed code even when no row matches.
    m_session.set(var::kLamatricula, code);
    auto mae = openShared(m_folder, "ICMAE");
    if (!mae) {
        m_dialogs.stop(std::string(msg::kErrorTabla) + "ICMAE: " + spanishMessage(mae.status()));
        return false;
    }
    bool any = false;
    int fMat = mae.value()->fieldIndex("matricula");
    // The start of a code is enough: "12" is accepted if some row holds "1200". leave() has
    // already let empty text through, so code is not empty here.
    if (fMat >= 0)
        for (auto c = mae.value()->scan(); c.valid() && !any; (void)c.next())
            any = text::startsWith(textOf(c.get(fMat)), code);
    if (!any) {
        m_dialogs.stop(kMsgMatriculaNoExiste);
        // With the box emptied, the next leave() succeeds unless something new is typed.
        m_text.clear();
        return false;
    }
    m_host.positionRegister(code);
    return true;
}

}  // namespace core::lookups
