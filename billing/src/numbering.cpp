/*
 * Works out the next invoice and voucher numbers, written as IC and six digits, from the documents
 * already stored and from the series kept for the working year. extraer takes the greatest stored
 * numbers, steps each one on, and lets the series row override them when it is as high or higher
 * and the user agrees. It does not record the numbers it hands out, so a second call before the
 * document is written gives the same ones. bloquearYExtraer therefore takes the folder lock first,
 * and numerarYEscribir keeps it until the caller's writer has run.
 */
#include "billing/numbering.h"

#include <cstdio>

#include "core/text.h"
#include "storage/table.h"
#include "storage/transaction.h"
#include "tablas.h"

namespace billing {

// The length is tested first, so the indexing after it stays in range. Exactly six digits are
// needed: IC000042 passes, while IC42, ic000042 and IC1000000 fail. Blanks are not trimmed here.
bool esNumeroDocumento(std::string_view n) {
    if (n.size() != 8 || n[0] != 'I' || n[1] != 'C') return false;
    for (size_t i = 2; i < 8; ++i)
        if (n[i] < '0' || n[i] > '9') return false;
    return true;
}

std::optional<std::string> siguienteNumero(std::string_view numero) {
    const std::string n = core::text::trimmed(numero);
    if (!esNumeroDocumento(n)) return std::nullopt;
    // The shape check leaves exactly six digits, so stoi can neither throw nor overflow. IC000041
    // gives 41 and comes back as IC000042; IC999999 has no successor that fits and returns
    // nothing.
    int valor = std::stoi(n.substr(2));
    if (valor >= 999999) return std::nullopt;
    char buf[16];
    // Zero padding keeps the width fixed, which is what lets the rest of the code compare numbers
    // as text.
    std::snprintf(buf, sizeof buf, "IC%06d", valor + 1);
    return std::string(buf);
}

Numerador::Numerador(std::filesystem::path dataFolder, core::Session& session,
                     core::Dialogs& dialogs)
    : m_folder(std::move(dataFolder)), m_session(session), m_dialogs(dialogs) {}

namespace {

struct Serie {
    uint32_t recno = 0;
    std::string numfc, numnc, numin;
};

// The greatest `numero` and `comproba` of the search set, compared as text.
struct Mayores {
    // Tells an empty search set from one whose rows hold blank numbers: the first leaves the
    // choice to the series, the second continues at the first number.
    bool hayFilas = false;
    std::string numero, comproba;
};

// The two maxima are tracked separately and may come from different rows. With soloAnio a row
// counts only if its numero begins with IC and its emision falls in anio. Without it every row
// counts, whatever its prefix, so a numero such as X1 would outrank any IC number.
storage::Result<Mayores> buscarMayores(storage::Table& t, bool soloAnio, int anio) {
    const int iNum = t.fieldIndex("numero");
    const int iComp = t.fieldIndex("comproba");
    const int iEmi = t.fieldIndex("emision");
    if (iNum < 0 || iComp < 0) return storage::Status::invalid("ICTRAKEL sin numero o comproba");
    Mayores m;
    storage::Cursor c = t.scan();
    while (c.valid()) {
        const std::string num = core::text::trimmedRight(c.raw(iNum));
        bool entra = true;
        if (soloAnio) {
            entra = num.rfind("IC", 0) == 0;
            if (entra) {
                expr::Value e = iEmi >= 0 ? c.get(iEmi) : expr::Value();
                entra = e.isDate() && !e.date().isEmpty() && e.date().year() == anio;
            }
        }
        if (entra) {
            const std::string comp = core::text::trimmedRight(c.raw(iComp));
            if (!m.hayFilas || num > m.numero) m.numero = num;
            if (!m.hayFilas || comp > m.comproba) m.comproba = comp;
            m.hayFilas = true;
        }
        (void)c.next();
    }
    // The loop also ends when reading fails, so the status is checked before the maxima are used;
    // a partial scan could lead to a number that is already taken.
    if (!c.status().isOk()) return c.status();
    return m;
}

// Returns the first row whose trimmed periodo equals the given one. Having no such row is not an
// error: it gives an empty optional inside a successful result, while a read failure gives a
// status.
storage::Result<std::optional<Serie>> leerSerie(storage::Table& t, const std::string& periodo) {
    auto filas = detail::leerFilasNumeradas(t);
    if (!filas) return filas.status();
    const int iPer = t.fieldIndex("periodo");
    for (const auto& f : *filas) {
        if (core::text::trimmed(detail::texto(f.registro, iPer)) != periodo) continue;
        Serie s;
        s.recno = f.recno;
        s.numfc = core::text::trimmed(detail::texto(f.registro, t.fieldIndex("numfc")));
        s.numnc = core::text::trimmed(detail::texto(f.registro, t.fieldIndex("numnc")));
        s.numin = core::text::trimmed(detail::texto(f.registro, t.fieldIndex("numin")));
        return std::optional<Serie>(s);
    }
    return std::optional<Serie>();
}

// A stored number with nothing before it ("" in an empty field) continues at 1.
std::optional<std::string> siguienteDe(const std::string& mayor) {
    if (mayor.empty()) return std::string(kPrimerNumero);
    return siguienteNumero(mayor);
}

}  // namespace

// The numbers come from one of three sources, tried in order: the successors of the greatest
// stored numbers, adjusted by the series; the series alone when no document matched; or a new
// series that the user agrees to create. Until the numbers are settled res keeps its initial
// outcome, so returning it early means that the user declined or the numbering was refused.
storage::Result<Numerador::Resultado> Numerador::extraer(SitioNumeracion sitio) {
    Resultado res;
    const std::string periodo = core::text::trimmed(m_session.workingYear());
    // These two sites number within the year of the working date; the others continue from the
    // greatest number in the entire table.
    const bool soloAnio =
        sitio == SitioNumeracion::Facturacion || sitio == SitioNumeracion::Correcciones;

    auto mov = detail::abrirTabla(m_folder, "ICTRAKEL");
    if (!mov) return mov.status();
    auto mayores = buscarMayores(**mov, soloAnio, m_session.workingDate().year());
    if (!mayores) return mayores.status();

    auto con = detail::abrirTabla(m_folder, "ICCONSEC", storage::OpenMode::Shared, true);
    if (!con) return con.status();
    auto serie = leerSerie(**con, periodo);
    if (!serie) return serie.status();

    auto rechazar = [&](std::string_view texto) {
        m_dialogs.stop(texto);
        return res;  // Abandonado
    };
    // Checks the invoice number before the voucher and reports the first that fails. IC1000000 has
    // nine characters and the IC prefix, so it gets the exhausted message, while IC12 gets the one
    // about its form.
    auto comprobarForma = [&](const NumerosDocumento& n) -> std::optional<std::string> {
        for (const std::string* s : {&n.factura, &n.comprobante}) {
            if (esNumeroDocumento(*s)) continue;
            // Eight characters past the six digits mean the series ran out.
            if (s->size() > 8 && s->rfind("IC", 0) == 0)
                return std::string(kMensajeNumeracionAgotada);
            return "El número de documento \"" + *s + "\" no tiene la forma IC y seis dígitos.";
        }
        return std::nullopt;
    };

    if (mayores->hayFilas) {
        auto fac = siguienteDe(mayores->numero);
        auto comp = siguienteDe(mayores->comproba);
        if (!fac || !comp) {
            // If both fail, the invoice number is the one reported. A well-formed number without a
            // successor can only be IC999999, so the shape check tells a used-up series from a
            // malformed number.
            const std::string& malo = !fac ? mayores->numero : mayores->comproba;
            if (esNumeroDocumento(malo)) return rechazar(kMensajeNumeracionAgotada);
            return rechazar("El número de documento \"" + malo +
                            "\" no tiene la forma IC y seis dígitos.");
        }
        NumerosDocumento n{*fac, *comp};
        if (serie->has_value()) {
            const Serie& s = **serie;
            // Equality counts as high. With IC000041 as the greatest stored number the candidate
            // is IC000042: a series at IC000042 or IC000050 replaces it once the user agrees, and
            // one at IC000041 is ignored. An empty series field sorts below any candidate and
            // changes nothing.
            const bool fcAlto = s.numfc >= n.factura;
            const bool ncAlto = s.numnc >= n.comprobante;
            if (fcAlto && ncAlto) {
                if (!m_dialogs.ask(
                        "Se han modificado las secuencias del número de factura y comprobante \n"
                        "Ahora las secuencias comenzarán así: \n"
                        "No. Factura : " +
                            s.numfc + " y No. Comprobante :" + s.numnc + "\n¿Desea continuar?",
                        core::kTitulo, core::Icon::Information))
                    return res;
                n = {s.numfc, s.numnc};
            } else if (fcAlto) {
                if (!m_dialogs.ask("Se ha modificado la secuencia del número de factura\n"
                                   "Ahora la secuencia comenzara con: " +
                                       s.numfc + "\n¿Desea continuar?",
                                   core::kTitulo, core::Icon::Information))
                    return res;
                n.factura = s.numfc;
            } else if (ncAlto) {
                if (!m_dialogs.ask("Se ha modificado la secuencia del número de comprobante\n"
                                   "Ahora la secuencia comenzara con: " +
                                       s.numnc + "\n¿Desea continuar?",
                                   core::kTitulo, core::Icon::Information))
                    return res;
                n.comprobante = s.numnc;
            }
        }
        // Series values come straight from the table and have not passed through siguienteNumero,
        // so the form is checked after they are merged in.
        if (auto malo = comprobarForma(n)) return rechazar(*malo);
        res.desenlace = Desenlace::Hecho;
        res.numeros = n;
        return res;
    }

    // The series holds the next number to use, not the last one used, so it is handed out without
    // adding one and without asking.
    if (serie->has_value()) {
        NumerosDocumento n{(*serie)->numfc, (*serie)->numnc};
        if (auto malo = comprobarForma(n)) return rechazar(*malo);
        res.desenlace = Desenlace::Hecho;
        res.numeros = n;
        return res;
    }

    const std::string_view titulo =
        sitio == SitioNumeracion::FacturacionGeneral ? core::kTitulo : kTituloConsecutivos;
    if (!m_dialogs.ask("No se han definido los numeros iniciales de los consecutivos\n"
                       "¿Desea que se inicien automáticamente en IC000001?",
                       titulo, core::Icon::Information))
        return res;
    storage::Table& t = **con;
    storage::Record r = t.blank();
    // The row is keyed by the same trimmed working year that leerSerie looks for, so the next call
    // finds it.
    detail::poner(r, t, "periodo", periodo);
    detail::poner(r, t, "numfc", std::string(kPrimerNumero));
    detail::poner(r, t, "numnc", std::string(kPrimerNumero));
    detail::poner(r, t, "numin", std::string(kPrimerNumero));
    // A failure to begin or append returns its status before the numbers are filled in, so the
    // caller gets no numbers from a series that was not stored.
    auto tx = storage::Transaction::begin(m_folder);
    if (!tx) return tx.status();
    auto added = t.append(r);
    if (!added) return added.status();
    STORAGE_TRY(tx->commit());
    res.desenlace = Desenlace::Hecho;
    res.numeros = {std::string(kPrimerNumero), std::string(kPrimerNumero)};
    return res;
}

// The lock is taken before the tables are read, so two callers that go through here cannot work
// out the same number at once. A busy folder is shown to the user and returned as a result without
// a lock, not as an error; other lock failures pass through as a status.
storage::Result<Numerador::Bloqueado> Numerador::bloquearYExtraer(SitioNumeracion sitio,
                                                                  int retryMs) {
    auto lock = storage::FolderLock::acquire(m_folder, retryMs);
    if (!lock) {
        if (lock.status().code() == storage::Code::Locked) {
            m_dialogs.stop(kMensajeCarpetaOcupada);
            return Bloqueado{};
        }
        return lock.status();
    }
    auto res = extraer(sitio);
    if (!res) return res.status();
    Bloqueado b;
    b.resultado = *res;
    // Only settled numbers carry the lock out, and the caller must keep it until the document is
    // written. Otherwise the local lock goes away on return.
    if (res->desenlace == Desenlace::Hecho) b.bloqueo.emplace(std::move(lock.value()));
    return b;
}

// The local b owns the lock until this function returns, so escribir runs with it held. escribir
// has to store the numbers it receives, since that is what makes the next call move on. It is not
// called when the user declined, the numbering was refused or the folder was busy.
storage::Result<Numerador::Resultado> Numerador::numerarYEscribir(
    SitioNumeracion sitio, const std::function<storage::Status(const NumerosDocumento&)>& escribir,
    int retryMs) {
    auto b = bloquearYExtraer(sitio, retryMs);
    if (!b) return b.status();
    if (b->resultado.desenlace != Desenlace::Hecho) return b->resultado;
    storage::Status st = escribir(b->resultado.numeros);
    // A failed write returns its own status in place of the numbers.
    if (!st.isOk()) return st;
    return b->resultado;
}

}  // namespace billing
