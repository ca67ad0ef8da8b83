/*
 * Shows the shell's modal dialogs: a folder chooser, a WAV save chooser and a one-button warning.
 * Each goes through runAbove, which stacks it over the floating windows, gives it the focus and
 * blocks until it closes. Both file choosers return the first selected path, or none when the user
 * cancels or nothing was picked.
 */
#include "Talvane/shell/Dialogs.hpp"

#include "platform/files/Files.hpp"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

namespace talvane::Dialogs {

namespace {

// Runs a dialog above the status bar and the panel, which float above
// ordinary windows, and brings it to the front.
bool runAbove(QDialog& dialog) {
    // The flag is set before show(), because changing flags on a shown widget hides it again.
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
    // exec() shows the dialog if needed and blocks in its own event loop; showing first lets
    // raise() and activateWindow() act on a visible window.
    return dialog.exec() == QDialog::Accepted;
}

std::optional<std::string> chosen(const QFileDialog& dialog) {
    const QStringList files = dialog.selectedFiles();
    // An empty first entry counts as no choice, the same as a cancel.
    if (files.isEmpty() || files.first().isEmpty()) return std::nullopt;
    return files.first().toStdString();
}

} // namespace

std::optional<std::string> askForFolder(const std::optional<std::string>& current) {
    QFileDialog dialog;
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Use Folder"));
    // The file dialog has no message line of its own; its title carries it.
    dialog.setWindowTitle(QStringLiteral("New recordings go to this folder; earlier ones stay where they are."));
    // With no current folder, the dialog keeps its default starting directory.
    if (current) dialog.setDirectory(QString::fromStdString(*current));
    if (!runAbove(dialog)) return std::nullopt;
    return chosen(dialog);
}

std::optional<std::string> askForSavePath(const std::string& proposedName) {
    QFileDialog dialog;
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("WAV audio (*.wav)"));
    // A typed name without a suffix gets .wav added, so "take" is saved as "take.wav".
    dialog.setDefaultSuffix(QStringLiteral("wav"));
    dialog.setDirectory(QString::fromStdString(Files::documentsFolder()));
    dialog.selectFile(QString::fromStdString(proposedName));
    if (!runAbove(dialog)) return std::nullopt;
    return chosen(dialog);
}

void alert(const std::string& message, const std::string& informative) {
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    box.setText(QString::fromStdString(message));
    box.setInformativeText(QString::fromStdString(informative));
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    // With a single button the result does not matter, so it is ignored.
    runAbove(box);
}

} // namespace talvane::Dialogs
