/*
 * Shows message boxes, questions, tool tips and file pickers through Qt, and sets up the Spanish
 * locale with Qt's translations. The methods ask owner() which window to sit over. Message boxes
 * then pass through prepare() for their frame and width, and both file pickers share pick(). Boxes
 * and pickers live on the stack and run with exec(), so the caller waits until they close; a
 * notice does not wait.
 */
#include "core/ui/qt_dialogs.h"

#include <algorithm>
#include <chrono>

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QFileDialog>
#include <QGridLayout>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QSpacerItem>
#include <QTimer>
#include <QToolTip>
#include <QTranslator>

#include "core/ui/qt_text.h"

namespace core::ui {

namespace {

QMessageBox::Icon qtIcon(Icon icon) {
    switch (icon) {
        case Icon::Stop:
            return QMessageBox::Critical;
        case Icon::Information:
            return QMessageBox::Information;
        case Icon::Exclamation:
            return QMessageBox::Warning;
        case Icon::Question:
            return QMessageBox::Question;
        case Icon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

std::optional<std::string> pick(QWidget* parent, std::string_view prompt, std::string_view folder,
                                std::string_view filter, bool save) {
    QFileDialog dlg(parent, toQ(prompt), toQ(folder), toQ(filter));
    // Qt's own dialog is used so that its texts follow the installed translator and the label set
    // below.
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    dlg.setLabelText(QFileDialog::FileName, toQ(prompt));
    dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving accepts a name that does not exist yet, while opening insists on an existing file.
    dlg.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::nullopt;
    return dlg.selectedFiles().first().toStdString();
}

}  // namespace

// The application object must exist first, since the translator is parented to it and installed in
// it. The default locale is set even when the translation file is not found and the result is
// false.
bool installSpanish() {
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Colombia));
    static QTranslator* translator = nullptr;
    if (translator) return true;
    auto* t = new QTranslator(QCoreApplication::instance());
    if (!t->load(QLocale(QLocale::Spanish, QLocale::Colombia), "qtbase", "_",
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete t;
        return false;
    }
    QCoreApplication::installTranslator(t);
    // Remembered only after success, so a failed load can be tried again and a loaded one is not
    // installed twice.
    translator = t;
    return true;
}

// The active window wins if it is the modal one or has it among its parents; otherwise the choice
// falls to the modal window, then the active one, then m_parent.
QWidget* QtDialogs::owner() const {
    QWidget* modal = QApplication::activeModalWidget();
    QWidget* active = QApplication::activeWindow();
    // A modeless window opened over the modal one (a window it owns) takes
    // the keyboard and asks for itself: its box must give it back the focus
    // when it closes, not raise the modal window over it.
    for (QWidget* w = active; w && modal; w = w->parentWidget())
        if (w == modal) return active;
    if (modal) return modal;
    if (active) return active;
    return m_parent;
}

namespace {

// A box above its owner: on top when the owner stays on top, and wide
// enough that the window manager never cuts its title short.
void prepare(QMessageBox& box, QWidget* owner, const QString& title) {
    // A title and a close box, no minimize or maximize buttons.
    Qt::WindowFlags flags =
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    if (owner && owner->window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        flags |= Qt::WindowStaysOnTopHint;
    box.setWindowFlags(flags);
    // The message box sizes itself from its layout, so the width is forced by a spacer of zero
    // height in a new last row across all columns. A title 200 pixels wide gives a spacer of 360.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        // Room for the title, the window manager's buttons and frame.
        const int width = box.fontMetrics().horizontalAdvance(title) + 160;
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Expanding),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
}

}  // namespace

void QtDialogs::message(Icon icon, std::string_view text, std::string_view title) {
    QWidget* parent = owner();
    QMessageBox box(qtIcon(icon), toQ(title), toQ(text), QMessageBox::Ok, parent);
    prepare(box, parent, toQ(title));
    box.exec();
}

void QtDialogs::timedMessage(Icon icon, std::string_view text, std::string_view title,
                             int seconds) {
    QWidget* parent = owner();
    QMessageBox box(qtIcon(icon), toQ(title), toQ(text), QMessageBox::Ok, parent);
    prepare(box, parent, toQ(title));
    // The timer is a child of the box, so closing the box by hand first also ends the timer and
    // the lambda never sees a dead box.
    auto* timer = new QTimer(&box);
    timer->setObjectName(QStringLiteral("cierre_automatico"));
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, &box, [&box] { box.done(QMessageBox::Ok); });
    // Started before exec(), which blocks, and it fires inside that event loop. A negative time
    // such as -5 becomes 0, closing the box as soon as the loop runs.
    timer->start(std::chrono::seconds(std::max(seconds, 0)));
    box.exec();
}

bool QtDialogs::ask(std::string_view text, std::string_view title, Icon icon, bool defaultNo) {
    QWidget* parent = owner();
    QMessageBox box(qtIcon(icon), toQ(title), toQ(text), QMessageBox::Yes | QMessageBox::No,
                    parent);
    prepare(box, parent, toQ(title));
    box.setDefaultButton(defaultNo ? QMessageBox::No : QMessageBox::Yes);
    // Escape and the close box count as No, so true needs Yes itself, by click or key.
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

// Shown at the mouse pointer without stopping the program.
void QtDialogs::notice(std::string_view text) {
    QToolTip::showText(QCursor::pos(), toQ(text), owner());
}

std::optional<std::string> QtDialogs::openFile(std::string_view prompt, std::string_view folder,
                                               std::string_view filter) {
    return pick(owner(), prompt, folder, filter, false);
}

std::optional<std::string> QtDialogs::saveFile(std::string_view prompt, std::string_view folder,
                                               std::string_view filter) {
    return pick(owner(), prompt, folder, filter, true);
}

}  // namespace core::ui
