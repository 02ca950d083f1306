#pragma once
// The screen "Establecimientos" on widgets: the record bar along the top and
// the page frame with "ESTABLECIMIENTO", "REPRESENTANTE", "LIQUIDACIÓN" and
// "AUXILIARES". Every control is bound to a field of the register's logic
// (registry::Fichas), which holds every rule; the form copies values both
// ways, applies the mode to the controls and opens the dialogs the logic
// asks for, the pickers of the "LIQUIDACIÓN" page among them.
#include <QDialog>
#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/context.h"
#include "core/lookups/targets.h"
#include "core/ui/field_binding.h"
#include "core/ui/record_bar_widget.h"
#include "registry/fichas.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QTableWidget;
class QLabel;
class QLineEdit;
class QTabWidget;
class QWidget;

namespace registry::ui {

// The register's record bar: the shared bar widget with the register's texts.
using RecordBar = core::ui::RecordBarWidget;

class FichasForm : public QDialog, public FichasView {
public:
    enum Page { kEstablecimiento, kRepresentante, kLiquidacion, kAuxiliares };

    FichasForm(core::Context& ctx, core::lookups::Targets& targets,
               const std::filesystem::path& dataFolder, QWidget* parent = nullptr);
    ~FichasForm() override;

    // Opens the tables; false (after a message) when the screen cannot open.
    bool load();
    Fichas& logic() { return *m_logic; }
    // Where the lookups opened from this screen write (instance frmfichas).
    core::lookups::Targets& targets() { return m_targets; }
    RecordBar* bar() const { return m_bar; }
    QTabWidget* pages() const { return m_pages; }
    // The frame of "LIQUIDACIÓN" under its heading line.
    QWidget* liquidacionFrame() const { return m_liquidacion; }
    // The control bound to a field (line edit, check box, or an option
    // group's first button); nullptr when none.
    QWidget* control(std::string_view field) const;
    core::ui::FieldBinding& fieldBinding() { return *m_fields; }
    QLineEdit* auxBox(int n) const { return m_auxBoxes[static_cast<size_t>(n - 1)]; }
    QLabel* auxCaption(int n) const { return m_auxCaptions[static_cast<size_t>(n - 1)]; }

    // Report preview (the dispatcher's); nothing when not set.
    std::function<void(const std::filesystem::path&)> onPreview;
    // The lists of the "LIQUIDACIÓN" page plug in here.
    std::function<void()> onActualizagrid;
    std::function<void()> onLimpiargrid;

    // FichasView
    void refresh() override;
    void focusField(std::string_view field) override;
    void showFirstPage() override;
    void previewReport(const std::filesystem::path& layout) override;
    void actualizagrid() override {
        fillLists();
        if (onActualizagrid) onActualizagrid();
    }
    void limpiargrid() override {
        fillLists();
        if (onLimpiargrid) onLimpiargrid();
    }
    // The page's lists and its pickers.
    QTableWidget* listaActividades() const { return m_listaAct; }
    QTableWidget* listaJuegos() const { return m_listaJue; }
    QTableWidget* listaOtros() const { return m_listaOtr; }
    QCheckBox* grupoBox(size_t i) const { return m_grupos[i]; }
    QLineEdit* descuentosBox() const { return m_descuentos; }
    void openGrupo(char code);
    void openJuegos();
    void openOtros();
    void openDescuentos();
    void find() override;
    void closeScreen() override;

protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;  // Escape closes only while browsing
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* e) override;  // the screen receiving the focus

private:
    struct Source;
    QWidget* buildEstablecimiento();
    QWidget* buildRepresentante();
    QWidget* buildLiquidacion();
    QWidget* buildAuxiliares();
    QLineEdit* lineFor(QWidget* parent, const std::string& field);
    void pageChanged(int index);
    void openAuxPicker(int n);
    void showPicture();
    void fillLists();

    core::Context& m_ctx;
    core::lookups::Targets& m_targets;
    std::filesystem::path m_folder;
    std::unique_ptr<Fichas> m_logic;
    RecordBar* m_bar = nullptr;
    QTabWidget* m_pages = nullptr;
    QWidget* m_liquidacion = nullptr;
    QLabel* m_picture = nullptr;
    QLabel* m_headingRep = nullptr;
    QLabel* m_headingLiq = nullptr;
    QButtonGroup* m_tipoIdent = nullptr;
    QButtonGroup* m_persona = nullptr;
    std::array<QLabel*, kCamposAux> m_auxCaptions{};
    std::array<QLineEdit*, kCamposAux> m_auxBoxes{};
    std::array<QCheckBox*, 4> m_grupos{};
    QCheckBox* m_emplazam = nullptr;
    QComboBox* m_tipoPesa = nullptr;
    QLineEdit* m_descuentos = nullptr;
    QTableWidget* m_listaAct = nullptr;
    QTableWidget* m_listaJue = nullptr;
    QTableWidget* m_listaOtr = nullptr;
    std::unique_ptr<Source> m_source;
    core::ui::FieldBinding* m_fields = nullptr;
};

}  // namespace registry::ui
