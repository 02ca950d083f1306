/*
 * Connects report forms to their logic through named fields and supplies the shared pieces for
 * building them. A form adds its fields to a Campos, passes it to enlazar, and places the
 * resulting controls with fila. Names are matched without regard to case.
 */
#pragma once
// The boxes of a report screen bound to its logic: each field read from and
// written to the logic's plain values through a pair of functions.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include <QBoxLayout>
#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "core/context.h"
#include "core/text.h"
#include "core/ui/buttons.h"
#include "core/ui/field_binding.h"
#include "core/ui/qt_text.h"

namespace reports::ui {

// The boxes' values: each field read from and written to the logic.
class Campos : public core::ui::FieldSource {
public:
    using Value = expr::Value;
    using Get = std::function<Value()>;
    using Set = std::function<void(const Value&)>;
    // The key is taken from f.name before f is moved. Adding a name twice replaces its functions
    // but lists the field twice in m_fields.
    void add(storage::FieldDef f, Get get, Set set) {
        m_acc[core::text::upper(f.name)] = {std::move(get), std::move(set)};
        m_fields.push_back(std::move(f));
    }
    const storage::Layout& fields() const override { return m_fields; }
    Value value(std::string_view f) const override {
        auto it = m_acc.find(core::text::upper(f));
        // An unknown name gives an empty Value, not an error.
        return it == m_acc.end() ? Value() : it->second.first();
    }
    bool setValue(std::string_view f, Value v) override {
        auto it = m_acc.find(core::text::upper(f));
        if (it != m_acc.end()) it->second.second(v);
        // True is returned for an unknown name as well, so the result does not tell whether
        // anything was stored.
        return true;
    }

private:
    storage::Layout m_fields;
    std::map<std::string, std::pair<Get, Set>> m_acc;
};

// Small pieces the report screens share.
inline expr::Date fechaDe(const expr::Value& v) {
    return v.isDate() ? v.date() : expr::Date{};
}
inline std::string textoDe(const expr::Value& v) {
    return v.isText() ? v.text() : std::string();
}
inline int enteroDe(const expr::Value& v) {
    // Anything but a number counts as 0.
    return v.isNumber() ? static_cast<int>(v.number().toInt64()) : 0;
}

using core::ui::boton;
using core::ui::Botones;
using core::ui::botones;

inline void preparar(QDialog* d, std::string_view name, std::string_view caption) {
    d->setObjectName(core::ui::toQ(name));
    d->setWindowTitle(core::ui::toQ(caption));
    d->setModal(false);
    // The dialog deletes itself on close, so it must have been created with new, never on the
    // stack.
    d->setAttribute(Qt::WA_DeleteOnClose);
}

// parent owns the binding. The binding refers to campos and ctx, so both must remain valid while
// it is in use.
inline core::ui::FieldBinding* enlazar(core::Context& ctx, Campos& campos, QObject* parent) {
    auto* b = new core::ui::FieldBinding(campos, ctx.dialogs, parent);
    b->currentYear = [&ctx] {
        const expr::Date d = ctx.session.today();
        // With no session date, 2000 serves as the current year.
        return d.isEmpty() ? 2000 : d.year();
    };
    return b;
}

inline void fila(QGridLayout* grid, int r, QWidget* parent, const char* caption, QWidget* w) {
    grid->addWidget(new QLabel(QString::fromUtf8(caption), parent), r, 0);
    grid->addWidget(w, r, 1);
}

}  // namespace reports::ui
