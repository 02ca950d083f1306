/*
 * Supplies the picture bar's ten tool tips to the shared record bar widget, which receives the
 * logic and graphics folder unchanged, and turns tool tips on for the bar and its window.
 */
#include "registry/ui/picbtns_bar.h"

#include <string_view>

#include "registry/messages.h"

namespace registry::ui {

namespace {

// The picture bar's own tool tips; the others are the register bar's.
constexpr std::string_view kTipAnterior = "Anteriror";
constexpr std::string_view kTipUltimo = "Último";
constexpr std::string_view kTipIncluir = "Incluir / Guardar";
constexpr std::string_view kTipEliminar = "Eliminar";
constexpr std::string_view kTipModificar = "Modificar / Revertir";

// Entries go by position, so a moved row puts its tip on another button; Modificar comes before
// Eliminar here, unlike the constants above.
const core::ui::RecordBarWidget::Texts kTexts{{
    {msg::kTipPrimero, {}, {}},
    {kTipAnterior, {}, {}},
    {msg::kTipSiguiente, {}, {}},
    {kTipUltimo, {}, {}},
    {msg::kTipBuscar, {}, {}},
    {msg::kTipImprimir, {}, {}},
    {kTipIncluir, {}, {}},
    {kTipModificar, {}, {}},
    {kTipEliminar, {}, {}},
    {msg::kTipSalir, {}, {}},
}};

}  // namespace

PicbtnsBar::PicbtnsBar(Picbtns& logic, std::filesystem::path graphics, QWidget* parent)
    : RecordBarWidget(logic, kTexts, std::move(graphics), parent) {
    setObjectName("picbtns");
    setAlwaysShowToolTips(true);
    // Qt then shows tips even while the window is inactive. This reaches the whole top-level
    // window that holds the parent at construction; a bar without a parent skips it.
    if (parent) parent->window()->setAttribute(Qt::WA_AlwaysShowToolTips);
}

}  // namespace registry::ui
