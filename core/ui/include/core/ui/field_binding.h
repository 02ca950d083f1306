#pragma once
// The one binding of a screen's boxes to the fields of its record: text,
// number, date, logical and option boxes, each typed by its field (type,
// width, decimals). What the user types is parsed by the field's type; a
// number box takes a decimal comma or point (and thousands separators), a
// date box day/month/year with a two-digit year read in the current century.
// A value that is not valid for its field (letters in a number, a number that
// does not fit, a date that does not exist) gets a Spanish message and the
// focus stays in the box: nothing is turned into 0 or an empty date without
// a word. Enter moves on to the next box, as Tab does.
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ports/dialogs.h"
#include "expr/value.h"
#include "storage/table.h"

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QWidget;

namespace core::ui {

// Messages of the boxes (title "Rerirezar o Zedadeze", stop icon).
namespace fieldmsg {
inline constexpr std::string_view kNoEsNumero = "no es un número válido";
inline constexpr std::string_view kNoCabe = "no cabe en el campo";
inline constexpr std::string_view kDecimales = "tiene más decimales de los que admite el campo";
inline constexpr std::string_view kFechaInvalida = "no es una fecha válida (día/mes/año)";
}  // namespace fieldmsg

// A typed value, or the message that says why the text is not one.
struct Parsed {
    std::optional<expr::Value> value;
    std::string error;
};

// A number for a field N(width, decimals). Accepts a leading sign, a
// decimal comma or point, and thousands separators in groups of three
// ("1.234.567,5", "1,234,567.5"). With thousands shown (money), a lone
// point before exactly three digits is a thousands separator. Empty is 0.
Parsed parseNumber(std::string_view text, int width, int decimals, bool money = false);
// A date "d/m/yyyy" (also with "-" or "."), a two-digit year in the century
// of currentYear; "ddmmyyyy" and "ddmmyy" without separators. Empty (or
// only separators) is the empty date.
Parsed parseDate(std::string_view text, int currentYear);
// A number as a box shows it: decimal comma, thousands points when money.
std::string formatNumber(const expr::Decimal& n, int decimals, bool money);

// What the boxes are bound to: the screen's logic.
class FieldSource {
public:
    virtual ~FieldSource() = default;
    virtual const storage::Layout& fields() const = 0;
    virtual expr::Value value(std::string_view field) const = 0;
    // false: the value is refused (the source has shown why); a typed box
    // then keeps its text and the focus.
    virtual bool setValue(std::string_view field, expr::Value v) = 0;
};

// How a text or number box shows its value.
struct BoxOptions {
    bool money = false;  // thousands separators shown
    bool upper = false;  // letters turn to upper case as typed
};

class FieldBinding : public QObject {
public:
    using Options = BoxOptions;

    FieldBinding(FieldSource& source, core::Dialogs& dialogs, QObject* parent = nullptr);
    ~FieldBinding() override;

    // A box for a C, N, F or D field (by its type); M and unknown fields are
    // text boxes.
    QLineEdit* line(QWidget* parent, const std::string& field, Options o = {});
    QCheckBox* check(QWidget* parent, const std::string& field, const QString& caption);
    // An exclusive option group storing the number of the chosen option (1,
    // 2, ...; 0 = none chosen); reachable with Tab, moved with the arrows.
    // *frame receives the group's frame.
    QButtonGroup* options(QWidget* parent, const std::string& field, const QStringList& captions,
                          QWidget** frame);

    // The box of a field (an option group's first option); nullptr when none.
    QWidget* control(std::string_view field) const;
    QButtonGroup* group(std::string_view field) const;
    // Shows the source's values (keeping what the user is typing in a box
    // whose value the source still holds) and makes the boxes editable or
    // read-only.
    void load(bool editable);
    // Checks and stores every box with typed text not yet checked; at the
    // first bad one: its message, the focus goes to it, false.
    bool commit();

    // The current year, for two-digit years (the clock's by default).
    std::function<int()> currentYear;
    // An option chosen by the user (the default stores its number).
    std::function<void(const std::string& field, int option)> onOption;
    // Tells the screen a value was stored from a box.
    std::function<void(const std::string& field)> onChanged;
    // The user left a box whose value is good (after its check).
    std::function<void(const std::string& field)> onLeft;

    // Shows `w` (the pages that hold it come to the front) and gives it the
    // focus once the events in progress are done.
    static void focusLater(QWidget* w);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Box;
    Box* find(const QObject* w) const;
    Box* find(std::string_view field) const;
    bool commit(Box& b, bool tell);
    void typed(Box& b, const QString& text);
    void show(Box& b, bool editable, bool force);

    FieldSource& m_source;
    core::Dialogs& m_dialogs;
    std::vector<std::unique_ptr<Box>> m_boxes;
    bool m_syncing = false;
    bool m_telling = false;  // a message is open: its focus changes are not the user's
};

}  // namespace core::ui
