// Saving both listings through the shared save dialog: the two file formats
// byte for byte, the dialog's settings and memory, and every failure shown
// without losing what a file held before.
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <QFileDialog>
#include <QLineEdit>
#include <QtTest>

#include "Fixture.h"
#include "app/Form1.h"
#include "host/MessageBox.h"

namespace {

// Drives the real form by mouse clicks and compares what lands on disk. A test fills a Fixture
// directory, which the form sees as C:\, makes a TForm1, lists with List() and saves with Save().
// DialogAnswers and Boxes stand in for the save dialog and the message box through process-wide
// seams, so they have to be alive while the buttons are clicked. This flag is set once in main()
// and decides whether the full-disk test can run.
bool g_canMount = false;

// Reads in binary, so CR LF and stray bytes arrive unchanged. A file that cannot be opened also
// yields an empty array, so an empty result alone does not prove that the file exists.
QByteArray ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return QByteArray::fromStdString(bytes.str());
}

// Answers the next save dialogs and records how each one opened.
struct DialogAnswers {
  QList<SaveDialogAnswer> opened;  // FileName and FilterIndex as each dialog opened
  QList<std::optional<SaveDialogAnswer>> next;
  DialogAnswers() {
    TSaveDialog::SetSeam([this](const TSaveDialog& d) -> std::optional<SaveDialogAnswer> {
      // Recorded before an answer is taken, so the entry shows what the dialog remembered from
      // earlier saves, not the new choice.
      opened.append({d.FileName, d.FilterIndex});
      // With no answer queued the dialog counts as cancelled.
      return next.isEmpty() ? std::nullopt : next.takeFirst();
    });
  }
  // The seam's lambda holds this pointer, so it must be removed before the object goes away.
  ~DialogAnswers() { TSaveDialog::SetSeam(nullptr); }
};

// Collects the text of each message instead of showing it, so a test can compare the exact wording
// or check that no message came. Like DialogAnswers, it takes its seam away again on destruction.
struct Boxes {
  QStringList texts;
  Boxes() {
    SetMessageBoxSeam([this](const QString& text, const QString&) { texts << text; });
  }
  ~Boxes() { SetMessageBoxSeam(nullptr); }
};

// Directory and mode are set first because the click handler reads both. Mode 0 fills the tree and
// mode 1 the text view; the other view keeps its last listing.
void List(TForm1& form, const AnsiString& directory, int mode) {
  form.DirLis->SetDirectory(directory);
  form.Rad1->SetItemIndex(mode);
  QTest::mouseClick(form.ButDurchsuchen, Qt::LeftButton);
}

// Clicks a save button; the dialog answers with path and filter.
void Save(QPushButton* button, DialogAnswers& dialog, const AnsiString& path, int filter = 1) {
  // Queued before the click, which opens the dialog at once; an empty queue would cancel the save.
  dialog.next.append(SaveDialogAnswer{path, filter});
  QTest::mouseClick(button, Qt::LeftButton);
}

}  // namespace

// Qt Test runs each private slot as a test, and cannotCreate once for each row of
// cannotCreate_data. Every test makes its own Fixture and form, so neither files nor the dialog's
// memory pass from one to the next.
class SaveTest : public QObject {
  Q_OBJECT

 private slots:
  void treeFileExample() {
    Fixture f;
    f.Dir("Data");
    f.Dir("Data/b");
    f.Dir("Data/a");
    f.Dir("Data/a/x");
    TForm1 form;
    DialogAnswers dialog;
    List(form, "C:\\Data", 0);
    Save(form.ButSaveTree, dialog, "C:\\tree.txt");
    // "b" was made before "a", yet "a" comes first because the listing is sorted. "x" is two
    // levels below the root and so has two tabs.
    QCOMPARE(ReadFile(f.Path("tree.txt")), QByteArray("C:\\Data\r\n\ta\r\n\t\tx\r\n\tb\r\n"));
  }

