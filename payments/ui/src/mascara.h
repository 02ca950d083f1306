#pragma once
// Amounts as the payments screens show them.
#include <QLineEdit>
#include <QString>

#include <string>

#include "core/ui/qt_text.h"
#include "expr/decimal.h"

namespace payments::ui {

// An amount as the masks show it: thousands separated by commas, two decimals.
inline QString conMascara(const expr::Decimal& d) {
    std::string s = d.round(2).toString(2);
    const bool neg = !s.empty() && s[0] == '-';
    if (neg) s.erase(0, 1);
    const size_t punto = s.find('.');
    std::string entero = s.substr(0, punto),
                resto = punto == std::string::npos ? "" : s.substr(punto);
    std::string out;
    for (size_t i = 0; i < entero.size(); ++i) {
        if (i > 0 && (entero.size() - i) % 3 == 0) out += ',';
        out += entero[i];
    }
    return core::ui::toQ((neg ? "-" : "") + out + resto);
}

// A read-only amount box of the screens' totals: right-aligned, out of the
// Tab order.
inline QLineEdit* cajaDeMonto(QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setReadOnly(true);
    e->setFocusPolicy(Qt::NoFocus);
    e->setAlignment(Qt::AlignRight);
    return e;
}

}  // namespace payments::ui
