#pragma once
// The "Aceptar" and "Cancelar" row of the process screens, at the right,
// neither pressed by Enter unless the screen makes one its default.
#include <QHBoxLayout>
#include <QPushButton>

#include "core/ui/qt_text.h"

namespace processes::ui {

inline QHBoxLayout* filaAceptarCancelar(QWidget* dueno, QPushButton** aceptar,
                                        QPushButton** cancelar) {
    *aceptar = new QPushButton(core::ui::toQ("Aceptar"), dueno);
    (*aceptar)->setObjectName(QStringLiteral("Command1"));
    *cancelar = new QPushButton(core::ui::toQ("Cancelar"), dueno);
    (*cancelar)->setObjectName(QStringLiteral("Command2"));
    auto* fila = new QHBoxLayout;
    fila->addStretch(1);
    for (QPushButton* b : {*aceptar, *cancelar}) {
        b->setAutoDefault(false);
        b->setDefault(false);
        fila->addWidget(b);
    }
    return fila;
}

}  // namespace processes::ui