  // Names keep their bytes and escapes; edits and the prefix are saved as shown.
  void bothFormatsByteForByte() {
    Fixture f;
    f.Dir("caf\xe9");
    f.Dir("a\\b");
    f.Dir("line\nfeed");
    f.File("f\xe9.txt");
    TForm1 form;
    DialogAnswers dialog;
    QTest::mouseClick(form.ChkPrefix, Qt::LeftButton);
    QTest::keyClicks(form.EdiPrefix, "> ");
    List(form, "C:\\", 0);
    // The listing gave the root the text "> C:\"; the edit replaces all of it, prefix included,
    // while the child nodes keep theirs.
    form.Tree1->Items.GetFirstNode().SetText("edited root");
    Save(form.ButSaveTree, dialog, "C:\\tree.txt");
    // A backslash or line feed inside a name is shown as a slash and its hex code, /5C and /0A, so
    // it can be taken neither for a path separator nor for a line end. The byte 0xE9, not valid
    // UTF-8 here, is saved as it is.
    QCOMPARE(ReadFile(f.Path("tree.txt")),
             QByteArray("edited root\r\n\t> a/5Cb\r\n\t> caf\xe9\r\n\t> line/0Afeed\r\n"));

    List(form, "C:\\", 1);
    Save(form.ButSaveMemo, dialog, "C:\\list.txt");
    QByteArray expected = "Files in\r\nC:\\:\r\n\r\n> f\xe9.txt\r\n> tree.txt\r\n";
    QByteArray saved = ReadFile(f.Path("list.txt"));
    QCOMPARE(saved.size(), expected.size());  // the two files may come in either order
    QVERIFY(saved.startsWith("Files in\r\nC:\\:\r\n\r\n> "));
    QVERIFY(saved.contains("\r\n> f\xe9.txt\r\n") && saved.contains("> tree.txt\r\n"));
    QVERIFY(saved.endsWith("\r\n"));
  }

  void typedTextIsSavedAsTyped() {
    Fixture f;
    TForm1 form;
    DialogAnswers dialog;
    form.Mem1->setFocus();
    QTest::keyClicks(form.Mem1, "one");
    QTest::keyClick(form.Mem1, Qt::Key_Return);
    QTest::keyClicks(form.Mem1, "two");
    Save(form.ButSaveMemo, dialog, "C:\\typed.txt");
    // The Return key becomes CR LF, and the last line, which was typed without one, gets no line
    // end added.
    QCOMPARE(ReadFile(f.Path("typed.txt")), QByteArray("one\r\ntwo"));
  }

  void eachCommandSavesItsOwnView() {
    Fixture f;
    f.Dir("d");
    TForm1 form;
    DialogAnswers dialog;
    Save(form.ButSaveTree, dialog, "C:\\empty-tree.txt");
    Save(form.ButSaveMemo, dialog, "C:\\empty-list.txt");
    QCOMPARE(ReadFile(f.Path("empty-tree.txt")), QByteArray());
    QCOMPARE(ReadFile(f.Path("empty-list.txt")), QByteArray());
    // ReadFile() gives the same empty result for a missing file, so existence is checked
    // separately.
    QVERIFY(QFileInfo::exists(QString::fromStdString(f.Path("empty-list.txt"))));

    List(form, "C:\\", 0);
    List(form, "C:\\d", 1);  // the list is in front now
    // The tree still holds the listing of C:\, as mode 1 left it alone; saving it must not depend
    // on which view is in front.
    Save(form.ButSaveTree, dialog, "C:\\tree.txt");
    QCOMPARE(ReadFile(f.Path("tree.txt")), QByteArray("C:\\\r\n\td\r\n"));
    Save(form.ButSaveMemo, dialog, "C:\\list.txt");
    // An empty directory leaves just the three header lines, the last of them blank.
    QCOMPARE(ReadFile(f.Path("list.txt")), QByteArray("Files in\r\nC:\\d:\r\n\r\n"));
  }

  // One dialog for both commands: path and filter carry over; cancel keeps them.
  void theDialogRemembers() {
    Fixture f;
    TForm1 form;
    DialogAnswers dialog;
    QCOMPARE(form.SavDlg->InitialDir, "C:\\");
    Save(form.ButSaveTree, dialog, "C:\\first.all", 2);
    dialog.next.append(std::nullopt);
    QTest::mouseClick(form.ButSaveMemo, Qt::LeftButton);  // cancelled
    // The queue is empty by now, which cancels just like the explicit nullopt before.
    QTest::mouseClick(form.ButSaveTree, Qt::LeftButton);  // cancelled too
    QCOMPARE(dialog.opened.size(), 3);
    QCOMPARE(dialog.opened[0].fileName, "");
    QCOMPARE(dialog.opened[0].filterIndex, 0);
    for (int i : {1, 2}) {
      QCOMPARE(dialog.opened[i].fileName, "C:\\first.all");
      QCOMPARE(dialog.opened[i].filterIndex, 2);
    }
    QCOMPARE(ReadFile(f.Path("first.all")), QByteArray());
    QStringList names =
        QDir(QString::fromStdString(f.Root())).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(names,
             QStringList{"first.all"});  // cancelling wrote nothing, and no new file is left over
  }

