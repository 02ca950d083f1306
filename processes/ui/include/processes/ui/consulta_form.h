#pragma once
// The screen "Consulta" (modal, above the other windows): the table's name,
// the condition and the fields; "Aceptar" (which Enter does not press) shows
// the rows in a read-only browse window and leaves the screen open for
// another query; "Cancelar" and Esc close it.
#include <QDialog>

#include "processes/consulta.h"

class QLineEdit;
class QPushButton;
class QTableView;

namespace processes::ui {

class ConsultaForm : public QDialog {
public:
    ConsultaForm(core::Context& ctx, QWidget* parent = nullptr);

    QLineEdit* tabla() const { return m_tabla; }
    QLineEdit* condicion() const { return m_condicion; }
    QLineEdit* campos() const { return m_campos; }
    QPushButton* aceptar() const { return m_aceptar; }
    QPushButton* cancelar() const { return m_cancelar; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void alAceptar();

    ConsultaTablas m_logica;
    QLineEdit* m_tabla = nullptr;
    QLineEdit* m_condicion = nullptr;
    QLineEdit* m_campos = nullptr;
    QPushButton* m_aceptar = nullptr;
    QPushButton* m_cancelar = nullptr;
};

// The browse window of a result: one column per field or expression, one
// line per row, read-only; Esc closes it.
class ResultadoConsulta : public QDialog {
public:
    ResultadoConsulta(const QString& titulo, storage::query::RowSet filas,
                      QWidget* parent = nullptr);
    QTableView* grilla() const { return m_grilla; }

private:
    storage::query::RowSet m_filas;
    QTableView* m_grilla = nullptr;
};

}  // namespace processes::ui
