#pragma once
// The certificate of no debt ("Paz y Salvo") and its numbering.
//
//  - PazSalvo, the certificate screen `frmpazsalvo`: finds the newest tax
//    year of an account whose charges and payments cancel exactly, fills
//    PAZYSALVO with the establishment's row and that year's totals, and
//    previews the layout the clerk names. No certificate while a year older
//    than the settled one still owes. With printing allowed (ICPARAME.intepaz
//    1) every preview draws its certificate number from ICCONSEP, under the
//    data-folder lock in one transaction, hands it to the layout as
//    ELCOMPROBAESPZ and keeps its six digits in ICPARAME.pazsalvo; with
//    printing refused (2) the preview offers neither print nor PDF and no
//    number is drawn.
//  - ConsecutivoPazSalvo, the numbering screen `frmconsesalvo`: seeds
//    ICCONSEP, shows the current number, copies the fee of the rule table
//    ICPAZSA into ICPARAME.pazval and stores the print option and the
//    current number.
//
// Dates on this screen and its layout read day-month-year with hyphens.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "expr/decimal.h"
#include "reports/informe.h"
#include "storage/status.h"
#include "storage/table.h"

namespace reports {

namespace pazsalvo {
inline constexpr std::string_view kPantalla = "frmpazsalvo";
inline constexpr std::string_view kCaption = "Paz y Salvo";
// The name the establishment lookup knows the screen by.
inline constexpr std::string_view kInstancia = "FRMPAZ";
inline constexpr std::string_view kConsecutivo = "frmconsesalvo";
inline constexpr std::string_view kCaptionConsecutivo = "Consecutivo Paz y Salvo";

inline constexpr std::string_view kTabla = "PAZYSALVO";
inline constexpr std::string_view kRegistro = "ICCONSEP";
inline constexpr std::string_view kTarifa = "ICPAZSA";
inline constexpr std::string_view kParame = "ICPARAME";
inline constexpr std::string_view kModelo = "MODELO";
inline constexpr std::string_view kPrimerNumero = "PZ000001";
inline constexpr std::string_view kEmitido = "I";
inline constexpr std::string_view kDisponible = "E";

// Process-wide values the layout reads.
inline constexpr std::string_view kUltimoAno = "Ultimo_ano";
inline constexpr std::string_view kReciboCaja = "Recibo_caja";
inline constexpr std::string_view kFechaCaja = "Fecha_caja";
inline constexpr std::string_view kElcomprobaespz = "ELCOMPROBAESPZ";
inline constexpr std::string_view kLafecha = "LAFECHA";

// Print options of ICPARAME.intepaz.
inline constexpr int kPermitirImprimir = 1;
inline constexpr int kNoPermitirImprimir = 2;

inline constexpr std::string_view kTitulo = "Impuesto Rerirezar o Zedadeze";
inline constexpr std::string_view kNoEstaAPaz =
    "La cuenta no se encuentra a paz y salvo con el municipio";
inline constexpr std::string_view kEditarValor = "Para Editar Este Valor Ir a Dodizo/Conceptos";
inline constexpr std::string_view kFaltaValor =
    "Debe Crear o Llenar El Concepto de Paz y Salvo (PAZSA) Con Su Respectivo Valor";
inline constexpr std::string_view kFaltaCuenta = "Digite la cuenta del establecimiento.";
inline constexpr std::string_view kNumeracionAgotada =
    "Se agotó la numeración de los paz y salvo: no hay número después de PZ999999.";
inline constexpr std::string_view kConsecutivoInvalido =
    "El Consecutivo Actual debe ser PZ seguido de seis dígitos (PZ000001).";
inline constexpr std::string_view kCarpetaOcupada =
    "Otra estación está numerando paz y salvos en esta carpeta de datos. Intente de nuevo.";
}  // namespace pazsalvo

// One tax year of an account: the sum of its positive amounts (charges) and
// of its negative ones (payments, withholdings, advances).
struct TotalAnio {
    std::string apu_dir;
    int prdopago = 0;
    expr::Decimal factura;
    expr::Decimal cancela;  // zero or negative
    expr::Decimal saldo() const { return factura + cancela; }
};

// The year totals of the account (compared trimmed and in upper case) from
// the visible movements of ICTRAKEL, in order of year. Rows of the concepts
// charged at payment time (`cntblzar` and `generar` "P" in ICCONCEP) are
// left out: each is charged and paid by the same posting.
storage::Result<std::vector<TotalAnio>> totalesDeCuenta(const std::filesystem::path& dataFolder,
                                                        std::string_view cuenta);

// The certificate year: walking from the newest year, the first whose
// charges less its payments is exactly zero (a year without a cent counts
// as settled); years in debt or in credit are passed over. None when no year
// is settled or an older year than the settled one owes.
std::optional<TotalAnio> anioCertificado(const std::vector<TotalAnio>& totales);

// "PZ" and six zero-filled digits; the number of one (0 when not of that form).
std::string numeroPazSalvo(int n);
int valorPazSalvo(std::string_view numero);

// Draws a certificate number from a register in the layout of ICCONSEP
// (numerocon, estado; visible rows): the lowest number available ("E")
// becomes issued ("I"); without one, the highest number plus one, added as
// issued when `agregar`. Invalid with kNumeracionAgotada past PZ999999. The
// caller holds the data-folder lock and the transaction.
storage::Result<std::string> sacarNumero(storage::Table& registro, bool agregar = true);

// Draws a number from the register `registro` of the data folder by
// sacarNumero's rule, under the data-folder lock, in one transaction with
// `junto` (the writes that carry the number). nullopt after a stop box (the
// register missing, the folder busy, the numbers exhausted, a failed write:
// nothing is then stored).
std::optional<std::string> numerarPazSalvo(
    core::Context& ctx, std::string_view registro, bool agregar,
    const std::function<storage::Status(const std::string&)>& junto = {});

// Writes fields of the single row of ICPARAME (the row is added when the
// table has none).
storage::Status guardarParame(const std::filesystem::path& dataFolder,
                              const std::vector<std::pair<std::string_view, expr::Value>>& campos);

class PazSalvo {
public:
    explicit PazSalvo(core::Context& ctx);

