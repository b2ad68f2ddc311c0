#include "app/FileDialogFolderPanel.h"

#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QWindow>

#include "library/FilePaths.h"

namespace quenlo {

namespace {

void configure(QFileDialog& dialog, const FolderPanelRequest& request) {
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setWindowTitle(request.title);
    dialog.setLabelText(QFileDialog::Accept, request.prompt);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    // A read-only dialog offers no button for making a new folder.
    dialog.setOption(QFileDialog::ReadOnly, !request.canCreateDirectories);
    if (!request.startFolder.isEmpty()) dialog.setDirectory(pathText(request.startFolder));
}

// The non-native dialog lays itself out on a grid; the message and the checkbox go below it.
QCheckBox* addAccessories(QFileDialog& dialog, const FolderPanelRequest& request) {
    auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
    if (grid == nullptr) return nullptr;
    const int row = grid->rowCount();
    auto* message = new QLabel(request.message, &dialog);
    message->setWordWrap(true);
    grid->addWidget(message, row, 0, 1, grid->columnCount());
    auto* checkbox = new QCheckBox(request.checkboxTitle, &dialog);
    checkbox->setChecked(request.checkboxOn);
    grid->addWidget(checkbox, row + 1, 0, 1, grid->columnCount());
    return checkbox;
}

// Modal to `owner` and centred over it. The owner is a Qt Quick window, not a widget, so the
// dialog cannot be its child: it becomes the window's transient and is placed by hand.
void placeOver(QFileDialog& dialog, QWindow& owner) {
    dialog.setWindowModality(Qt::WindowModal);
    dialog.winId();
    dialog.windowHandle()->setTransientParent(&owner);
    dialog.adjustSize();
    dialog.move(owner.geometry().center() - QPoint(dialog.width() / 2, dialog.height() / 2));
}

}  // namespace

FolderPanelResult FileDialogFolderPanel::run(const FolderPanelRequest& request) {
    QFileDialog dialog;
    configure(dialog, request);
    const QCheckBox* checkbox = addAccessories(dialog, request);
    if (m_owner) placeOver(dialog, *m_owner);

    FolderPanelResult result;
    result.checkboxOn = checkbox != nullptr ? checkbox->isChecked() : request.checkboxOn;
    if (dialog.exec() != QDialog::Accepted) return result;
    result.response = FolderPanelResult::kConfirmed;
    result.checkboxOn = checkbox != nullptr ? checkbox->isChecked() : request.checkboxOn;
    const QStringList chosen = dialog.selectedFiles();
    if (!chosen.isEmpty()) result.url = fileUrlFromPathBytes(QFile::encodeName(chosen.first()));
    return result;
}

}  // namespace quenlo
