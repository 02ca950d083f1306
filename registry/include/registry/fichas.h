#pragma once
// The register of establishments "Establecimientos" (frmfichas) with its
// record bar: one ICMAE record at a time, browsed in stored order, added,
// edited, undone, saved, deleted, searched and printed. No widgets: the form
// binds its controls to value()/setValue() and the actions below, and shows
// what refresh() tells it through the view.
//
// The record bar is the shared one (core/record_bar.h); the register supplies
// its hooks: the code box's check and the required fields before "Grabar",
// the code checked again against the stored rows inside the save's
// transaction, the special-discount row of ICMATDES written in that same
// transaction, and the lists and heading lines after every move. A failed
// write leaves both tables as they were and keeps the user's edits on screen
// (the bar stays in adding or editing, so "Grabar" may be tried again).
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/lookups/search_dialog.h"
#include "core/lookups/targets.h"
#include "core/record_bar.h"
#include "registry/auxiliares.h"
#include "registry/liquidacion.h"
#include "registry/record_bar.h"
#include "storage/table.h"

namespace registry {

inline constexpr std::string_view kIcmae = "ICMAE";
inline constexpr std::string_view kIcmatdes = "ICMATDES";
inline constexpr std::string_view kFotoDefecto = "casablanca.bmp";
// The register's lock file in the data folder.
inline constexpr std::string_view kLockName = "FRMFICHAS";

// What the register asks of its form. Every member has a do-nothing default
// so tests implement only what they look at.
class FichasView {
public:
    virtual ~FichasView() = default;
    // The record, the mode or the buttons changed: show them again.
    virtual void refresh() {}
    // A refused input: the focus goes to the control bound to `field`
    // (for an option group: its first option) on the page that holds it.
    virtual void focusField(std::string_view /*field*/) {}
    // "Nuevo": the focus goes to the first page.
    virtual void showFirstPage() {}
    // cmdPrint: preview a report layout over ICMAE.
    virtual void previewReport(const std::filesystem::path& /*layout*/) {}
    // The lists of the "LIQUIDACIÓN" page: refreshed for the current record
    // after every move while browsing and when a deletion is declined
    // (actualizagrid), emptied for a new record (limpiargrid).
    virtual void actualizagrid() {}
    virtual void limpiargrid() {}
    // cmdFind: the search dialog "Buscar" over the register.
    virtual void find() {}
    // cmdExit: the screen closes.
    virtual void closeScreen() {}
};

class Fichas : public core::lookups::RegisterView {
public:
    using Mode = core::RecordBar::Mode;

    Fichas(core::Context& ctx, core::lookups::Targets& targets, std::filesystem::path dataFolder,
           FichasView* view = nullptr);
    ~Fichas() override;
    Fichas(const Fichas&) = delete;
    Fichas& operator=(const Fichas&) = delete;

    void setView(FichasView* view) { m_view = view; }
    // Takes the register's lock over the data folder, opens ICMAE shared and
    // shows its first record. An error is a value; the screen then cannot
    // open. Another workstation's register on the folder: a stop message
    // here, Locked, and heldElsewhere().
    storage::Status open();
    bool heldElsewhere() const { return m_heldElsewhere; }

    // State.
    Mode mode() const;
    bool editMode() const { return mode() != Mode::Browsing; }  // EditMode
    bool addMode() const { return mode() == Mode::Adding; }     // AddMode
    bool topFile() const;
    bool endFile() const;
    bool readOnly() const;
    uint32_t recno() const;  // 0: no record (empty table, or a new one)
    BarButtons buttons() const;
    bool canClose() const { return mode() == Mode::Browsing; }
    // The two option groups of the owner ("Tipo de Identificación", person)
    // are enabled while adding or editing.
    bool ownerGroupsEnabled() const { return editMode(); }
    bool digveriEnabled() const { return m_digveriEnabled; }
    // The shared bar under the register, for the bar's widget.
    core::RecordBar& bar();

    // The fields of the shown record (any case). Texts come without trailing
    // blanks; setValue cuts a text to its field's width and turns the code to
    // upper case.
    const storage::Layout& fields() const;
    expr::Value value(std::string_view field) const;
    std::string text(std::string_view field) const;
    expr::Decimal number(std::string_view field) const;
    bool setValue(std::string_view field, expr::Value v);
    // The heading line of "REPRESENTANTE" and "LIQUIDACIÓN".
    std::string heading() const;
    // The picture to show: foto (a path relative to the data folder when the
    // picture lies in it), or casablanca.bmp of the data folder.
    std::filesystem::path picture() const;
    // The special-discount list of the "LIQUIDACIÓN" page (stored in ICMATDES
    // by "Grabar").
    const std::string& descuentos() const { return m_descuentos; }
    void setDescuentos(std::string list) { m_descuentos = std::move(list); }

    // The record bar.
    void top();
    void prev();
    void next();
    void end();
    void addOrSave();   // cmdAdd: "Nuevo" / "Grabar"
    void editOrUndo();  // cmdEdit: "Editar" / "Deshacer"
    void add();         // "Nuevo"
    bool save();        // "Grabar"; true when stored
    void edit();        // "Editar"
    void undo();        // "Deshacer"
    void remove();      // "Borrar"
    void print();       // "Imprimir"
    void find();        // "Buscar": the view's search dialog, then the record found
    void exit();        // "Salir"

