#pragma once
// The push buttons of a screen: none takes Enter by itself (a screen's
// Enter moves between its boxes), and the row of "Aceptar" and "Cancelar"
// at its foot.
#include <QBoxLayout>
#include <QPushButton>
#include <QString>

namespace core::ui {

// From then on, Enter on a push button that has the focus presses it, in
// every window of the program (the buttons below take no Enter otherwise).
void enterPressesFocusedButton();

inline QPushButton* boton(QWidget* parent, const char* text, const char* name = nullptr) {
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    if (name) b->setObjectName(QString::fromUtf8(name));
    b->setAutoDefault(false);
    return b;
}

struct Botones {
    QPushButton* aceptar = nullptr;
    QPushButton* cancelar = nullptr;
};

// "Aceptar" and, when asked, "Cancelar", on the right of a row added to `top`.
inline Botones botones(QWidget* parent, QBoxLayout* top, bool conCancelar = true) {
    auto* fila = new QHBoxLayout;
    fila->addStretch();
    Botones b{boton(parent, "Aceptar"), conCancelar ? boton(parent, "Cancelar") : nullptr};
    fila->addWidget(b.aceptar);
    if (b.cancelar) fila->addWidget(b.cancelar);
    top->addLayout(fila);
    return b;
}

}  // namespace core::ui
