/*
 * Carries the codes of the sheet ICMLQPRV into the other tables of the data folder, in two
 * processes. ACTUALIZAR_PRESUPUESTO rewrites the codes of ICTRAKEL according to each movement's
 * year; PRESUPUESTO crosses the prco and prdo codes in ICTRAKEL and the TRACON tables and sets the
 * sign of the TRAPRE amounts. Both load the sheet through conceptos and, for each sheet row, let
 * cambiarFilas pick and write the matching rows inside a transaction. A storage error leaves the
 * main lambda as a Status, and falla shows it with the sheet record kept in linea.
 */
#include "processes/presupuesto.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "core/engine_messages.h"
#include "core/text.h"
#include "storage/folder.h"
#include "storage/transaction.h"

namespace processes {

namespace {

using core::text::trimmed;

// A column the table lacks, or a value that is neither number nor text, reads as an empty string.
// Numbers become text, so a code in a numeric column can be compared with one kept as text.
std::string campo(storage::Table& t, const storage::Record& r, const char* nombre) {
    const int i = t.fieldIndex(nombre);
    if (i < 0) return std::string();
    const expr::Value& v = r[size_t(i)];
    if (v.isNumber()) return v.number().toString(0);
    return v.isText() ? trimmed(v.text()) : std::string();
}

// Sets a text column when the table has it; true when the value changed.
bool poner(storage::Table& t, storage::Record& r, const std::string& nombre,
           const std::string& valor) {
    const int i = t.fieldIndex(nombre);
    // The comparison goes through campo, so a value that differs just in surrounding blanks counts
    // as equal and causes no write.
    if (i < 0 || campo(t, r, nombre.c_str()) == valor) return false;
    r[size_t(i)] = expr::Value(valor);
    return true;
}

// One sheet row as the processes read it (values without surrounding blanks).
struct FilaHoja {
    int linea = 0;  // its record number
    storage::Record rec;
    // Not owned: the table must outlive the row, because operator[] looks the column up in it on
    // each call.
    storage::Table* t = nullptr;
    std::string operator[](const char* nombre) const { return campo(*t, rec, nombre); }
};

// The sheet's concept rows in their stored order.
storage::Result<std::vector<FilaHoja>> conceptos(storage::Table& hoja) {
    std::vector<FilaHoja> filas;
    auto c = hoja.scan();
    for (; c.valid(); (void)c.next()) {
        auto rec = hoja.read(c.recno());
        if (!rec) return rec.status();
        FilaHoja f{int(c.recno()), std::move(*rec), &hoja};
        if (!f["codcon"].empty()) filas.push_back(std::move(f));
    }
    // The loop drops what next() returns, so a scan cut short by an error shows up here and not as
    // a shorter list.
    if (!c.status()) return c.status();
    return filas;
}

// Applies `cambiar` to every row of `t` that `elegir` picks; writes the rows
// it changed.
storage::Status cambiarFilas(storage::Table& t,
                             const std::function<bool(const storage::Record&)>& elegir,
                             const std::function<bool(storage::Record&)>& cambiar) {
    // The record numbers are gathered first and the cursor ends with its block, so no update
    // happens under this scan and elegir has judged every row before the first one changes.
    std::vector<uint32_t> filas;
    {
        auto c = t.scan();
        for (; c.valid(); (void)c.next()) {
            auto rec = t.read(c.recno());
            if (!rec) return rec.status();
            if (elegir(*rec)) filas.push_back(c.recno());
        }
        STORAGE_TRY(c.status());
    }
    for (uint32_t r : filas) {
        auto rec = t.read(r);
        if (!rec) return rec.status();
        if (cambiar(*rec)) STORAGE_TRY(t.update(r, *rec));
    }
    return storage::Status::ok();
}

// The codes of one movement rewritten from its sheet row, for working year P.
bool actualizarMovimiento(storage::Table& t, storage::Record& m, const FilaHoja& s, int P) {
    const std::string kind = campo(t, m, "tipo_comp");
    const int anio = std::atoi(campo(t, m, "prdopago").c_str());
    // With P = 2024, a prdopago of 2022 or less is viejo, 2023 is anterior, and 2024 or more is
    // neither. A blank prdopago becomes year 0 and lands in viejo.
    const bool viejo = anio < P - 1, anterior = anio == P - 1;
    bool cambio = false;
    // Writes one value to the an_ and cod_ columns. The |= evaluates its right side each time, so
    // the second write happens even when the first already changed the row; || would skip it.
    auto ambos = [&](const std::string& c, const std::string& v) {
        cambio |= poner(t, m, "an_" + c, v);
        cambio |= poner(t, m, "cod_" + c, v);
    };
    // prc, prd and prdoc: the earlier-year code only, save on older rows.
    for (const char* c : {"prc", "prd", "prdoc"}) {
        // Say the sheet has an_prc 10 and cod_prc 20: a viejo row gets 10 in both columns, an
        // anterior row gets 20 in an_prc and keeps its cod_prc, and a later row stays as it is.
        // With the sheet's an_prc blank, the movement's takes 20 whatever the year.
        const std::string an = s[("an_" + std::string(c)).c_str()];
        const std::string cod = s[("cod_" + std::string(c)).c_str()];
        if (an.empty())
            cambio |= poner(t, m, "an_" + std::string(c), cod);
        else if (viejo)
            ambos(c, an);
        else if (anterior)
            cambio |= poner(t, m, "an_" + std::string(c), cod);
    }
    // prco and prdo: crossed on receipts, each its own on accounting notes.
    if (kind == "IN" || kind == "NC") {
        // With cod_prco A and cod_prdo B in the sheet, an IN row that takes the cod_ values ends
        // with prco B and prdo A, an NC row with prco A and prdo B. Values come from the sheet, so
        // writing prco first doesn't disturb prdo.
        for (const auto& [c, cruce] : {std::pair<std::string, std::string>{"prco", "prdo"},
                                       std::pair<std::string, std::string>{"prdo", "prco"}}) {
            const std::string de = kind == "IN" ? cruce : c;
            if (s[("an_" + c).c_str()].empty() || anterior)
                ambos(c, s[("cod_" + de).c_str()]);
            else if (viejo)
                ambos(c, s[("an_" + de).c_str()]);
        }
    }
    // prcoc: older rows only, when the sheet has the earlier-year code.
    if (const std::string an = s["an_prcoc"]; !an.empty() && viejo) ambos("prcoc", an);
    // The interest codes, each only when the sheet's is filled.
    auto interes = [&](const char* hoja, std::initializer_list<const char*> columnas) {
        // A blank sheet value returns early, so an interest code already in the movement is not
        // wiped.
        const std::string v = s[hoja];
        if (v.empty()) return;
        for (const char* col : columnas) cambio |= poner(t, m, col, v);
    };
    interes("in_prc", {"in_prc", "in_prdo"});
    interes("in_prd", {"in_prd", "in_prdoc"});
    interes("in_prco", {"in_prco"});
    interes("in_prcoc", {"in_prcoc"});
    return cambio;
}

std::string derecha(int n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%10d", n);
    return buf;
}

}  // namespace

// Rounds up in integers, so the last step gives exactly 100: for total 3 the steps give 34, 67 and
// 100. A total of zero or less skips the division.
int Termo::porcentaje(int paso, int total) {
    if (total <= 0) return 100;
    return (paso * 100 + total - 1) / total;
}

// An empty callback is skipped, except dormir, whose absence means a real one-second sleep per
// step. The call blocks until the steps have passed; the closing avance(100) reports an end even
// when total is 0.
void Termo::operator()(int total, std::string_view texto) const {
    if (abrir) abrir(presupuesto::kTituloTermo);
    const std::string tarea = " " + std::string(texto);
    for (int i = 1; i <= total; ++i) {
        if (avance) avance(porcentaje(i, total), tarea);
        if (dormir)
            dormir(std::chrono::seconds(1));
        else
            std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    if (avance) avance(100, tarea);
    if (cerrar) cerrar();
}

std::string textoFallaPresupuesto(int numero, int linea, std::string_view mensaje) {
    return "Error Nº: " + derecha(numero) + " Linea: " + derecha(linea) +
           " Mensaje: " + std::string(mensaje) + "\n" + std::string(presupuesto::kNoSeRealizo);
}

Presupuesto::Presupuesto(core::Context& ctx) : m_ctx(ctx) {}

// linea is 0 when the failure came before the first sheet row was taken up, for instance while
// opening a table.
void Presupuesto::falla(const storage::Status& st, int linea) {
    m_ctx.dialogs.timedMessage(
        core::Icon::Stop,
        textoFallaPresupuesto(static_cast<int>(st.code()), linea, core::spanishMessage(st)),
        "Error", presupuesto::kSegundosError);
}

bool Presupuesto::ACTUALIZAR_PRESUPUESTO() {
    const int P = std::atoi(m_ctx.session.workingYear().c_str());
    int linea = 0;
    auto st = [&]() -> storage::Status {
        auto folder = storage::DataFolder::open(m_ctx.session.dataFolder());
        if (!folder) return folder.status();
        for (const char* n : {"ICMLQPRV", "ICTRAKEL"}) (void)m_ctx.workspace.close(n);
        auto hoja = (*folder)->openTable("ICMLQPRV", {storage::OpenMode::Shared, 0});
        if (!hoja) return hoja.status();
        auto mov = (*folder)->openTable("ICTRAKEL", {storage::OpenMode::Exclusive, 0});
        if (!mov) return mov.status();
        auto filas = conceptos(**hoja);
        if (!filas) return filas.status();
        const int abiertas = 2;
        // One transaction spans the whole sheet: an error on a later row returns before the
        // commit, so the changes for earlier rows are not committed either.
        auto tx = (*folder)->begin();
        if (!tx) return tx.status();
        storage::Table& t = **mov;
        for (const FilaHoja& s : *filas) {
            linea = s.linea;
            const std::string codcon = s["codcon"];
            STORAGE_TRY(cambiarFilas(
                t, [&](const storage::Record& m) { return campo(t, m, "codcon") == codcon; },
                [&](storage::Record& m) { return actualizarMovimiento(t, m, s, P); }));
            termo(abiertas, std::string(presupuesto::kTablasSistema) + codcon);
            termo(abiertas, std::string(presupuesto::kIntereses) + codcon);
        }
        return tx->commit();
    }();
    if (!st) return falla(st, linea), false;
    m_ctx.dialogs.message(core::Icon::Information, presupuesto::kRealizado);
    m_ctx.dialogs.message(core::Icon::Exclamation, presupuesto::kRecont);
    return true;
}

// Each sheet row has its own transaction here, so a failure leaves the pairs committed before it
// in place. Declining the question returns false before a table is opened.
bool Presupuesto::PRESUPUESTO() {
    if (!m_ctx.dialogs.ask(presupuesto::kPreguntaExclusivo, core::kTitulo, core::Icon::Exclamation,
                           true))
        return false;
    int linea = 0;
    auto st = [&]() -> storage::Status {
        auto folder = storage::DataFolder::open(m_ctx.session.dataFolder());
        if (!folder) return folder.status();
        // Used by position further down: 0 is the sheet, 1 the movements, 2 to 8 are TRACON01 to
        // TRACON07 and 9 to 15 TRAPRE01 to TRAPRE07. A change of order means changing the loop
        // bounds too.
        std::vector<std::string> nombres = {"ICMLQPRV", "ICTRAKEL"};
        for (const char* k : {"TRACON", "TRAPRE"})
            for (int mm = 1; mm <= 7; ++mm)
                nombres.push_back(k + std::string("0") + char('0' + mm));
        std::vector<std::unique_ptr<storage::Table>> tablas;
        for (const auto& n : nombres) {
            (void)m_ctx.workspace.close(n);
            auto t = (*folder)->openTable(
                n, {n == "ICMLQPRV" ? storage::OpenMode::Shared : storage::OpenMode::Exclusive, 0});
            if (!t) return t.status();
            tablas.push_back(std::move(*t));
        }
        auto filas = conceptos(*tablas[0]);
        if (!filas) return filas.status();
        const int abiertas = int(tablas.size());
        storage::Table& mov = *tablas[1];
        auto origenNuestro = [](storage::Table& t, const storage::Record& r) {
            return campo(t, r, "origen").starts_with(presupuesto::kOrigen);
        };
        for (const FilaHoja& s : *filas) {
            const std::string prdo = s["cod_prdo"], prco = s["cod_prco"];
            // Crossing needs both codes; with one missing it would write a blank over a code.
            if (prdo.empty() || prco.empty()) continue;
            linea = s.linea;
            const std::string codcon = s["codcon"], caption = s["actividad"];
            const std::string cxcvac = s["cxcvac"], cxcvan = s["cxcvan"];
            auto tx = (*folder)->begin();
            if (!tx) return tx.status();
            auto cruzar = [&](storage::Table& t) {
                return [&](storage::Record& r) {
                    // The codes come from the sheet and not from the row, so a second run writes
                    // the same values instead of swapping them back. The second poner stands left
                    // of the || so that it runs whatever c holds.
                    bool c = poner(t, r, "cod_prco", prdo);
                    return poner(t, r, "cod_prdo", prco) || c;
                };
            };
            STORAGE_TRY(cambiarFilas(
                mov, [&](const storage::Record& r) { return campo(mov, r, "codcon") == codcon; },
                cruzar(mov)));
            termo(abiertas, std::string(presupuesto::kTablasSistema) + caption);
            for (size_t k = 2; k < 9; ++k) {
                storage::Table& t = *tablas[k];
                STORAGE_TRY(cambiarFilas(
                    t,
                    [&](const storage::Record& r) {
                        const std::string codigo = campo(t, r, "codigo");
                        return (codigo == cxcvac || codigo == cxcvan) && origenNuestro(t, r);
                    },
                    cruzar(t)));
            }
            termo(abiertas, std::string(presupuesto::kTablasContabilidad) + caption);
            // The budget rows of the pair: the prco code positive, the prdo
            // code negative.
            for (int signo : {1, -1}) {
                const std::string& codigo = signo > 0 ? prco : prdo;
                for (size_t k = 9; k < 16; ++k) {
                    storage::Table& t = *tablas[k];
                    const int iMonto = t.fieldIndex("monto");
                    STORAGE_TRY(cambiarFilas(
                        t,
                        [&](const storage::Record& r) {
                            // A table without monto gives iMonto -1 and no row is picked, which
                            // keeps the lambda below from indexing with it.
                            return iMonto >= 0 && campo(t, r, "codigo") == codigo &&
                                   origenNuestro(t, r);
                        },
                        [&](storage::Record& r) {
                            const expr::Value& v = r[size_t(iMonto)];
                            if (!v.isNumber()) return false;
                            // The absolute value makes the result independent of the present sign:
                            // on the prco pass -500 becomes 500, on the prdo pass 500 becomes
                            // -500, and a row already right is not written.
                            const expr::Decimal a = v.number().abs();
                            const expr::Decimal nuevo = signo > 0 ? a : -a;
                            if (nuevo == v.number()) return false;
                            r[size_t(iMonto)] = expr::Value(nuevo);
                            return true;
                        }));
                }
                if (signo > 0)
                    termo(abiertas, std::string(presupuesto::kTablasPresupuesto) + caption);
            }
            STORAGE_TRY(tx->commit());
        }
        return storage::Status::ok();
    }();
    if (!st) return falla(st, linea), false;
    m_ctx.dialogs.message(core::Icon::Information, presupuesto::kElRealizado);
    return true;
}

}  // namespace processes
