/*
 * Reads the DBF tables of a data folder and turns every broken accounting rule into one sentence
 * in a list. Rows come in through `filas` as text maps, `campo` and `monto` turn cells into
 * strings and decimals, and the checks group them in maps before comparing. Each check reads its
 * tables afresh and shares no state with the others, so they can run singly or together through
 * `comprobarTodo`. A bad row is reported and reading goes on, so one pass can return many faults.
 */
#include "comprobaciones.h"

#include <optional>
#include <sstream>
#include <tuple>

#include "storage/table.h"
#include "test_support/command.h"
#include "test_support/dbf_rows.h"

namespace escenario {

namespace fs = std::filesystem;
using expr::Decimal;
using test_support::DbfRow;

namespace {

constexpr const char* kAnula = "ANULA";
// Month-file rows handed over by this system carry this origin.
constexpr const char* kOrigenEntregado = "Rerirezar o Zed";

// An absent column and the reader's text "None" for a null both come back as an empty string, so
// callers need a single emptiness test.
std::string campo(const DbfRow& f, const std::string& nombre) {
    auto it = f.find(nombre);
    return it == f.end() || it->second == "None" ? std::string() : it->second;
}

// The visible rows of a table; a missing table has none unless `requerida`.
std::vector<DbfRow> filas(const fs::path& carpeta, const std::string& nombre, Fallas& fallas,
                          bool requerida = false) {
    const auto t = storage::findFile(carpeta, nombre);
    if (!t) {
        // Either way the caller gets no rows and carries on; `requerida` decides whether the
        // absence itself counts as a fault.
        if (requerida) fallas.push_back(nombre + " no está en la carpeta de datos");
        return {};
    }
    return test_support::readDbfRows(*t);
}

// An empty amount counts as zero without a fault, and an unreadable one counts as zero after being
// reported, so the sums can go on.
Decimal monto(const DbfRow& f, const std::string& donde, Fallas& fallas) {
    const std::string texto = campo(f, "MONTO");
    if (texto.empty()) return {};
    const auto d = Decimal::parse(texto);
    if (!d) {
        fallas.push_back(donde + ": monto ilegible \"" + texto + "\"");
        return {};
    }
    // An amount that changes when rounded to two places has a fraction of a cent: 10.50 passes,
    // 10.505 is reported. The unrounded value is still returned, so the totals show what the table
    // holds.
    if (d->round(2) != *d)
        fallas.push_back(donde + ": monto " + texto + " con fracción de centavo");
    return *d;
}

// The year of a dd/mm/yyyy date, empty for an empty date.
std::string anio(const std::string& fecha) {
    // Offset 6 skips "dd/mm/", so "02/03/2026" gives "2026"; text of any length but ten gives an
    // empty year.
    return fecha.size() == 10 ? fecha.substr(6) : std::string();
}

std::string describir(const DbfRow& f) {
    return "movimiento " + campo(f, "APU_DIR") + " " + campo(f, "TIPO") + " " + campo(f, "CODCON") +
           " factura " + campo(f, "NUMERO") + " comprobante " + campo(f, "TIPO_COMP") +
           campo(f, "COMPROBA");
}

std::string centavos(const Decimal& d) {
    return d.toString(2);
}

}  // namespace

std::vector<DbfRow> leerTabla(const fs::path& carpeta, std::string_view nombre) {
    Fallas ignoradas;
    return filas(carpeta, std::string(nombre), ignoradas);
}

std::map<std::string, Saldo> saldos(const fs::path& carpeta) {
    Fallas ignoradas;
    std::map<std::string, Saldo> out;
    for (const DbfRow& f : filas(carpeta, "ICTRAKEL", ignoradas)) {
        const std::string matricula = campo(f, "APU_DIR");
        if (matricula == kAnula) continue;
        // The place is left empty because the faults gathered here are discarded.
        const Decimal m = monto(f, "", ignoradas);
        Saldo& s = out[matricula];
        const std::string tipo = campo(f, "TIPO");
        // Payments and credits are stored negative, so subtracting them makes the totals positive
        // while `saldo` adds the signed amount: 80000 and -8000 give charges 80000, credits 8000
        // and balance 72000. A kind other than FC or CA falls into the credits here, whereas
        // `saldosCuadran` reports an unknown one.
        if (tipo == "FC")
            s.cargos += m;
        else if (tipo == "CA")
            s.abonos -= m;
        else
            s.creditos -= m;
        s.saldo += m;
    }
    return out;
}

Fallas saldosCuadran(const fs::path& carpeta) {
    Fallas fallas;
    // A line as the debt engine nets it: establishment, invoice, concept,
    // tax year, due date.
    using Linea = std::tuple<std::string, std::string, std::string, std::string, std::string>;
    std::map<Linea, Decimal> cargosLinea, abonosLinea;
    std::map<std::string, Saldo> porCuenta;
    // The table is required here; without that, a folder lacking it would have no rows to fault
    // and would pass.
    for (const DbfRow& f : filas(carpeta, "ICTRAKEL", fallas, true)) {
        const std::string donde = describir(f);
        const Decimal m = monto(f, donde, fallas);
        const std::string matricula = campo(f, "APU_DIR");
        const std::string tipo = campo(f, "TIPO");
        // Burnt numbers must carry no money. They leave the loop before any sum, so "ANULA" never
        // appears as an establishment.
        if (matricula == kAnula) {
            if (!m.isZero()) fallas.push_back(donde + ": número anulado con monto " + centavos(m));
            continue;
        }
        const Linea linea{matricula, campo(f, "NUMERO"), campo(f, "CODCON"), campo(f, "PRDOPAGO"),
                          campo(f, "VENCE")};
        Saldo& s = porCuenta[matricula];
        if (tipo == "FC") {
            s.cargos += m;
            cargosLinea[linea] += m;
        } else if (tipo == "CA" || tipo == "RA" || tipo == "AT") {
            // Zero is accepted. Charges get no such test, since a correction that lowers one is
            // negative.
            if (m.sign() > 0)
                fallas.push_back(donde + ": abono o crédito con monto positivo " + centavos(m));
            (tipo == "CA" ? s.abonos : s.creditos) -= m;
            // Payments alone are netted by line. Withholdings and advances may stand under a
            // concept that has no charge, and a zero payment must not create a line that would
            // then need one.
            if (tipo == "CA" && !m.isZero()) abonosLinea[linea] -= m;
        } else {
            // The amount still enters `saldo` below but none of the three totals, so a nonzero row
            // of unknown kind also unbalances its establishment.
            fallas.push_back(donde + ": clase de movimiento desconocida");
        }
        s.saldo += m;
    }
    for (const auto& [matricula, s] : porCuenta)
        if (s.saldo != s.cargos - s.abonos - s.creditos)
            fallas.push_back("establecimiento " + matricula + ": saldo " + centavos(s.saldo) +
                             " distinto de cargos " + centavos(s.cargos) + " menos abonos " +
                             centavos(s.abonos) + " y créditos " + centavos(s.creditos));
    // Starts from the payments, so a charge nobody has paid is no fault. Payments of 100000.25 and
    // 50000.25 on a charge of 150000.50 pass, because the comparison is strict; one cent more
    // would be reported.
    for (const auto& [linea, abonado] : abonosLinea) {
        const auto& [matricula, numero, codcon, periodo, vence] = linea;
        const std::string nombre = "establecimiento " + matricula + " factura " + numero + " " +
                                   codcon + " año " + periodo + " vence " + vence;
        // Looked up with `find` because indexing would insert a zero charge and hide the missing
        // one.
        auto it = cargosLinea.find(linea);
        if (it == cargosLinea.end())
            fallas.push_back(nombre + ": abono de " + centavos(abonado) + " sin cargo que abonar");
        else if (abonado > it->second)
            fallas.push_back(nombre + ": abonado " + centavos(abonado) + " sobre un cargo de " +
                             centavos(it->second));
    }
    return fallas;
}

std::set<Comprobante> comprobantesEnMovimientos(const fs::path& carpeta) {
    Fallas ignoradas;
    std::set<Comprobante> out;
    // A row without a voucher number is skipped; otherwise its bare kind would enter the set as if
    // it were a voucher.
    for (const DbfRow& f : filas(carpeta, "ICTRAKEL", ignoradas))
        if (campo(f, "APU_DIR") != kAnula && !campo(f, "COMPROBA").empty())
            out.insert(campo(f, "TIPO_COMP") + campo(f, "COMPROBA"));
    return out;
}

Fallas contabilidadCuadra(const fs::path& carpeta, const std::set<Comprobante>& entregados) {
    Fallas fallas;
    std::set<Comprobante> enMeses;
    for (const char* clase : {"TRACON", "TRAPRE"}) {
        for (int mes = 1; mes <= 12; ++mes) {
            // Months are padded to two digits: 3 gives TRACON03 and 12 gives TRACON12. A month
            // file that does not exist simply adds no rows.
            const std::string nombre =
                clase + std::string(mes < 10 ? "0" : "") + std::to_string(mes);
            // Begun anew for each file, so a voucher must balance within its month: a debit in
            // TRACON03 and its credit in TRACON04 are reported in both.
            std::map<Comprobante, Decimal> porComprobante;
            for (const DbfRow& f : filas(carpeta, nombre, fallas)) {
                if (!campo(f, "ORIGEN").starts_with(kOrigenEntregado)) continue;
                const Comprobante c = campo(f, "TIPO_COMP") + campo(f, "COMPROBA");
                porComprobante[c] += monto(f, nombre + " comprobante " + c, fallas);
                // TRAPRE vouchers must balance, but they neither prove a handover nor count as
                // unexpected. The string_view makes this compare text and not pointers.
                if (clase == std::string_view("TRACON")) enMeses.insert(c);
            }
            for (const auto& [c, suma] : porComprobante)
                if (!suma.isZero())
                    fallas.push_back(nombre + ": el comprobante " + c +
                                     " no cuadra (débitos menos créditos " + centavos(suma) + ")");
        }
    }
    const std::set<Comprobante> enMovimientos = comprobantesEnMovimientos(carpeta);
    // The month files are compared with `entregados` in both directions, ICTRAKEL in this one
    // alone: a voucher there that was not handed over yet is no fault.
    for (const Comprobante& c : entregados) {
        if (!enMeses.contains(c))
            fallas.push_back("el comprobante entregado " + c + " no está en los meses contables");
        if (!enMovimientos.contains(c))
            fallas.push_back("el comprobante entregado " + c + " no está en ICTRAKEL");
    }
    for (const Comprobante& c : enMeses)
        if (!entregados.contains(c))
            fallas.push_back("los meses contables tienen el comprobante " + c +
                             ", que el sistema no entregó");
    return fallas;
}

Fallas numerosUnicos(const fs::path& carpeta) {
    // Sets keep distinct uses, so the several rows of one invoice collapse into one entry and a
    // second entry means the number was drawn again.
    Fallas fallas;
    // Invoice of a year -> (establishment, voucher); voucher of a year -> establishment.
    std::map<std::string, std::set<std::string>> facturas, comprobantes;
    for (const DbfRow& f : filas(carpeta, "ICTRAKEL", fallas, true)) {
        const std::string tipo = campo(f, "TIPO");
        const std::string matricula = campo(f, "APU_DIR");
        const std::string an = anio(campo(f, "EMISION"));
        const std::string comprobante = campo(f, "TIPO_COMP") + campo(f, "COMPROBA");
        // Payments are left out because a receipt carries its own voucher: INIC000001 paying
        // invoice IC000001 would look like a second use of that invoice. Burnt rows stay in, so a
        // number both burnt and used shows "ANULA" beside the establishment.
        if (tipo != "CA" && !campo(f, "NUMERO").empty())
            facturas["factura " + campo(f, "NUMERO") + " de " + an].insert(matricula + " con " +
                                                                           comprobante);
        if (!campo(f, "COMPROBA").empty())
            comprobantes["comprobante " + comprobante + " de " + an].insert(matricula);
    }
    for (const auto* grupo : {&facturas, &comprobantes})
        for (const auto& [numero, usos] : *grupo)
            if (usos.size() > 1) {
                std::string lista;
                for (const std::string& u : usos) lista += (lista.empty() ? "" : ", ") + u;
                fallas.push_back(numero + " sacado más de una vez: " + lista);
            }
    // Rows are counted here, not distinct uses, so two identical certificate rows are a fault too.
    std::map<std::string, int> certificados;
    for (const DbfRow& f : filas(carpeta, "ICCONSEP", fallas))
        ++certificados[campo(f, "NUMEROCON")];
    for (const auto& [numero, veces] : certificados)
        if (veces > 1)
            fallas.push_back("paz y salvo " + numero + " registrado " + std::to_string(veces) +
                             " veces");
    return fallas;
}

Fallas nadaRetenido(const fs::path& carpeta) {
    // A whole-file write lock taken without waiting fails on any lock held
    // by another process, open file description locks included. The write
    // journal a process keeps idle for its next transaction is locked by
    // design while it lives, and is not looked at.
    static const std::string kSonda =
        "import fcntl, os, sys\n"
        "d = sys.argv[1]\n"
        "for n in sorted(os.listdir(d)):\n"
        "    p = os.path.join(d, n)\n"
        "    if not os.path.isfile(p) or n.upper().endswith('.JNL'):\n"
        "        continue\n"
        "    with open(p, 'r+b') as f:\n"
        "        try:\n"
        "            fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB, 0, 0)\n"
        "        except OSError:\n"
        "            print('RETENIDO ' + n)\n"
        "print('FIN')\n";
    Fallas fallas;
    const std::string out = test_support::runPythonScript(kSonda, carpeta);
    std::istringstream in(out);
    bool fin = false;
    for (std::string linea; std::getline(in, linea);) {
        // The prefix is nine characters long with its space, so "RETENIDO TEMPCARTERA.LCK" leaves
        // the file name.
        if (linea.starts_with("RETENIDO "))
            fallas.push_back(linea.substr(9) + " sigue retenido");
        else if (linea == "FIN")
            fin = true;
    }
    // The script prints FIN last. If it stops early the line is missing, and an empty list of held
    // files is not taken for a pass.
    if (!fin) fallas.push_back("la sonda de bloqueos falló: " + out);
    return fallas;
}

Fallas comprobarTodo(const fs::path& carpeta, const std::set<Comprobante>& entregados) {
    Fallas todas;
    // A braced list is evaluated from left to right, so the lock probe runs once the three table
    // checks have returned, and the faults keep that order.
    for (Fallas f : {saldosCuadran(carpeta), contabilidadCuadra(carpeta, entregados),
                     numerosUnicos(carpeta), nadaRetenido(carpeta)})
        todas.insert(todas.end(), f.begin(), f.end());
    return todas;
}

}  // namespace escenario
