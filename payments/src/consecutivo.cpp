/*
 * Works out the voucher number to propose and tells whether a number was already used in a year.
 * extraer and repetir both run sortear: the first may ask and warn, the second opens no dialog. In
 * Pagos mode the number comes from the ICCONSEC row of the working year; otherwise it follows the
 * highest NC voucher in ICTRAKEL, with that row as fallback or override. A storage failure travels
 * back as a status, apart from nullopt, which means that no number was obtained. Stored numbers
 * are not advanced here: the row is written only when it is created.
 */
#include "payments/consecutivo.h"

#include "billing/numbering.h"
#include "core/text.h"
#include "lectura.h"
#include "storage/transaction.h"

namespace payments {

namespace {

struct Serie {
    // Tells a missing row from a row whose numbers are blank.
    bool existe = false;
    std::string numnc, numin;
};

storage::Result<Serie> leerSerie(const std::filesystem::path& carpeta, const std::string& periodo) {
    auto t = detail::Tabla::abrir(carpeta, "ICCONSEC");
    if (!t) {
        // A missing table counts as a missing row, so sortear can offer to create it; other errors
        // go up to the caller.
        if (t.status().code() == storage::Code::NotFound) return Serie{};
        return t.status();
    }
    auto filas = t->filas();
    if (!filas) return filas.status();
    for (const storage::Record& r : *filas) {
        if (t->texto(r, "periodo") != periodo) continue;
        return Serie{true, t->texto(r, "numnc"), t->texto(r, "numin")};
    }
    return Serie{};
}

// The highest "NC" voucher issued in `anio`; empty when there is none.
storage::Result<std::string> mayorNota(const std::filesystem::path& carpeta, int anio) {
    auto t = detail::Tabla::abrir(carpeta, "ICTRAKEL");
    if (!t) return t.status();
    auto filas = t->filas();
    if (!filas) return filas.status();
    std::string mayor;
    for (const storage::Record& r : *filas) {
        if (t->texto(r, "tipo_comp") != "NC") continue;
        const expr::Date e = t->fecha(r, "emision");
        if (e.isEmpty() || e.year() != anio) continue;
        const std::string c = t->texto(r, "comproba");
        // Text order equals number order while the width is fixed: IC000010 sorts above IC000009.
        if (c > mayor) mayor = c;
    }
    return mayor;
}

}  // namespace

Consecutivo::Consecutivo(std::filesystem::path carpeta, core::Session& session,
                         core::Dialogs& dialogs)
    : m_carpeta(std::move(carpeta)), m_session(session), m_dialogs(dialogs) {}

storage::Result<std::optional<std::string>> Consecutivo::extraer(ModoPagos modo) {
    return sortear(modo, true);
}

storage::Result<std::optional<std::string>> Consecutivo::repetir(ModoPagos modo) {
    return sortear(modo, false);
}

storage::Result<std::optional<std::string>> Consecutivo::sortear(ModoPagos modo, bool preguntar) {
    using Opcion = std::optional<std::string>;
    const std::string periodo = core::text::trimmed(m_session.workingYear());
    auto serie = leerSerie(m_carpeta, periodo);
    if (!serie) return serie.status();

    auto enForma = [&](const std::string& n) -> Opcion {
        if (billing::esNumeroDocumento(n)) return n;
        if (preguntar) {
            // IC1000000 has nine characters and the IC prefix, so it gets the exhausted message;
            // IC12 gets the wrong-form one.
            if (n.size() > 8 && n.rfind("IC", 0) == 0)
                m_dialogs.stop(billing::kMensajeNumeracionAgotada);
            else
                m_dialogs.stop("El número de comprobante \"" + n +
                               "\" no tiene la forma IC y seis dígitos.");
        }
        return std::nullopt;
    };
    // The series row of the working year, created on consent.
    auto desdeSerie = [&](bool nota) -> storage::Result<Opcion> {
        if (serie->existe) return enForma(nota ? serie->numnc : serie->numin);
        if (!preguntar) return Opcion{};
        if (!m_dialogs.ask("No se han definido los numeros iniciales de los consecutivos\n"
                           "¿Desea que se inicien automáticamente en IC000001?",
                           billing::kTituloConsecutivos, core::Icon::Information))
            return Opcion{};
        auto t = detail::Tabla::abrir(m_carpeta, "ICCONSEC", true);
        if (!t) return t.status();
        storage::Table& tb = t->tabla();
        storage::Record r = tb.blank();
        // The three counters start together, whichever mode asked, and a column the table lacks is
        // skipped.
        for (const char* campo : {"numfc", "numnc", "numin"})
            if (int i = tb.fieldIndex(campo); i >= 0)
                r[static_cast<size_t>(i)] = expr::Value(std::string(billing::kPrimerNumero));
        if (int i = tb.fieldIndex("periodo"); i >= 0)
            r[static_cast<size_t>(i)] = expr::Value(periodo);
        // The append sits between begin and commit, so a failure on the way returns before
        // anything is committed.
        auto tx = storage::Transaction::begin(m_carpeta);
        if (!tx) return tx.status();
        auto a = tb.append(r);
        if (!a) return a.status();
        STORAGE_TRY(tx->commit());
        return Opcion(std::string(billing::kPrimerNumero));
    };

    if (modo == ModoPagos::Pagos) return desdeSerie(false);

    const expr::Date hoy = m_session.workingDate();
    auto mayor = mayorNota(m_carpeta, hoy.isEmpty() ? 0 : hoy.year());
    if (!mayor) return mayor.status();
    if (mayor->empty()) return desdeSerie(true);
    auto candidato = billing::siguienteNumero(*mayor);
    // No successor means either a well-formed number at the end of its range or a text that is not
    // a document number, which enForma then reports.
    if (!candidato) {
        if (!preguntar) return Opcion{};
        if (billing::esNumeroDocumento(*mayor)) {
            m_dialogs.stop(billing::kMensajeNumeracionAgotada);
            return Opcion{};
        }
        return enForma(*mayor);
    }
    // The stored number wins when it is not below the candidate: with candidate IC000042 and numnc
    // IC000050 the result is IC000050, after a question if preguntar is set.
    if (serie->existe && serie->numnc >= *candidato) {
        if (preguntar &&
            !m_dialogs.ask(std::string(kSecuenciaModificada) + serie->numnc + "\n¿Desea continuar?",
                           core::kTitulo, core::Icon::Information))
            return Opcion{};
        return enForma(serie->numnc);
    }
    return Opcion(*candidato);
}

storage::Result<bool> Consecutivo::usado(std::string_view tipoComp, std::string_view comprobante,
                                         int anio) {
    auto t = detail::Tabla::abrir(m_carpeta, "ICTRAKEL");
    if (!t) return t.status();
    auto filas = t->filas();
    if (!filas) return filas.status();
    for (const storage::Record& r : *filas) {
        if (t->texto(r, "tipo_comp") != tipoComp || t->texto(r, "comproba") != comprobante)
            continue;
        const expr::Date e = t->fecha(r, "emision");
        // The same number in another year, or on an undated row, does not count as used.
        if (!e.isEmpty() && e.year() == anio) return true;
    }
    return false;
}

}  // namespace payments
