/*
 * Answers a modal folder dialog from inside its own event loop. A zero-delay timer is queued
 * before run() opens the dialog; when it fires, it copies what the dialog shows into local
 * variables, flips the checkbox, and accepts or rejects. The comparisons come after run() has
 * returned, because a failed check inside the handler would only leave the handler and not the
 * test function.
 */
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/FileDialogFolderPanel.h"
#include "library/FilePaths.h"

using namespace quenlo;

class TestFolderDialog : public QObject {
    Q_OBJECT

private slots:
    void showsTheRequestAndReportsTheChoice_data() {
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<bool>("checkboxOn");
        // The second value is the state the dialog opens with, not the one expected back. The
        // handler flips it, so this row opens unchecked and must report true.
        QTest::newRow("confirmed, checkbox turned on") << true << false;
        QTest::newRow("confirmed, checkbox turned off") << true << true;
        QTest::newRow("cancelled") << false << false;
    }
    void showsTheRequestAndReportsTheChoice() {
        QFETCH(bool, confirm);
        QFETCH(bool, checkboxOn);
        QTemporaryDir dir;
        const QString start = dir.filePath("Start");
        const QString chosen = dir.filePath("Start/Chosen");
        QVERIFY(QDir().mkpath(chosen));

        FolderPanelRequest request;
        request.title = "Choose your music folder";
        request.message = "Quenlo plays MP3, WAV and other common audio files in this folder.";
        request.prompt = "Open Folder";
        request.startFolder = fileUrlFromPathBytes(QFile::encodeName(start));
        request.checkboxTitle = "Include subfolders";
        request.checkboxOn = checkboxOn;

        QString seenTitle, seenPrompt, seenDirectory;
        // Starts as the opposite of the expected value, so a checkbox that is never found fails
        // the later comparison instead of passing by luck.
        bool seenMessage = false, seenChecked = !checkboxOn, directoriesOnly = false;
        // The lambda captures locals by reference, which holds because they outlive the run() call
        // during which it fires.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr) return;
            seenTitle = dialog->windowTitle();
            seenPrompt = dialog->labelText(QFileDialog::Accept);
            seenDirectory = dialog->directory().absolutePath();
            directoriesOnly = dialog->fileMode() == QFileDialog::Directory;
            for (const QLabel* label : dialog->findChildren<QLabel*>())
                seenMessage |= label->text() == request.message;
            for (QCheckBox* box : dialog->findChildren<QCheckBox*>()) {
                if (box->text() != request.checkboxTitle) continue;
                seenChecked = box->isChecked();
                box->setChecked(!box->isChecked());
            }
            // The checkbox has already been flipped here, so a cancelled dialog is one the user
            // had changed.
            if (!confirm) return dialog->reject();
            dialog->selectFile(chosen);
            // The dialog accepts through its own button, as a click would.
            static_cast<QDialog*>(dialog)->accept();
        });
        const FolderPanelResult result = FileDialogFolderPanel().run(request);

        QCOMPARE(seenTitle, request.title);
        QCOMPARE(seenPrompt, request.prompt);
        QCOMPARE(seenDirectory, start);
        QVERIFY(directoriesOnly);
        QVERIFY(seenMessage);
        QCOMPARE(seenChecked, checkboxOn);
        if (!confirm) {
            // After a cancel only the response is checked; the folder and the checkbox state are
            // compared for a confirmed choice alone.
            QVERIFY(result.response != FolderPanelResult::kConfirmed);
            return;
        }
        QCOMPARE(result.response, FolderPanelResult::kConfirmed);
        QCOMPARE(pathText(result.url), chosen);
        QCOMPARE(result.checkboxOn, !checkboxOn);
    }
};

QTEST_MAIN(TestFolderDialog)
#include "tst_folder_dialog.moc"
