/*
 * Ties line boxes, check boxes and radio groups to the fields of a FieldSource, and converts
 * between field values and the text on the screen. Text is stored at each edit, while numbers and
 * dates are only marked dirty and wait for commit, which parses and stores them when the box is
 * left, on Enter or on the caller's request. load goes the other way and shows the source's
 * values, sparing text still being typed. m_syncing silences the handlers while code writes into a
 * widget, and m_telling shuts the event filter while a message may be showing.
 */
#include "core/ui/field_binding.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDate>
#include <QFocusEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QSizePolicy>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <cctype>

#include "core/text.h"
#include "core/ui/qt_text.h"

namespace core::ui {

namespace {

using core::text::trimmed;

// Empty text passes, so a caller that needs at least one digit must test for that itself.
bool allDigits(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// Tab reaches a group once: at its chosen option, or at the first when none
// is chosen; the arrows move between the options.
void tabToChosen(QButtonGroup& g) {
    QAbstractButton* target = g.checkedButton() ? g.checkedButton() : g.button(1);
    for (QAbstractButton* r : g.buttons())
        r->setFocusPolicy(r == target ? Qt::StrongFocus : Qt::ClickFocus);
}

// An empty value is the sign of failure for the callers; the text beside it is what the user gets
// to read.
Parsed notANumber(std::string_view text) {
    return {std::nullopt,
            "El valor " + quoted(text) + " " + std::string(fieldmsg::kNoEsNumero) + "."};
}

// The integer part written with thousands separators: every group after the
// first holds three digits.
bool splitThousands(std::string_view part, char sep, std::string& digits) {
    size_t start = 0;
    bool first = true;
    while (true) {
        size_t at = part.find(sep, start);
        std::string_view group =
            part.substr(start, at == std::string_view::npos ? part.npos : at - start);
        // With '.' as separator "1.234.567" leaves "1234567" in digits, while "1.23" fails on its
        // second group and ".234" on its empty first one. After a failure digits may hold part of
        // the number and must not be used.
        if (!allDigits(group) || group.empty() || group.size() > 3 || (!first && group.size() != 3))
            return false;
        digits += group;
        first = false;
        if (at == std::string_view::npos) return true;
        start = at + 1;
    }
}

}  // namespace

// Works out from the text which separator is the decimal one. With both kinds present it is the
// last, so "1.234,5" and "1,234.5" both mean 1234.5; a single separator is decimal, except for the
// money rule below; several of one kind are thousands. Blank text is a valid zero. The result must
// also fit the field's width and decimals.
Parsed parseNumber(std::string_view text, int width, int decimals, bool money) {
    const std::string s = trimmed(text);
    if (s.empty()) return {expr::Value(expr::Decimal{}), {}};
    std::string_view body(s);
    bool negative = false;
    if (body[0] == '-' || body[0] == '+') {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    if (body.empty()) return notANumber(text);
    for (char c : body)
        if (!(c >= '0' && c <= '9') && c != ',' && c != '.') return notANumber(text);

    const size_t commas = static_cast<size_t>(std::count(body.begin(), body.end(), ','));
    const size_t points = static_cast<size_t>(std::count(body.begin(), body.end(), '.'));
    char decimal = 0, thousands = 0;
    if (commas && points) {
        decimal = body.find_last_of(",.") == body.rfind(',') ? ',' : '.';
        thousands = decimal == ',' ? '.' : ',';
        // The decimal separator may occur once only: "1.234,5,6" is refused here.
        if ((decimal == ',' ? commas : points) != 1) return notANumber(text);
    } else if (commas + points == 1) {
        const char sep = commas ? ',' : '.';
        // The money rule asks for exactly three digits after the point and something before it, so
        // "1.23" and ".234" keep their point as the decimal one.
        const size_t at = body.find(sep);
        // A money box shows thousands with points: "1.234" is one thousand.
        if (money && sep == '.' && body.size() - at - 1 == 3 && at > 0)
            thousands = '.';
        else
            decimal = sep;
    } else if (commas + points > 1) {
        // "1.234.567" is read as 1234567, while "1.2.3" is refused later by splitThousands.
        thousands = commas ? ',' : '.';
    }

    std::string_view intPart = body, fracPart;
    if (decimal) {
        const size_t at = body.find(decimal);
        intPart = body.substr(0, at);
        fracPart = body.substr(at + 1);
    }
    std::string digits;
    if (thousands) {
        if (!splitThousands(intPart, thousands, digits)) return notANumber(text);
    } else {
        if (!allDigits(intPart)) return notANumber(text);
        digits = intPart;
    }
    // One side of the decimal separator may be missing, as in ",5" or "5,", but not both.
    if (!allDigits(fracPart) || (digits.empty() && fracPart.empty())) return notANumber(text);

    // Trailing zeros do not count as decimals, so "2,500" is accepted by a field with one decimal.
    std::string frac(fracPart);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    if (static_cast<int>(frac.size()) > decimals) {
        return {std::nullopt, "El número " + quoted(text) + " " +
                                  std::string(fieldmsg::kDecimales) + " (" +
                                  (decimals ? std::to_string(decimals) : "ninguno") + ")."};
    }
    // Put together again with a point and no thousands: "-1.234,50" is parsed as "-1234.5".
    auto d = expr::Decimal::parse((negative ? "-" : "") + (digits.empty() ? "0" : digits) +
                                  (frac.empty() ? "" : "." + frac));
    if (!d) return notANumber(text);
    if (!d->toField(width, decimals)) {
        // The field's width includes the decimal point: width 8 with 2 decimals leaves 8 - 3 = 5
        // whole digits.
        const int whole = width - (decimals > 0 ? decimals + 1 : 0);
        return {std::nullopt, "El número " + quoted(text) + " " + std::string(fieldmsg::kNoCabe) +
                                  ": admite hasta " + std::to_string(whole) + " cifras enteras."};
    }
    return {expr::Value(*d), {}};
}

// Reads day, month and year in that order, either as 6 or 8 digits without separators or as three
// parts divided by '/', '-' or '.', which may be mixed.
Parsed parseDate(std::string_view text, int currentYear) {
    std::string s = trimmed(text);
    const Parsed bad{std::nullopt,
                     quoted(text) + " " + std::string(fieldmsg::kFechaInvalida) + "."};
    // Blank text, or separators with nothing between them as in "  /  /  ", is a valid empty date
    // and not an error.
    if (s.find_first_not_of("/-. ") == std::string::npos) return {expr::Value(expr::Date{}), {}};
    std::string d, m, y;
    if (allDigits(s) && (s.size() == 8 || s.size() == 6)) {
        d = s.substr(0, 2);
        m = s.substr(2, 2);
        y = s.substr(4);
    } else {
        std::vector<std::string> parts(1);
        for (char c : s) {
            if (c == '/' || c == '-' || c == '.')
                parts.emplace_back();
            else
                parts.back() += c;
        }
        if (parts.size() != 3) return bad;
        d = trimmed(parts[0]);
        m = trimmed(parts[1]);
        y = trimmed(parts[2]);
    }
    // Past this test each part is one to four digits, so std::stoi cannot throw. A year of three
    // digits is refused.
    if (d.empty() || m.empty() || y.empty() || !allDigits(d) || !allDigits(m) || !allDigits(y) ||
        d.size() > 2 || m.size() > 2 || (y.size() != 2 && y.size() != 4 && y.size() != 1))
        return bad;
    int year = std::stoi(y);
    // A short year takes the century of currentYear: with 2025 the division gives 2000, so "24"
    // becomes 2024.
    if (y.size() <= 2) year += currentYear / 100 * 100;
    auto date = expr::Date::fromYmd(year, std::stoi(m), std::stoi(d));
    if (!date) return bad;
    return {expr::Value(*date), {}};
}

std::string formatNumber(const expr::Decimal& n, int decimals, bool money) {
    std::string s = n.toString(decimals);
    const bool negative = !s.empty() && s[0] == '-';
    // The sign is taken off before grouping, which counts characters: "-123" would otherwise
    // become "-.123".
    if (negative) s.erase(0, 1);
    const size_t point = s.find('.');
    std::string whole = s.substr(0, point);
    std::string frac = point == std::string::npos ? "" : s.substr(point + 1);
    // Points are put in from the right, so an insertion does not shift the places still to come:
    // "1234567" becomes "1234.567" and then "1.234.567".
    if (money)
        for (int at = static_cast<int>(whole.size()) - 3; at > 0; at -= 3)
            whole.insert(static_cast<size_t>(at), ".");
    return (negative ? "-" : "") + whole + (frac.empty() ? "" : "," + frac);
}

// ---- the binding ------------------------------------------------------------

struct FieldBinding::Box {
    enum Kind { Line, Check, Options };
    Kind kind = Line;
    std::string field;
    // The field's type letter from the source. It stays 'C' for a line box whose field the source
    // does not list.
    char type = 'C';
    int width = 0;
    int decimals = 0;
    BoxOptions opt;
    // Only the pointer that matches kind is set. The widgets belong to their Qt parents, not to
    // the Box.
    QLineEdit* line = nullptr;
    QCheckBox* check = nullptr;
    QButtonGroup* group = nullptr;
    bool dirty = false;               // typed text that is not a valid value yet
    std::optional<expr::Value> held;  // the source's value while that text is typed
    // Tells the boxes whose text must be parsed before it can be stored from those stored as they
    // are typed in.
    bool typedBox() const { return kind == Line && (type == 'N' || type == 'F' || type == 'D'); }
};

FieldBinding::FieldBinding(FieldSource& source, core::Dialogs& dialogs, QObject* parent)
    : QObject(parent), m_source(source), m_dialogs(dialogs) {
    // A default is needed because commit and show call currentYear without testing it.
    currentYear = [] { return QDate::currentDate().year(); };
}

FieldBinding::~FieldBinding() = default;

// A radio button leads to the box of its whole group. w must not be null, since the unused
// pointers of a Box are null and would match it.
FieldBinding::Box* FieldBinding::find(const QObject* w) const {
    for (const auto& b : m_boxes) {
        if (b->line == w || b->check == w) return b.get();
        if (b->group)
            for (QAbstractButton* r : b->group->buttons())
                if (r == w) return b.get();
    }
    return nullptr;
}

FieldBinding::Box* FieldBinding::find(std::string_view field) const {
    const std::string wanted = core::text::upper(field);
    for (const auto& b : m_boxes)
        if (core::text::upper(b->field) == wanted) return b.get();
    return nullptr;
}

QWidget* FieldBinding::control(std::string_view field) const {
    Box* b = find(field);
    if (!b) return nullptr;
    if (b->line) return b->line;
    if (b->check) return b->check;
    // The first option, which has id 1, stands for the group.
    return b->group->button(1);
}

QButtonGroup* FieldBinding::group(std::string_view field) const {
    Box* b = find(field);
    return b ? b->group : nullptr;
}

QLineEdit* FieldBinding::line(QWidget* parent, const std::string& field, Options o) {
    auto b = std::make_unique<Box>();
    b->kind = Box::Line;
    b->field = field;
    b->opt = o;
    b->line = new QLineEdit(parent);
    // Names are matched without regard to case. A field not found leaves a plain text box with
    // width 0, which gets no length limit here.
    for (const auto& f : m_source.fields()) {
        if (core::text::upper(f.name) != core::text::upper(field)) continue;
        b->type = f.type;
        b->width = f.width;
        b->decimals = f.decimals;
    }
    if (b->type == 'C' && b->width > 0) b->line->setMaxLength(b->width);
    if (b->type == 'N' || b->type == 'F') {
        // A money box of width 9 admits 9 + 3 + 2 = 14 characters.
        b->line->setAlignment(Qt::AlignRight);
        // Room for the separators a money box shows.
        b->line->setMaxLength(b->width + (o.money ? b->width / 3 : 0) + 2);
    }
    if (b->type == 'D') {
        b->line->setPlaceholderText(QStringLiteral("dd/mm/aaaa"));
        b->line->setMaxLength(10);
    }
    b->line->setObjectName(toQ("txt" + field));
    // The handler may keep this pointer: m_boxes holds each Box through a unique_ptr, so a growing
    // vector does not move it. The check boxes and options rely on the same.
    Box* raw = b.get();
    connect(b->line, &QLineEdit::textEdited, this,
            [this, raw](const QString& t) { typed(*raw, t); });
    b->line->installEventFilter(this);
    QLineEdit* line = b->line;
    m_boxes.push_back(std::move(b));
    return line;
}

QCheckBox* FieldBinding::check(QWidget* parent, const std::string& field, const QString& caption) {
    auto b = std::make_unique<Box>();
    b->kind = Box::Check;
    b->field = field;
    b->type = 'L';
    b->check = new QCheckBox(caption, parent);
    b->check->setObjectName(toQ("chk" + field));
    Box* raw = b.get();
    // clicked, unlike toggled, is not emitted by setChecked, so showing a value does not store it
    // again.
    connect(b->check, &QCheckBox::clicked, this, [this, raw](bool on) {
        if (m_syncing) return;
        m_source.setValue(raw->field, on);
        if (onChanged) onChanged(raw->field);
    });
    b->check->installEventFilter(this);
    QCheckBox* c = b->check;
    m_boxes.push_back(std::move(b));
    return c;
}

QButtonGroup* FieldBinding::options(QWidget* parent, const std::string& field,
                                    const QStringList& captions, QWidget** frame) {
    // The group box becomes the parent of the buttons and of the QButtonGroup, and is handed back
    // through frame, which must not be null.
    auto* box = new QGroupBox(parent);
    box->setObjectName(toQ("opt" + field));
    box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* lay = new QHBoxLayout(box);
    auto b = std::make_unique<Box>();
    b->kind = Box::Options;
    b->field = field;
    b->type = 'N';
    b->group = new QButtonGroup(box);
    b->group->setExclusive(true);
    // Ids start at 1 and are the values the field holds: choosing the third option gives 3.
    for (int i = 0; i < captions.size(); ++i) {
        auto* r = new QRadioButton(captions[i], box);
        r->setObjectName(toQ("opt" + field + "_" + std::to_string(i + 1)));
        b->group->addButton(r, i + 1);
        r->installEventFilter(this);
        lay->addWidget(r);
    }
    Box* raw = b.get();
    connect(b->group, &QButtonGroup::idClicked, this, [this, raw](int id) {
        tabToChosen(*raw->group);
        if (m_syncing) return;
        // A handler in onOption takes the place of the store, so the field then changes only if
        // that handler sees to it.
        if (onOption)
            onOption(raw->field, id);
        else
            m_source.setValue(raw->field, id);
        if (onChanged) onChanged(raw->field);
    });
    QButtonGroup* g = b->group;
    m_boxes.push_back(std::move(b));
    *frame = box;
    return g;
}

void FieldBinding::typed(Box& b, const QString& t) {
    if (m_syncing) return;
    if (b.typedBox()) {
        // Checked and stored when the box is left (or Enter, or "Grabar"):
        // a half-typed "1/1/2" never reaches the source.
        if (!b.dirty) b.held = m_source.value(b.field);
        // held was taken at the first edit only; show compares it with the source to learn whether
        // the value changed underneath the typed text. onChanged waits for commit.
        b.dirty = true;
        return;
    } else {
        QString text = t;
        if (b.opt.upper) {
            text = t.toUpper();
            if (text != t) {
                const int pos = b.line->cursorPosition();
                m_syncing = true;
                b.line->setText(text);
                b.line->setCursorPosition(pos);
                m_syncing = false;
            }
        }
        m_source.setValue(b.field, expr::Value(fromQ(text)));
    }
    if (onChanged) onChanged(b.field);
}

// Returns true if nothing is pending or the value was stored. On false the box stays dirty with
// its text, so the next commit tries again; tell decides whether the user hears of a bad value and
// gets the focus back.
bool FieldBinding::commit(Box& b, bool tell) {
    if (!b.dirty) return true;
    const QString t = b.line->text();
    const Parsed p = b.type == 'D' ? parseDate(fromQ(t), currentYear())
                                   : parseNumber(fromQ(t), b.width, b.decimals, b.opt.money);
    if (p.value) {
        // The screen may refuse a well-formed value (and say why itself):
        // the box keeps the text and the focus.
        m_telling = true;
        const bool taken = m_source.setValue(b.field, *p.value);
        m_telling = false;
        if (!taken) {
            if (tell) focusLater(b.line);
            return false;
        }
        // Cleared before onChanged, so that a load made by that handler finds a settled box and
        // leaves its text alone if it means the stored value.
        b.dirty = false;
        if (onChanged) onChanged(b.field);
        return true;
    }
    if (tell) {
        m_telling = true;
        m_dialogs.stop(p.error);
        m_telling = false;
        focusLater(b.line);
    }
    return false;
}

// Stops at the first box that fails, so the user gets one message at a time; the boxes before it
// are already stored.
bool FieldBinding::commit() {
    for (const auto& b : m_boxes)
        if (!commit(*b, true)) return false;
    return true;
}

// Without force a number or date box keeps text that means the same value: "2.5" stays while the
// field holds 2.5, and only force rewrites it as "2,50".
void FieldBinding::show(Box& b, bool editable, bool force) {
    const expr::Value v = m_source.value(b.field);
    switch (b.kind) {
        case Box::Line: {
            b.line->setReadOnly(!editable);
            QString text;
            if (v.isText())
                text = toQ(v.text());
            else if (v.isNumber())
                text = toQ(formatNumber(v.number(), b.decimals, b.opt.money));
            else if (v.isDate())
                text = v.date().isEmpty() ? QString() : toQ(v.date().dmy());
            if (b.line->text() == text) {
                b.dirty = false;
                return;
            }
            if (!force && b.typedBox()) {
                // What the user is typing stays while it means the value held.
                if (b.dirty && b.held && *b.held == v) return;
                const Parsed p = b.type == 'D' ? parseDate(fromQ(b.line->text()), currentYear())
                                               : parseNumber(fromQ(b.line->text()), b.width,
                                                             b.decimals, b.opt.money);
                if (!b.dirty && p.value && *p.value == v) return;
            }
            // setText moves the cursor to the end, so a box with the focus gets its old position
            // back, cut to the new length.
            const int pos = b.line->cursorPosition();
            b.line->setText(text);
            if (b.line->hasFocus()) b.line->setCursorPosition(std::min(pos, int(text.size())));
            b.dirty = false;
            break;
        }
        case Box::Check:
            b.check->setChecked(v.isLogical() && v.logical());
            b.check->setEnabled(editable);
            break;
        case Box::Options: {
            // A value that is not a number counts as 0, which is no option's id, so none is shown
            // as chosen.
            const int chosen = v.isNumber() ? static_cast<int>(v.number().toInt64()) : 0;
            // An exclusive group cannot show "none chosen" by itself.
            b.group->setExclusive(false);
            for (QAbstractButton* r : b.group->buttons()) {
                r->setChecked(b.group->id(r) == chosen);
                r->setEnabled(editable);
            }
            b.group->setExclusive(true);
            // Has to follow the loop, because it reads which button is checked.
            tabToChosen(*b.group);
            break;
        }
    }
}

void FieldBinding::load(bool editable) {
    m_syncing = true;
    // A read-only load forces the source's values into the boxes and so drops text not yet
    // committed.
    for (const auto& b : m_boxes) show(*b, editable, !editable);
    m_syncing = false;
}

void FieldBinding::focusLater(QWidget* w) {
    if (!w) return;
    // The pages that hold it come to the front first.
    for (QWidget *child = w, *p = w->parentWidget(); p; child = p, p = p->parentWidget())
        if (auto* stack = qobject_cast<QStackedWidget*>(p)) stack->setCurrentWidget(child);
    // The focus is set from the event loop, once the focus change now under way is over, so that
    // the widget being entered does not take it back. The guard covers a box deleted in the
    // meantime.
    QPointer<QWidget> guard(w);
    QTimer::singleShot(0, w, [guard] {
        if (guard) guard->setFocus(Qt::OtherFocusReason);
    });
}

bool FieldBinding::eventFilter(QObject* watched, QEvent* event) {
    Box* b = find(watched);
    // Without the m_telling test, a message box opened during commit could make the still dirty
    // box commit again as it loses the focus.
    if (!b || m_telling) return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::FocusOut && b->kind == Box::Line) {
        // A message box or another window taking the focus is not the user
        // leaving the box.
        const Qt::FocusReason why = static_cast<QFocusEvent*>(event)->reason();
        if (why == Qt::ActiveWindowFocusReason || why == Qt::PopupFocusReason)
            return QObject::eventFilter(watched, event);
        // A failed commit skips both the new display and onLeft, as the user is being sent back to
        // the box. A read-only box skips them too.
        if (commit(*b, true) && !b->line->isReadOnly()) {
            if (b->typedBox()) {
                // Shown again as the field holds it ("2.5" becomes "2,50").
                m_syncing = true;
                show(*b, true, true);
                m_syncing = false;
            }
            if (onLeft) onLeft(b->field);
        }
    } else if (event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) &&
            k->modifiers() == Qt::NoModifier) {
            // Enter moves on as Tab does, once the box's value is good.
            if (b->kind == Box::Line && !commit(*b, true)) return true;
            // The value is already committed, so the FocusOut that follows finds nothing pending
            // and goes on to the display and onLeft. The Tab passes through this filter as well,
            // which lets it by.
            QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
            QApplication::sendEvent(watched, &tab);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace core::ui
