#pragma once
// Where a lookup's choice goes. The screens that exist bind their receiving
// controls here under their instance name while they are open (`frmfichas`,
// `Frmtabla` ...); a lookup writes the chosen code through the key that its
// selector names. A screen that other lookups serve binds instead a typed
// receiver under the selector it sets (F4DE, or NOMFORMULARIO for the concept
// lookup): the lookup asks it for the box that takes the choice, so each
// screen keeps its own control names. Keys are fixed names of this header,
// never text evaluated at run time.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/settings.h"
#include "expr/value.h"

namespace core::lookups {

class EstablishmentReceiver;  // establishment_lookup.h
class Slot;

// A screen instance and one of its controls, cells or properties. Compared
// without regard to case, as the instance and control names always were.
struct SlotKey {
    std::string screen;
    std::string control;
};

// A receiving control: a text box, a check box, an option group, a caption,
// the current row's cell of a grid column, a property of a screen.
class Slot {
public:
    virtual ~Slot() = default;
    virtual expr::Value value() const = 0;
    virtual void setValue(const expr::Value& v) = 0;
};

// A slot over two functions, for forms that bind a widget.
class FunctionSlot : public Slot {
public:
    FunctionSlot(std::function<expr::Value()> get, std::function<void(const expr::Value&)> set)
        : m_get(std::move(get)), m_set(std::move(set)) {}
    expr::Value value() const override { return m_get ? m_get() : expr::Value(std::string()); }
    void setValue(const expr::Value& v) override {
        if (m_set) m_set(v);
    }

private:
    std::function<expr::Value()> m_get;
    std::function<void(const expr::Value&)> m_set;
};

// A slot that just holds a value (a property, a logic class's field, tests).
class ValueSlot : public Slot {
public:
    explicit ValueSlot(expr::Value v = std::string()) : m_v(std::move(v)) {}
    expr::Value value() const override { return m_v; }
    void setValue(const expr::Value& v) override { m_v = v; }
    std::string text() const { return m_v.isText() ? m_v.text() : std::string(); }

private:
    expr::Value m_v;
};

// What a screen offers the generic lookup under its F4DE selector while it is
// open: the box that takes the value of the list's column `campo` (the
// invoice format editor's format box or layout field ...), or null when none
// does.
class PickReceiver {
public:
    virtual ~PickReceiver() = default;
    virtual Slot* pickBox(std::string_view campo) = 0;
};

// The two voucher boxes of the reversal screen; CUALCAJA says which one asked.
enum class VoucherBox { Desde, Hasta };

// What the reversal screen offers the voucher lookup under the selectors of
// voucherSelector() while it is open.
class VoucherReceiver {
public:
    virtual ~VoucherReceiver() = default;
    virtual Slot* voucherBox(VoucherBox box) = 0;
};

// What a screen that opens the concept lookup with F4CONCEPTO set offers it
// under the name it puts in NOMFORMULARIO: the box that takes the code for
// LAPOSICION (a report definition's column 1 to 10; a screen with one box
// ignores it), or null when none does.
class ConceptReceiver {
public:
    virtual ~ConceptReceiver() = default;
    virtual Slot* conceptBox(int laposicion) = 0;
};

// The process-wide registry of bound slots and actions. Not owning: whoever
// binds a slot unbinds it before the slot goes away (see ScreenBinding).
class Targets {
public:
    void bind(const SlotKey& key, Slot* slot);
    void unbind(const SlotKey& key);
    void unbindScreen(std::string_view screen);  // every slot and action of it
    bool isBound(const SlotKey& key) const;

    std::optional<expr::Value> read(const SlotKey& key) const;  // nullopt when unbound
    std::string readText(const SlotKey& key) const;             // "" when unbound or not text
    bool write(const SlotKey& key, const expr::Value& v);       // false when unbound

    // Actions a lookup asks of its caller (refresh a grid).
    void bindAction(const SlotKey& key, std::function<void()> action);
    bool run(const SlotKey& key);  // false when unbound

    // The screen that opens the establishment lookup with F4DE set to
    // `selector` binds its receiver under that selector while it is open
    // (null unbinds); the lookup hands the chosen establishment to it.
    void bindReceiver(std::string_view selector, EstablishmentReceiver* receiver);
    EstablishmentReceiver* receiver(std::string_view selector) const;  // null when unbound

