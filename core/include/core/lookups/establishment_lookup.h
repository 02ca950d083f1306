#pragma once
// The establishment lookup `frmf4` (window "Establecimientos"): the list of
// the establishments of ICMAE, its orders by the icmaex tags, the typing
// search, "BUSCAR", "FILTRAR" and "ACEPTAR", which hands the chosen
// establishment to the receiver that the calling screen bound under its
// selector F4DE. Closing the window any other way hands nothing. It reads ICMAE itself (a private
// workspace), shared, when it opens; the list, order and filter die with it.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/lookups/targets.h"
#include "core/session.h"
#include "storage/status.h"
#include "storage/table.h"

namespace core::lookups {

// One establishment as the lookup lists it and its writers copy it.
struct Establecimiento {
    uint32_t recno = 0;
    std::string matricula;  // as stored: five characters, blank-padded
    std::string nombreEst;
    std::string nombres;
    std::string apellidos;
    expr::Value numeroIde;  // number
    std::string codBarras;
    std::string numIdeEs;
    expr::Value tipoIdest;  // number
    bool industrial = false;
    bool comercial = false;
    bool servicios = false;
    bool financiero = false;
    expr::Value tipoIdent;  // number
    std::string direccion;
};

// One row of the list: the shown columns only (the carried fields are read
// from the table when a row is accepted).
struct EstablecimientoListado {
    uint32_t recno = 0;
    std::string matricula;  // as stored: five characters, blank-padded
    std::string nombreEst;
    std::string nombres;
    std::string apellidos;
    expr::Decimal numeroIde;
};

// Reads the row of a cursor or record into an Establecimiento.
class EstablecimientoReader {
public:
    explicit EstablecimientoReader(const storage::Table& icmae);
    Establecimiento fromRecord(const storage::Record& r, uint32_t recno) const;
    // Only the five listed fields (code, name, given names, surnames,
    // identification number); the carried ones are read on acceptance.
    EstablecimientoListado listedFromCursor(const storage::Cursor& c) const;

private:
    int m_matricula, m_nombreEst, m_nombres, m_apellidos, m_numeroIde, m_codBarras, m_numIdeEs,
        m_tipoIdest, m_industrial, m_comercial, m_servicios, m_financiero, m_tipoIdent, m_direccion;
    int m_matriculaWidth = 5;
};

// What a screen that opens the establishment lookup offers it, bound under
// the screen's F4DE selector while the screen is open (Targets::bindReceiver).
// The screen decides what the choice fills: its code box, its page of the
// establishment's data, LAMATRICULA.
class EstablishmentReceiver {
public:
    virtual ~EstablishmentReceiver() = default;
    // The code in the caller's registration-code box: the list opens on the
    // lowest code that begins with it.
    virtual std::string callerCode() const { return {}; }
    // Runs when the list opens (a caller refreshes its activity grid).
    virtual void lookupOpening() {}
    // "ACEPTAR": the chosen establishment, its carried fields read from the row.
    virtual void receive(const Establecimiento& e) = 0;
};

// The receiver of a screen with a "from" and a "to" account box: the
// chosen code, trimmed, goes into the first box when the session variable
// `foco` (FOCO, FOCO1 ...) is 1 and into the second for any other value.
// The screen binds it under its selector while it is open.
class RangeBoxesReceiver : public EstablishmentReceiver {
public:
    RangeBoxesReceiver(const Session& session, std::string_view foco, Slot& desde, Slot& hasta)
        : m_session(session), m_foco(foco), m_desde(desde), m_hasta(hasta) {}
    void receive(const Establecimiento& e) override;

private:
    const Session& m_session;
    std::string m_foco;
    Slot& m_desde;
    Slot& m_hasta;
};

class EstablishmentLookup {
public:
    // The orders of the header clicks, in column order; None is the stored order.
    enum class Order { None, Matricula, Nombre, Propietario, Apellidos, Identificacion };
    struct Column {
        std::string_view header;
        std::string_view field;
        Order order;
        std::string_view tag;
    };
    static const std::array<Column, 5>& columns();
    static constexpr std::string_view kCaption = "Establecimientos";

    EstablishmentLookup(Session& session, Targets& targets, std::filesystem::path dataFolder);
    ~EstablishmentLookup();

    // Reads the list and makes the row current: the first one, or, when the
    // receiver's code box holds text, the lowest code that begins with that
    // text. Tells the receiver the list is opening.
    storage::Status open();

    int rowCount() const { return static_cast<int>(m_view.size()); }
    const EstablecimientoListado& row(int position) const {
        return m_rows[static_cast<size_t>(m_view[static_cast<size_t>(position)])];
    }
    std::optional<int> current() const { return m_current; }  // position in the list shown
    void setCurrent(std::optional<int> position);
    Order order() const { return m_order; }
    bool filtered() const { return m_filtered; }

    // A header click: orders the list and keeps the current row.
    storage::Status orderBy(Order order);
    // The search box changed (moves the full list; nothing after "FILTRAR").
    void searchChanged(std::string_view text);
    // "BUSCAR": the establishment whose code equals the trimmed text.
    void buscar(std::string_view text);
    // "FILTRAR": the whole register again, narrowed to the words of the text.
    storage::Status filtrar(std::string_view text);
    // "ACEPTAR" or Enter in the list: hands the current establishment to the
    // receiver of F4DE; the window then closes. Nothing is handed when no row
    // is current or no receiver is bound.
    void aceptar();

private:
    storage::Status readAll(std::vector<EstablecimientoListado>& out);
    storage::Status sortView(Order order);
    std::optional<int> positionOf(int rowIndex) const;
    EstablishmentReceiver* receiver() const;

    Session& m_session;
    Targets& m_targets;
    std::filesystem::path m_folder;
    std::unique_ptr<storage::Table> m_table;
    std::vector<EstablecimientoListado> m_rows;
    std::vector<int> m_view;  // indexes into m_rows, in the order shown
    std::optional<int> m_current;
    Order m_order = Order::None;
    bool m_filtered = false;
};

}  // namespace core::lookups
