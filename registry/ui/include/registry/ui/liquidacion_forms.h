#pragma once
// The pickers of the register's "LIQUIDACIÓN" page on widgets: the check list
// of activities (form1), the games of chance (formjuegos), the other
// establishments (otrosest) and the activity list of billing and
// corrections (f4act). Each edits rows held in memory; the register's logic
// (or, for the activity list, registry::ListaActividadesF4) stores them.
#include <QDialog>
#include <functional>
#include <memory>
#include <vector>

#include "core/ports/dialogs.h"
#include "registry/liquidacion.h"

class QLineEdit;
class QTableWidget;

namespace registry::ui {

// "Aceptar" (or Enter in the grid) accepts, "Cancelar" rejects.
class ActividadesCheckForm : public QDialog {
public:
    ActividadesCheckForm(core::Dialogs& dialogs, std::vector<Actividad> rows, const QString& title,
                         QWidget* parent = nullptr);
    const std::vector<Actividad>& rows() const { return m_rows; }
    int current() const;
    QTableWidget* grid() const { return m_grid; }
    QLineEdit* searchBox() const { return m_search; }
    void search(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void cellChanged(int row, int column);
    core::Dialogs& m_dialogs;
    std::vector<Actividad> m_rows;
    QTableWidget* m_grid;
    QLineEdit* m_search;
    bool m_filling = false;
};

class JuegosForm : public QDialog {
public:
    JuegosForm(core::Dialogs& dialogs, std::vector<Juego> rows, const QString& title,
               QWidget* parent = nullptr);
    const std::vector<Juego>& rows() const { return m_rows; }
    QTableWidget* grid() const { return m_grid; }

private:
    void show(int row);
    void cellChanged(int row, int column);
    core::Dialogs& m_dialogs;
    std::vector<Juego> m_rows;
    QTableWidget* m_grid;
    bool m_filling = false;
};

// Left only by "Salir" (accepted); the close box and Escape do nothing.
class OtrosForm : public QDialog {
public:
    OtrosForm(core::Dialogs& dialogs, std::vector<OtroEstablecimiento> rows, const QString& title,
              QWidget* parent = nullptr);
    std::vector<OtroEstablecimiento> rows() const;
    QTableWidget* grid() const { return m_grid; }
    void nuevo();
    void eliminar();

protected:
    void reject() override {}
    void closeEvent(QCloseEvent* e) override;

private:
    core::Dialogs& m_dialogs;
    QTableWidget* m_grid;
};

// "Actividades": the establishment's activity list. F4 (or Enter on an
// empty code) opens the check list "Cuadro de Actividades"; "Salir" stores
// and accepts; Escape closes without storing.
class ListaActividadesForm : public QDialog {
public:
    ListaActividadesForm(core::Dialogs& dialogs, ListaActividadesF4& logic,
                         QWidget* parent = nullptr);
    QTableWidget* grid() const { return m_grid; }
    const std::optional<ListaActividadesF4::Eleccion>& eleccion() const { return m_eleccion; }
    void pick();  // the check list for the current row
    void salir();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void fill();
    core::Dialogs& m_dialogs;
    ListaActividadesF4& m_logic;
    QTableWidget* m_grid;
    std::optional<ListaActividadesF4::Eleccion> m_eleccion;
};

}  // namespace registry::ui