    // Takes the hold on PAZYSALVO (false, after a stop box, when another
    // workstation has it) and proposes the layout name of nomreport.mem.
    bool abrir();
    // Saves the layout name into nomreport.mem: the one of the last
    // "Aceptar", or the one proposed at opening.
    void cerrar();

    const std::string& cuenta() const { return m_cuenta; }
    void setCuenta(std::string_view c);  // turned to upper case
    const std::string& informe() const { return m_informe; }
    void setInforme(std::string v) { m_informe = std::move(v); }
    const std::string& recibo() const { return m_recibo; }
    void setRecibo(std::string v) { m_recibo = std::move(v); }
    const std::string& fechaRecibo() const { return m_fechaRecibo; }
    void setFechaRecibo(std::string v) { m_fechaRecibo = std::move(v); }

    // "Aceptar": the certificate previewed, or the box why not. True when a
    // layout was previewed.
    bool aceptar();
    // After "Aceptar": whether the layout name was refused (or not found),
    // so that the screen takes the clerk back to it.
    bool informeRechazado() const { return m_informeRechazado; }

private:
    bool sacarCertificado();

    core::Context& m_ctx;
    std::filesystem::path m_folder;
    std::string m_cuenta, m_informe, m_recibo, m_fechaRecibo;
    std::string m_guardar;  // what closing saves
    bool m_informeRechazado = false;
    Retencion m_hold;
};

class ConsecutivoPazSalvo {
public:
    explicit ConsecutivoPazSalvo(core::Context& ctx);

    // Opening: the seed row, the current number, the fee and the option.
    // False when the screen must close (the fee missing, a table missing or
    // damaged), after its box.
    bool abrir();

    const std::string& inicial() const { return m_inicial; }
    const std::string& actual() const { return m_actual; }
    void setActual(std::string v) { m_actual = std::move(v); }
    const expr::Decimal& valor() const { return m_valor; }
    int opcion() const { return m_opcion; }
    void setOpcion(int o) { m_opcion = o == pazsalvo::kNoPermitirImprimir ? o : 1; }

    // A click on the fee box.
    void clicValor();
    // "Aceptar": stores the option and the current number; false, after a
    // stop box, when the current number is not "PZ" and six digits or the
    // row cannot be written (the screen stays open).
    bool aceptar();

private:
    core::Context& m_ctx;
    std::filesystem::path m_folder;
    std::string m_inicial{pazsalvo::kPrimerNumero};
    std::string m_actual{pazsalvo::kPrimerNumero};
    expr::Decimal m_valor;
    int m_opcion = pazsalvo::kPermitirImprimir;
};

}  // namespace reports
