/*
 * Edits report definitions, each a name with a set of column concepts, by passing this object to a
 * record bar as its handler. Record fields are copied into nombre and columnas for the screen, and
 * copied back when a record is collected. A concept lookup starts by leaving its target in session
 * variables, and its choice comes back through the slot for that column.
 */
#include "reports/recibo.h"

#include "core/settings.h"
#include "core/text.h"

namespace reports {

namespace var = core::settings;
using expr::Value;

namespace {
// A value that is not text, such as a number, becomes an empty string; only trailing blanks are
// cut.
std::string textoDe(const Value& v) {
    return v.isText() ? core::text::trimmedRight(v.text()) : std::string();
}
}  // namespace

DefinicionesRecibo::DefinicionesRecibo(core::Session& session, core::Dialogs& dialogs,
                                       core::lookups::Targets& targets)
    : m_session(session),
      m_targets(targets),
      m_bar(std::make_unique<registry::Picbtns>(dialogs, session.dataFolder(),
                                                std::string(recibo::kTabla), this)) {
    // The lambdas keep this and a copy of i, so a slot must not outlive the object, nor the object
    // change address.
    for (int i = 0; i < recibo::kColumnas; ++i)
        m_slots[static_cast<size_t>(i)] = std::make_unique<core::lookups::FunctionSlot>(
            [this, i] { return Value(columnas[static_cast<size_t>(i)]); },
            [this, i](const Value& v) {
                columnas[static_cast<size_t>(i)] = textoDe(v);
                if (onShow) onShow();
            });
    m_targets.bindConceptReceiver(recibo::kFormulario, this);
}

// Unbinding keeps the targets from holding a pointer to a destroyed receiver, so they must outlive
// this object.
DefinicionesRecibo::~DefinicionesRecibo() {
    m_targets.bindConceptReceiver(recibo::kFormulario, nullptr);
}

storage::Status DefinicionesRecibo::abrir() {
    m_session.set(var::kF4concepto, true);
    m_session.set(var::kLoquelleva, std::string());
    m_session.set(var::kLaposicion, 0);
    m_session.set(var::kNomformulario, std::string(recibo::kFormulario));
    return m_bar->open();
}

// Columna 3 stores position 3 and names the box kCajas[2]; conceptBox(3) then returns slot 2.
// Outside edit mode or the range 1 to kColumnas, the session stays untouched.
bool DefinicionesRecibo::prepararLookup(int columna) {
    if (!m_bar->editMode() || columna < 1 || columna > recibo::kColumnas) return false;
    m_session.set(var::kF4concepto, true);
    m_session.set(var::kNomformulario, std::string(recibo::kFormulario));
    m_session.set(var::kLaposicion, columna);
    m_session.set(var::kLoquelleva,
                  std::string(recibo::kFormulario) + "." +
                      std::string(recibo::kCajas[static_cast<size_t>(columna - 1)]) + ".VALUE");
    return true;
}

// True lets the caller close; false means the key was spent on undoing the edit.
bool DefinicionesRecibo::escape() {
    if (m_bar->editMode()) {
        m_bar->undo();
        return false;
    }
    return true;
}

void DefinicionesRecibo::show(const storage::Record& record) {
    storage::Table* t = m_bar->table();
    // Field positions are looked up once, when a table is first available, and collect reuses
    // them.
    if (t && m_iNombre < 0) {
        m_iNombre = t->fieldIndex("nombre");
        for (int i = 0; i < recibo::kColumnas; ++i)
            m_iCol[static_cast<size_t>(i)] = t->fieldIndex("col" + std::to_string(i + 1));
    }
    auto campo = [&](int i) {
        return i >= 0 && static_cast<size_t>(i) < record.size()
                   ? textoDe(record[static_cast<size_t>(i)])
                   : std::string();
    };
    nombre = campo(m_iNombre);
    for (int i = 0; i < recibo::kColumnas; ++i)
        columnas[static_cast<size_t>(i)] = campo(m_iCol[static_cast<size_t>(i)]);
    if (onShow) onShow();
}

void DefinicionesRecibo::collect(storage::Record& record) {
    // A negative index, or one past the end of the record, is skipped, so the record is never
    // resized.
    auto poner = [&](int i, const std::string& v) {
        if (i >= 0 && static_cast<size_t>(i) < record.size())
            record[static_cast<size_t>(i)] = Value(v);
    };
    poner(m_iNombre, nombre);
    for (int i = 0; i < recibo::kColumnas; ++i)
        poner(m_iCol[static_cast<size_t>(i)], columnas[static_cast<size_t>(i)]);
}

void DefinicionesRecibo::close() {
    if (onClose) onClose();
}

core::lookups::Slot* DefinicionesRecibo::conceptBox(int laposicion) {
    if (laposicion < 1 || laposicion > recibo::kColumnas) return nullptr;
    return m_slots[static_cast<size_t>(laposicion - 1)].get();
}

}  // namespace reports