    // The code box: focus received, Escape pressed in it, focus leaving it
    // (false: refused, the focus stays).
    void codeFocused();
    void codeEscape() { m_salir = true; }
    void screenFocused() { m_salir = false; }
    bool codeLeft();
    // The name box cannot be left while empty (no message).
    bool nameLeft() const;
    // "Tipo de Identificación" chosen by the user: 1 "C. C.", 2 "Nit".
    void chooseTipoIdent(int option);
    // "Número de Identificación" left: the check digit when "Nit" is chosen.
    void numeroIdeLeft();
    // Enter in "Alto Mts": the volume of the premises.
    void altoEnter();
    // The picture button.
    void pictureButton();

    // The "AUXILIARES" page is shown: its definitions are read again.
    void showAuxPage();
    const CamposAux& camposAux() const { return m_aux; }
    bool auxVisible(int n) const;
    // F4 in auxiliary box n: fills ICF4AUX and sets CAUALAUX; true when the
    // picker is to open.
    bool auxF4(int n);

    // ---- the "LIQUIDACIÓN" page ----
    // What the pickers change is held here and stored by "Grabar", after its
    // checks and inside its transaction, under the stored code; "Deshacer"
    // and every move drop it. The lists below show it already.
    int ano() const;  // the working year
    // A click on a group box ("I", "C", "S", "F"): while adding or editing
    // the box toggles and true is returned (the check list is to open).
    bool grupoClick(char grupo);
    // The check list's rows: the group's catalogue, ticked as held or stored.
    storage::Result<std::vector<Actividad>> checkListGrupo(char grupo);
    // "Aceptar": the ticked rows become the group's activities and the group
    // box follows them (ticked when at least one is). "Cancelar": the box goes
    // back as it was before the click.
    void aceptarGrupo(char grupo, const std::vector<Actividad>& rows);
    void cancelarGrupo(char grupo);
    // The lists of the page for the record shown.
    std::vector<Actividad> actividades() const;
    std::vector<Juego> juegos() const;
    std::vector<OtroEstablecimiento> otros() const;
    // The games picker: its title and rows (TEMPOJUEG written); "Aceptar"
    // holds the ticked games, sets valorjuego and juegosazar and stores the
    // card ("Grabar", with its checks; from browsing the card is edited
    // first). False when the card was not stored.
    std::string tituloJuegos() const;
    storage::Result<std::vector<Juego>> abrirJuegos();
    bool aceptarJuegos(const std::vector<Juego>& rows);
    // The other establishments: title, rows, and "Salir", which holds the
    // rows; from browsing the card is stored at once as above.
    std::string tituloOtros() const;
    bool salirOtros(const std::vector<OtroEstablecimiento>& rows);
    // "Activo" ticked or unticked by the user: f_inactivo cleared or stamped
    // with the working date.
    void activoClick(bool on);
    // "No. Cuotas" and the number of weights: an empty value becomes 1.
    void numeroLeft(std::string_view field);
    // "Descuentos Especiales": "Si" while adding or editing returns true (the
    // lookup of ICDESESP is to open, its choice appended to the list); "No"
    // empties the list.
    bool descuentoSi();
    void descuentoNo();
    bool hasPendingCompanions() const;

    // The search dialog positions the register on the first establishment,
    // in stored order, whose code begins with the prefix.
    void positionOnPrefix(std::string_view prefix) override;
    void refresh() override;  // after the search dialog closed

private:
    struct Impl;
    struct Hooks;
    void notifyView();
    void focus(std::string_view field);
    bool requiredFieldsPresent();
    void loadDescuentos();
    // True when another row holds `code`; an unreadable ICMAE is an error.
    storage::Result<bool> codeStoredElsewhere(std::string_view code) const;
    void codeCheckFailed(const storage::Status& s);
    bool checkCodeInsideSave();
    storage::Status writeDescuentos(storage::DataFolder& folder);
    storage::Status writeCompanions(storage::DataFolder& folder);
    std::vector<std::string> codigosGrupo(char grupo) const;
    bool storeCard();
    std::string storedCode() const;
    void clearPending();
    void printLayout();

    core::Context& m_ctx;
    core::lookups::Targets& m_targets;
    std::filesystem::path m_folder;
    FichasView* m_view;
    std::unique_ptr<Impl> m_impl;

    bool m_digveriEnabled = false;
    bool m_heldElsewhere = false;
    bool m_salir = false;
    std::string m_oldMatricula;
    std::string m_descuentos;
    std::filesystem::path m_shownPicture;  // chosen while adding: shown only
    CamposAux m_aux;
    // Companion rows held for "Grabar".
    std::map<char, std::vector<ActividadGuardada>> m_pendActividades;
    std::optional<std::vector<Juego>> m_pendJuegos;
    std::optional<std::vector<OtroEstablecimiento>> m_pendOtros;
    std::map<char, bool> m_grupoAntes;  // group boxes before the click
};

}  // namespace registry
