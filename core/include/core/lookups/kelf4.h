#pragma once
// The registration-code box `kelf4`: the entry box of an establishment's
// `matricula` on billing, corrections, general billing, the register's search
// dialog and the paid-liquidations print. F4, or Enter while empty, opens the
// establishment lookup; leaving the box runs the check that its host needs.
// The host screen plugs in through Kelf4Host, which names the check its box
// runs and receives what the check finds.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/lookups/establishment_lookup.h"
#include "core/ports/dialogs.h"
#include "core/session.h"
#include "expr/decimal.h"

namespace core::lookups {

inline constexpr std::string_view kMsgMatriculaNoActiva = "Matricula no existe o no esta activa";
inline constexpr std::string_view kMsgMatriculaNoExiste = "MATRICULA NO EXISTE";
// The two lines of the warning on the last liquidated year; the year follows
// the second line.
inline constexpr std::string_view kMsgAdvertencia =
    "                       Advertencia!!!                    ";
inline constexpr std::string_view kMsgUltimaLiquidacion =
    "La Ultima Liquidacion del Establecimiento fue el ";

// The checks the box knows. Billing and Corrections also turn typed letters
// to upper case and keep at most five characters.
enum class Kelf4Check {
    None,            // leaving the box checks nothing
    Billing,         // the establishment exists and is active; its page 1, activities, totals
    Corrections,     // the same, without the warning on the last liquidated year
    GeneralBilling,  // the establishment exists
    SearchDialog,    // some code begins with the text; the register is positioned on it
};

// Totals of the activity rows of ICCONLIQ after a load.
struct Kelf4Totals {
    expr::Decimal baseimpues;  // g_base and TxtKEL, liquidation digits
    expr::Decimal ingresosbr;  // TEXT2 (and TEXT7 on corrections)
    expr::Decimal otrosingre;  // TEXT3
    expr::Decimal deduccione;  // TEXT4
    expr::Decimal basegravab;  // TEXT1
};

// What a host screen offers the box. Only the members its check uses matter.
class Kelf4Host {
public:
    virtual ~Kelf4Host() = default;
    // The check leaving the box runs on this host.
    virtual Kelf4Check check() const = 0;
    // Billing and corrections.
    virtual int yearToLiquidate() const { return 0; }  // page-1 box Text5; empty reads 0
    virtual void fillPage1(const Establecimiento&) {}  // the page-1 controls
    virtual void setCuotas(int) {}                     // page-2 txtcuotas and the property
    virtual void llenargrid() {}                       // fills ICCONLIQ and shows it
    virtual void showTotals(const Kelf4Totals&) {}     // TxtKEL, TEXT1..TEXT4 (TEXT7)
    // The register's search dialog: position the register on the first
    // establishment of its current order whose code begins with the text,
    // refresh it, and close the dialog.
    virtual void positionRegister(std::string_view) {}
};

class Kelf4 {
public:
    // Creating the box empties LAMATRICULA when it exists.
    Kelf4(Session& session, Dialogs& dialogs, Kelf4Host& host, std::filesystem::path dataFolder);

    const std::string& text() const { return m_text; }
    // Applies the host's input rule (upper case, at most five characters on
    // billing and corrections).
    void setText(std::string_view text);
    bool upperCase() const;
    int maxLength() const;  // 0 = no limit

    enum class Key { Enter, F4 };
    // Whether a key opens the establishment lookup: F4 always, Enter while empty.
    bool opensLookup(Key key) const;
    void lookupOpened() { m_f4 = true; }
    void lookupClosed() { m_f4 = false; }
    bool f4() const { return m_f4; }
    bool escapo() const { return m_escapo; }
    void setEscapo(bool v) { m_escapo = v; }

    // Leaving the box. false: refused, the focus stays in the box.
    bool leave();

private:
    bool checkBilling(bool corrections);
    bool checkGeneralBilling();
    bool checkSearchDialog();

    Session& m_session;
    Dialogs& m_dialogs;
    Kelf4Host& m_host;
    std::filesystem::path m_folder;
    Kelf4Check m_check;
    std::string m_text;
    bool m_f4 = false;
    bool m_escapo = false;
};

}  // namespace core::lookups
