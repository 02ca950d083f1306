/*
 * Builds and runs the dialog for one means of payment from a DialogoMedio description, with a
 * label and a box per entry. Enter walks from box to box, and in the last one it passes the texts
 * to the matching method of Pagos, which decides whether the dialog may close. Whichever way it
 * ends, pagos.medioCerrado() is called afterwards.
 */
#include "medio_dialogo.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <algorithm>
#include <vector>

#include "base_form.h"
#include "core/settings.h"
#include "core/ui/qt_text.h"
#include "lookup_text_box.h"
#include "mascara.h"

namespace payments::ui {

using core::ui::fromQ;
using core::ui::toQ;
using expr::Decimal;
namespace lk = core::lookups;

namespace {

// Esc in a box of a means dialog closes it as Esc on the dialog does: the
// amount received goes to 0 (taken again from the means when it closes) and
// nothing is recorded.
class EscCierra : public QObject {
public:
    // The dialog is the parent, so it deletes the filter along with itself.
    EscCierra(QDialog* dlg, core::Session& s) : QObject(dlg), m_dlg(dlg), m_session(s) {}
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
            m_session.set(core::settings::kTtalrecibido, Decimal{});
            m_dlg->reject();
            return true;
        }
        return QObject::eventFilter(o, e);
    }

private:
    QDialog* m_dlg;
    core::Session& m_session;
};

}  // namespace

// Undoes the commas of conMascara(): "1,234.50" is parsed as 1234.50. Text that cannot be parsed
// gives a default Decimal, so the caller gets no sign of the error.
Decimal leerMonto(const QString& texto) {
    auto d = Decimal::parse(fromQ(QString(texto).remove(',')));
    return d ? *d : Decimal{};
}

// dialogo.cajas must not be empty, as the first and last boxes are taken without a check, and it
// must have the boxes its means reads: a cheque uses three texts plus the amount.
void ejecutarMedio(core::Context& ctx, lk::Targets& targets, Pagos& pagos,
                   const DialogoMedio& dialogo, QWidget* parent) {
    core::ui::Miforma1 dlg(ctx.session, parent);
    dlg.setObjectName(toQ(lk::screen::kLaforma));
    dlg.setWindowTitle(toQ(dialogo.caption));
    dlg.gestion = toQ(dialogo.gestion);
    auto* lay = new QGridLayout(&dlg);
    lk::ScreenBinding binding(targets, std::string(lk::screen::kLaforma));
    std::vector<QLineEdit*> cajas;
    auto* esc = new EscCierra(&dlg, ctx.session);
    for (size_t i = 0; i < dialogo.cajas.size(); ++i) {
        auto* l = new core::ui::Milabel(&dlg);
        l->setText(toQ(dialogo.cajas[i]));
        lay->addWidget(l, static_cast<int>(i), 0);
        const bool consulta = std::find(dialogo.cajasConsulta.begin(), dialogo.cajasConsulta.end(),
                                        static_cast<int>(i)) != dialogo.cajasConsulta.end();
        QLineEdit* box = nullptr;
        if (consulta) {
            // There are just two control names, so the first box gets one and a lookup box at a
            // later position gets the other. The name given to the box must equal the one bound,
            // or the lookup's choice would not find its slot.
            const QString nombre = toQ(i == 0 ? lk::ctl::kMitextbox1 : lk::ctl::kMitextbox2);
            auto* t = new core::ui::Txtf4Box(ctx.session, ctx.dialogs, targets,
                                             ctx.session.dataFolder(), nombre, &dlg);
            binding.bind(fromQ(nombre), &t->slot());
            box = t;
        } else {
            box = new QLineEdit(&dlg);
            box->setObjectName(QStringLiteral("mitextbox"));
        }
        box->installEventFilter(esc);
        lay->addWidget(box, static_cast<int>(i), 1);
        cajas.push_back(box);
    }
    QLineEdit* ultimo = cajas.back();
    // The last box holds the amount, except for a discount, where it is not prefilled. A proposal
    // of 1500000 appears as "1,500,000.00".
    if (dialogo.medio != Medio::Descuento && dialogo.conPropuesta)
        ultimo->setText(conMascara(dialogo.propuesta));
    // Writing i + 1 < size() leaves out the last box, whose Enter records the payment. With three
    // boxes it links 0 to 1 and 1 to 2.
    for (size_t i = 0; i + 1 < cajas.size(); ++i)
        QObject::connect(cajas[i], &QLineEdit::returnPressed, &dlg,
                         [&cajas, i] { cajas[i + 1]->setFocus(); });
    auto texto = [&cajas](size_t i) { return fromQ(cajas[i]->text()); };
    // Captures locals by reference, which works because exec() below does not return until the
    // dialog has ended.
    QObject::connect(ultimo, &QLineEdit::returnPressed, &dlg, [&] {
        Salida s = Salida::Cerrar;
        const Decimal monto = leerMonto(ultimo->text());
        switch (dialogo.medio) {
            case Medio::Efectivo:
                s = pagos.efectivo(texto(0), monto);
                break;
            case Medio::Tarjeta:
                s = pagos.tarjeta(texto(0), texto(1), monto);
                break;
            case Medio::Cheque:
                s = pagos.cheque(texto(0), texto(1), texto(2), monto);
                break;
            case Medio::Deposito:
                s = pagos.deposito(texto(0), texto(1), monto);
                break;
            case Medio::Descuento:
                s = pagos.descuentoExtra(texto(0));
                break;
        }
        // Any answer other than Cerrar keeps the dialog open, with the entries still there to be
        // corrected.
        if (s == Salida::Cerrar)
            dlg.accept();
        else
            ultimo->setFocus();
    });
    cajas.front()->setFocus();
    dlg.exec();
    // Runs after Esc as well, so the logic can settle its state when nothing was recorded.
    pagos.medioCerrado();
}

}  // namespace payments::ui
