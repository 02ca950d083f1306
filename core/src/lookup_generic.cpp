#include <algorithm>

#include "core/lookups/account_charts.h"
#include "core/lookups/generic_lookup.h"
#include "core/lookups/table_access.h"
#include "core/lookups/text_match.h"

namespace core::lookups {

namespace {

bool sameName(std::string_view a, std::string_view b) {
    return text::upper(a) == text::upper(b);
}

std::string fieldText(const FieldReader& f, std::string_view name) {
    return textOf(f(name));
}

GenericLookupSpec ebade(std::string caption, std::string tipo) {
    GenericLookupSpec s;
    s.caption = std::move(caption);
    s.tabla = "ICEBADE";
    s.where = [tipo](const FieldReader& f) { return text::trimmed(fieldText(f, "tipo")) == tipo; };
    s.columns = {{"tipo", "Tipo", 40}, {"codigo", "Código", 100}, {"nombre", "Nombre", 250}};
    s.elcampo = "codigo";
    return s;
}

}  // namespace

GenericLookup::GenericLookup(Session& session, Dialogs& dialogs, Targets& targets,
                             std::filesystem::path dataFolder, GenericLookupSpec setup)
    : m_session(session),
      m_dialogs(dialogs),
      m_targets(targets),
      m_folder(std::move(dataFolder)),
      m_spec(std::move(setup)) {}

storage::Status GenericLookup::open() {
    auto t = openShared(m_folder, m_spec.tabla);
    if (!t) return t.status();
    storage::Table& tab = *t.value();
    std::vector<int> idx;
    m_isText.clear();
    for (const auto& c : m_spec.columns) {
        int i = tab.fieldIndex(c.field);
        idx.push_back(i);
        char type = i >= 0 ? tab.fields()[static_cast<size_t>(i)].type : 'C';
        m_isText.push_back(type == 'C' || type == 'M');
    }
    m_all.clear();
    for (auto c = tab.scan(); c.valid();) {
        FieldReader reader = [&](std::string_view name) {
            int i = tab.fieldIndex(name);
            return i >= 0 ? c.get(i) : expr::Value(std::string());
        };
        if (!m_spec.where || m_spec.where(reader)) {
            std::vector<std::string> cells;
            for (int i : idx) cells.push_back(i >= 0 ? displayText(c.get(i)) : std::string());
            m_all.push_back(std::move(cells));
        }
        STORAGE_TRY(c.next());
    }
    m_shown = m_all;
    m_current = m_shown.empty() ? std::nullopt : std::optional<int>(0);
    return {};
}

const std::string& GenericLookup::cell(int position, int column) const {
    return m_shown[static_cast<size_t>(position)][static_cast<size_t>(column)];
}

void GenericLookup::setCurrent(std::optional<int> position) {
    if (position && (*position < 0 || *position >= rowCount())) position.reset();
    m_current = position;
}

void GenericLookup::filtrar(std::string_view text) {
    std::string t = text::trimmed(text);
    if (t.empty()) {
        m_shown = m_all;
    } else {
        std::vector<std::string> words = splitWords(t);
        std::vector<std::vector<std::string>> kept;
        for (auto& r : m_shown) {
            bool ok = std::all_of(words.begin(), words.end(), [&](const std::string& w) {
                for (size_t c = 0; c < r.size(); ++c)
                    if (m_isText[c] && text::contains(r[c], w)) return true;
                return false;
            });
            if (ok) kept.push_back(r);
        }
        m_shown = std::move(kept);
    }
    m_current = m_shown.empty() ? std::nullopt : std::optional<int>(0);
}

void GenericLookup::aceptar() {
    if (!m_current) return;
    int col = -1;
    for (size_t i = 0; i < m_spec.columns.size(); ++i)
        if (sameName(m_spec.columns[i].field, m_spec.elcampo)) col = static_cast<int>(i);
    if (col < 0) return;
    const std::string value = text::trimmedRight(cell(*m_current, col));
    const std::string sel = m_session.text(var::kF4de);
    const std::string tabla(screen::kFrmtabla);

    // The list with the value appended after a comma; nothing (after the
    // message) when a code already one of its items is refused.
    auto appended = [&](std::string_view now, bool refuseRepeated) -> std::optional<std::string> {
        if (refuseRepeated && text::listIncludes(now, value)) {
            m_dialogs.stop(kMsgConceptoIncluido);
            return std::nullopt;
        }
        std::string t = text::trimmed(now);
        return t.empty() ? value : t + "," + value;
    };
    auto appendList = [&](const SlotKey& key, bool refuseRepeated) {
        if (auto list = appended(m_targets.readText(key), refuseRepeated))
            m_targets.write(key, *list);
    };

    if (sel == f4de::kTarjetas || sel == f4de::kEbade || sel == f4de::kEfectivo ||
        sel == f4de::kBancos || sel == f4de::kParafact || sel == f4de::kCamposfact ||
        sel == f4de::kDesesp) {
        // The screen that set the selector names its own box for the column taken.
        PickReceiver* receiver = m_targets.pickReceiver(sel);
        Slot* box = receiver ? receiver->pickBox(m_spec.elcampo) : nullptr;
        if (!box) return;
        if (sel == f4de::kDesesp) {
            // The register's granted special discounts: a list, repeats allowed.
            expr::Value now = box->value();
            if (auto list = appended(now.isText() ? now.text() : std::string(), false))
                box->setValue(*list);
        } else {
            box->setValue(value);
        }
    } else if (sel == f4de::kConceptos) {
        const std::string code = text::upperTrimmed(m_session.text(var::kElcodigo));
        if (code == "INAAN" || code == "DEAAN" || code == "DIAAC") {
            // The concept list of INAAN and DEAAN is column 3, of DIAAC column 5.
            appendList({tabla, gridCell(code == "DIAAC" ? 5 : 3)}, true);
            m_targets.run({tabla, std::string(ctl::kGridRefresh)});
        } else if (code == "DESES") {
            appendList({tabla, gridCell(6)}, false);
            m_targets.run({tabla, std::string(ctl::kGridRefresh)});
        }
    } else if (m_spec.eltext) {
        std::string now = m_targets.readText(*m_spec.eltext);
        if (text::contains(now, value)) {
            m_dialogs.stop(kMsgConceptoIncluido);
            return;
        }
        m_targets.write(*m_spec.eltext, text::trimmed(now) + value);
    }
}

namespace generic {

GenericLookupSpec tarjetas() {
    return ebade("Tabla de Tarjetas", "TJ");
}
GenericLookupSpec efectivo() {
    return ebade("Tabla de Bancos", "FE");
}
GenericLookupSpec depositos() {
    return ebade("Entidades Bancarias para Depósito", "DP");
}

GenericLookupSpec bancos() {
    GenericLookupSpec s;
    s.caption = "Tabla de Bancos";
    s.tabla = std::string(charts::kQxbanco);
    s.columns = {{std::string(charts::kBancoNombre), "Nombre", 250},
                 {std::string(charts::kBancoNumero), "No. de Banco", 100}};
    s.elcampo = std::string(charts::kBancoNombre);
    return s;
}

GenericLookupSpec conceptos() {
    GenericLookupSpec s;
    s.caption = "Tabla de Conceptos";
    s.tabla = "ICCONCEP";
    s.where = [](const FieldReader& f) { return text::trimmed(fieldText(f, "codcon")) != "OPERA"; };
    s.columns = {{"codcon", "Código", 80}, {"descripcio", "Descripción", 300}};
    s.elcampo = "codcon";
    return s;
}

GenericLookupSpec conceptosBase(std::string_view conceptoAbierto) {
    GenericLookupSpec s = conceptos();
    std::string open = text::trimmed(conceptoAbierto);
    s.where = [open](const FieldReader& f) {
        std::string c = text::trimmed(fieldText(f, "codcon"));
        return c != "OPERA" && c != open;
    };
    s.columns[1].header = "Descripcio";
    s.eltext = SlotKey{std::string(screen::kFrmtabla), gridCell(7)};
    return s;
}

GenericLookupSpec descuentosEspeciales() {
    GenericLookupSpec s;
    s.caption = "Tabla de Descuentos Especiales";
    s.tabla = "ICDESESP";
    s.columns = {{"codigo", "Código", 80}, {"descripcio", "Descripción", 300}};
    s.elcampo = "codigo";
    return s;
}

GenericLookupSpec formatosFacturacion() {
    GenericLookupSpec s;
    s.caption = "Formatos de Facturación";
    s.tabla = "ICFCTRA";
    s.columns = {{"codigo", "Código", 80}, {"descripcio", "Descripción", 300}};
    s.elcampo = "codigo";
    return s;
}

GenericLookupSpec camposFacturacion() {
    GenericLookupSpec s;
    s.caption = "Campos Informe de Facturación";
    s.tabla = "ICCAMFAC";
    s.columns = {{"campo", "Nombre", 150}, {"descripcio", "Porcentaje", 300}};
    s.elcampo = "campo";
    return s;
}

}  // namespace generic

std::optional<GenericLookupSpec> txtf4Dialog(std::string_view sel, Txtf4Field field,
                                             std::string_view boxText) {
    if (!text::trimmed(boxText).empty()) return std::nullopt;
    if (sel == f4de::kTarjetas) return generic::tarjetas();
    if (sel == f4de::kEfectivo || sel == f4de::kBancos)
        return field == Txtf4Field::Entidad ? generic::efectivo() : generic::bancos();
    if (sel == f4de::kEbade) return generic::depositos();
    if (sel == f4de::kParafact) return generic::formatosFacturacion();
    return std::nullopt;
}

}  // namespace core::lookups