  // The real dialog: settings as defined, and a typed name gets ".txt".
  void realDialog() {
    Fixture f;
    f.Dir("start");
    // Done before the form is made, because the dialog is expected to open in the working
    // directory.
    QVERIFY(chdir(f.Path("start").c_str()) == 0);
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // Queued before the click, since the click does not return until the dialog closes; the timer
    // fires inside the dialog's own event loop.
    QTimer::singleShot(0, [&] {
      auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      QVERIFY(d);
      // The definition's "*.*" has to arrive as "*", because names without a dot must match too.
      QCOMPARE(d->nameFilters(), (QStringList{"Textdateien (*.txt)", "AlleDateien (*)"}));
      QCOMPARE(d->selectedNameFilter(), QString("Textdateien (*.txt)"));
      QCOMPARE(d->defaultSuffix(), QString("txt"));
      QVERIFY(d->testOption(QFileDialog::DontConfirmOverwrite));
      QVERIFY(d->testOption(QFileDialog::DontUseNativeDialog));
      QCOMPARE(d->acceptMode(), QFileDialog::AcceptSave);
      QCOMPARE(d->windowModality(), Qt::ApplicationModal);
      QCOMPARE(d->directory().absolutePath(), QString::fromStdString(f.Path("start")));
      auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      QVERIFY(name);
      name->setText(QStringLiteral("plain"));
      QTest::keyClick(name, Qt::Key_Return);
    });
    QTest::mouseClick(form.ButSaveMemo, Qt::LeftButton);
    QCOMPARE(form.SavDlg->FileName, "C:\\start\\plain.txt");
    // Filters count from 1: the defined 0 opened on the first one, and accepting the dialog stores
    // it as 1.
    QCOMPARE(form.SavDlg->FilterIndex, 1);
    QVERIFY(QFileInfo::exists(QString::fromStdString(f.Path("start/plain.txt"))));
  }

  void cannotCreate_data() {
    QTest::addColumn<bool>("asNobody");
    QTest::addColumn<QByteArray>("path");
    QTest::newRow("missing folder") << false << QByteArray("C:\\missing\\x.txt");
    QTest::newRow("a folder") << false << QByteArray("C:\\locked");
    // Root may write regardless of permission bits, so this row has to save as another user.
    QTest::newRow("no write permission") << true << QByteArray("C:\\locked\\x.txt");
  }
  void cannotCreate() {
    QFETCH(bool, asNobody);
    QFETCH(QByteArray, path);
    Fixture f;
    f.Dir("locked", 0555);
    f.Dir("d");
    TForm1 form;
    DialogAnswers dialog;
    Boxes boxes;
    // Both views are filled before the save, so the counts below can show that the failure cost
    // neither of them anything.
    List(form, "C:\\", 0);
    List(form, "C:\\", 1);
    const auto save = [&] { Save(form.ButSaveTree, dialog, path.toStdString()); };
    if (asNobody) {
      if (!AsUnprivilegedUser(save))
        QSKIP("cannot switch to an unprivileged user to test permissions");
    } else {
      save();
    }
    QCOMPARE(boxes.texts,
             QStringList{"Datei " + QString::fromLatin1(path) + " kann nicht erstellt werden."});
    // The root and "d". "locked" is read-only, so its attribute word is not exactly faDirectory:
    // the tree leaves it out, and the file list shows it as the one line below its three headers.
    QCOMPARE(form.Tree1->Items.Count(), 2);  // both listings are still there
    QCOMPARE(form.Mem1->Lines().Count(), 4);
    List(form, "C:\\d", 0);  // and the program goes on
    QCOMPARE(form.Tree1->Items.Count(), 1);
  }