    // The same for the generic, voucher and concept lookups (null unbinds;
    // the getters answer null when unbound).
    void bindPickReceiver(std::string_view selector, PickReceiver* receiver);
    PickReceiver* pickReceiver(std::string_view selector) const;
    void bindVoucherReceiver(std::string_view selector, VoucherReceiver* receiver);
    VoucherReceiver* voucherReceiver(std::string_view selector) const;
    void bindConceptReceiver(std::string_view form, ConceptReceiver* receiver);
    ConceptReceiver* conceptReceiver(std::string_view form) const;

private:
    using Key = std::pair<std::string, std::string>;
    static Key fold(const SlotKey& k);
    std::map<Key, Slot*> m_slots;
    std::map<Key, std::function<void()>> m_actions;
    std::map<std::string, EstablishmentReceiver*> m_receivers;
    std::map<std::string, PickReceiver*> m_pickReceivers;
    std::map<std::string, VoucherReceiver*> m_voucherReceivers;
    std::map<std::string, ConceptReceiver*> m_conceptReceivers;
};

// Binds slots of one screen instance and unbinds them all when destroyed.
class ScreenBinding {
public:
    ScreenBinding(Targets& targets, std::string screen)
        : m_targets(targets), m_screen(std::move(screen)) {}
    ~ScreenBinding() { m_targets.unbindScreen(m_screen); }
    ScreenBinding(const ScreenBinding&) = delete;
    ScreenBinding& operator=(const ScreenBinding&) = delete;
    void bind(std::string control, Slot* slot) {
        m_targets.bind({m_screen, std::move(control)}, slot);
    }
    void bindAction(std::string control, std::function<void()> f) {
        m_targets.bindAction({m_screen, std::move(control)}, std::move(f));
    }
    const std::string& screen() const { return m_screen; }

private:
    Targets& m_targets;
    std::string m_screen;
};

// The process-wide variable names of the lookup protocol live with the
// other settings (core/settings.h).
namespace var = core::settings;

// Values of F4DE.
namespace f4de {
inline constexpr std::string_view kMovimientos = "MOVIMIENTOS";
inline constexpr std::string_view kCorreciones = "CORRECIONES";
inline constexpr std::string_view kFacturacion = "FACTURACION";
inline constexpr std::string_view kPagos = "PAGOS";
inline constexpr std::string_view kFichas = "FICHAS";
inline constexpr std::string_view kFichasliq = "FICHASLIQ";
inline constexpr std::string_view kNummatricula = "NUMMATRICULA";
inline constexpr std::string_view kNumcartera = "NUMCARTERA";
inline constexpr std::string_view kNumcenso = "NUMCENSO";
inline constexpr std::string_view kNumpredio = "NUMPREDIO";
inline constexpr std::string_view kCaptusaldo = "CAPTUSALDO";
inline constexpr std::string_view kReversos1 = "REVERSOS1";
inline constexpr std::string_view kReversos2 = "REVERSOS2";
inline constexpr std::string_view kTarjetas = "TARJETAS";
inline constexpr std::string_view kEfectivo = "EFECTIVO";
inline constexpr std::string_view kBancos = "BANCOS";
inline constexpr std::string_view kEbade = "EBADE";
inline constexpr std::string_view kDesesp = "DESESP";
inline constexpr std::string_view kConceptos = "CONCEPTOS";
inline constexpr std::string_view kPrescripcion = "PRESCRIPCION";
inline constexpr std::string_view kAnulacion = "ANULACION";
inline constexpr std::string_view kParafact = "PARAFACT";
inline constexpr std::string_view kCamposfact = "CAMPOSFACT";
inline constexpr std::string_view kPaz = "PAZ";
}  // namespace f4de

// Instance names of the screens that receive a choice through bound slots.
namespace screen {
inline constexpr std::string_view kFrmbuscar = "frmbuscar";
inline constexpr std::string_view kFrmfichas = "frmfichas";
inline constexpr std::string_view kFrmtabla = "Frmtabla";
inline constexpr std::string_view kFrmebade = "Frmebade";
inline constexpr std::string_view kFrmprescri = "frmprescri";
inline constexpr std::string_view kLaforma = "laforma";  // the payment-means dialogs
}  // namespace screen

// Control names, as the receiving screens keep them.
namespace ctl {
inline constexpr std::string_view kKelf41 = "KELF41";
inline constexpr std::string_view kText1 = "TEXT1";
inline constexpr std::string_view kMitextbox1 = "mitextbox1";
inline constexpr std::string_view kMitextbox2 = "mitextbox2";
inline constexpr std::string_view kText3Page3 = "text3";  // frmfichas, page 3: special discounts
inline constexpr std::string_view kGridRefresh = "Gridtabla1.refresh";  // action of Frmtabla
// The sheet row being edited in the parameter-table editor (working copy).
inline constexpr std::string_view kTemtablaActividad = "temtabla.actividad";
inline constexpr std::string_view kTemtablaCodcon = "temtabla.codcon";
}  // namespace ctl

// The current row's cell of column n of a grid: "Gridtabla1.column7" of
// Frmtabla or Frmebade.
std::string gridCell(int column);  // "Gridtabla1.column" + n

}  // namespace core::lookups
