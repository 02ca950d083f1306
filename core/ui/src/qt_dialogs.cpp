#include "core/ui/qt_dialogs.h"

#include <QCoreApplication>
#include <QCursor>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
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
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    dlg.setLabelText(QFileDialog::FileName, toQ(prompt));
    dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::nullopt;
    return dlg.selectedFiles().first().toStdString();
}

}  // namespace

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
    translator = t;
    return true;
}

void QtDialogs::message(Icon icon, std::string_view text, std::string_view title) {
    QMessageBox box(qtIcon(icon), toQ(title), toQ(text), QMessageBox::Ok, m_parent);
    box.exec();
}

bool QtDialogs::ask(std::string_view text, std::string_view title, Icon icon, bool defaultNo) {
    QMessageBox box(qtIcon(icon), toQ(title), toQ(text), QMessageBox::Yes | QMessageBox::No,
                    m_parent);
    box.setDefaultButton(defaultNo ? QMessageBox::No : QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

void QtDialogs::notice(std::string_view text) {
    QToolTip::showText(QCursor::pos(), toQ(text), m_parent);
}

std::optional<std::string> QtDialogs::openFile(std::string_view prompt, std::string_view folder,
                                               std::string_view filter) {
    return pick(m_parent, prompt, folder, filter, false);
}

std::optional<std::string> QtDialogs::saveFile(std::string_view prompt, std::string_view folder,
                                               std::string_view filter) {
    return pick(m_parent, prompt, folder, filter, true);
}

}  // namespace core::ui