  void fullDiskKeepsTheOldFile() {
    if (!g_canMount)
      QSKIP("no private mount namespace here; a full disk is untested");
    Fixture f;
    // Each of the 300 lines takes at least 204 bytes (a tab, 200 letters, a number, CR LF), over
    // 61,000 in all, far more than the 16 KB file system can hold. The number keeps names apart
    // when the letters repeat after 26.
    f.Dir("many");
    for (int i = 0; i < 300; ++i)
      f.Dir("many/" + std::string(200, 'a' + i % 26) + std::to_string(i));
    f.Dir("small");
    QVERIFY(mount("none", f.Path("small").c_str(), "tmpfs", 0, "size=16k") == 0);
    f.File("small/old.txt", "old bytes");
    TForm1 form;
    DialogAnswers dialog;
    Boxes boxes;
    List(form, "C:\\many", 0);
    Save(form.ButSaveTree, dialog, "C:\\small\\old.txt");
    QCOMPARE(boxes.texts, QStringList{"Stream-Schreibfehler."});
    QCOMPARE(ReadFile(f.Path("small/old.txt")), QByteArray("old bytes"));
    // Hidden files are included, so a temporary file left behind by the failed save would show up
    // here.
    QCOMPARE(QDir(QString::fromStdString(f.Path("small"))).entryList(QDir::Files | QDir::Hidden),
             QStringList{"old.txt"});
    QCOMPARE(form.Tree1->Items.Count(), 301);
  }

  void deviceStaysADevice() {
    Fixture f;
    // Makes a null device inside the fixture. This needs privileges, hence the skip when it fails.
    if (mknod(f.Path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
      QSKIP("cannot make a device node here; saving onto a device is untested");
    }
    f.Dir("d");
    TForm1 form;
    DialogAnswers dialog;
    Boxes boxes;
    List(form, "C:\\", 0);
    Save(form.ButSaveTree, dialog, "C:\\null");
    QVERIFY(boxes.texts.isEmpty());
    struct stat st {};
    // A save that put a new file in place of the old one would leave a regular file here.
    QVERIFY(stat(f.Path("null").c_str(), &st) == 0 && S_ISCHR(st.st_mode));
  }

  // A folder that lets the user write only the existing file.
  void writableFileInAClosedFolder() {
    Fixture f;
    f.Dir("closed");
    f.File("closed/list.txt", "old", 0666);
    // Closed only after the file is in it. With mode 0555 no new file can be made beside list.txt,
    // so the save has to write into the existing one.
    chmod(f.Path("closed").c_str(), 0555);
    TForm1 form;
    DialogAnswers dialog;
    Boxes boxes;
    List(form, "C:\\", 0);
    const bool ran =
        AsUnprivilegedUser([&] { Save(form.ButSaveTree, dialog, "C:\\closed\\list.txt"); });
    if (!ran)
      QSKIP("cannot switch to an unprivileged user to test permissions");
    QVERIFY(boxes.texts.isEmpty());
    // The tree holds just the root, since the read-only "closed" is not a plain directory.
    QCOMPARE(ReadFile(f.Path("closed/list.txt")), QByteArray("C:\\\r\n"));
  }

  // Nobody reads the FIFO: the save fails at once instead of hanging.
  void fifoWithoutReader() {
    Fixture f;
    f.Fifo("pipe");
    TForm1 form;
    DialogAnswers dialog;
    Boxes boxes;
    // By default, opening a FIFO for writing waits until a reader opens it.
    Save(form.ButSaveMemo, dialog, "C:\\pipe");
    QCOMPARE(boxes.texts, QStringList{"Datei C:\\pipe kann nicht erstellt werden."});
  }

  void replacingKeepsPermissionsAndLinks() {
    Fixture f;
    f.File("target.txt", "old", 0640);
    f.Link("link.txt", "target.txt");
    TForm1 form;
    DialogAnswers dialog;
    List(form, "C:\\", 0);
    Save(form.ButSaveTree, dialog, "C:\\link.txt");
    QCOMPARE(ReadFile(f.Path("target.txt")), QByteArray("C:\\\r\n"));
    struct stat st {};
    // lstat() looks at the link itself, so this fails if the save replaced the link by a file.
    QVERIFY(lstat(f.Path("link.txt").c_str(), &st) == 0 && S_ISLNK(st.st_mode));
    QVERIFY(stat(f.Path("target.txt").c_str(), &st) == 0);
    // The mask drops the file type bits and leaves the permissions, which must still be those the
    // file was made with.
    QCOMPARE(st.st_mode & 07777, 0640u);
  }
};

int main(int argc, char** argv) {
  // Comes before QApplication because on Linux a new thread inherits the namespaces of its
  // creator; any thread Qt starts then sees the same mounts. If it fails, only the full-disk test
  // is skipped.
  g_canMount = EnterPrivateMountNamespace();
  QApplication app(argc, argv);
  SaveTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "SaveTest.moc"
