// The main window driven like a user would: real key and mouse events on the controls,
// the worker and the serial port against the simulated station on a pseudo-terminal.
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>
#include <QtTest>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/window/Main.h"
#include "common/Cp1250.h"
#include "tests/support/FakeSerialTree.h"
#include "tests/support/PtyStation.h"
#include "tests/support/SRecordLine.h"
#include "tests/support/TempDir.h"

namespace {

constexpr int kJobMs = 15000;  // generous: the machine may be loaded

QString Cp(const std::string& cp1250) { return QString::fromStdString(zv::Cp1250ToUtf8(cp1250)); }

// An S-record image of `bytes` zero bytes from 0x010000, 16 a record.
std::string Image(std::uint32_t bytes) {
    std::string records;
    for (std::uint32_t address = 0x010000; address < 0x010000 + bytes; address += 16)
        records += zv::test::Rec(address, std::vector<std::uint8_t>(16, 0x00)) + "\r\n";
    return records;
}

// The characters of the sample whose advances in the font differ from the first one's.
QString UnevenAdvances(const QFontMetricsF& metrics) {
    const QString sample = QString::fromUtf8(
        "0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz .,:;!?*#@$%&()[]<>=+-_/\\|~'\"^`{} "
        "ěščřžýáíéůúĚŠČŘŽÝÁÍÉŮÚ");
    QString uneven;
    for (QChar c : sample)
        if (metrics.horizontalAdvance(c) != metrics.horizontalAdvance(sample[0])) uneven += c;
    return uneven;
}

// WCAG's contrast ratio of two colours, from 1 (none) to 21 (black on white).
double Contrast(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        const auto linear = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

class GuiTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<zv::test::PtyStation> FPty;
    // The machine's serial ports as the window sees them: none unless a test adds some.
    std::unique_ptr<zv::test::FakeSerialTree> FTree;
    std::unique_ptr<TForm1> FForm;
    QStringList FErrors;  // what the error display showed: caption "|" text
    QDir FStartDir = QDir::current();
    const std::function<void(const QString&, const QString&)> FRealErrorBox = zv::gui::ErrorBox;

    zv::Station& station() { return FPty->station(); }

    void Open(const std::vector<std::string>& args = {}) {
        FForm = std::make_unique<TForm1>();
        FForm->SetPortFolders(FTree->Sys(), FTree->Dev());
        FForm->FormCreate(args);
        FForm->show();
        QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
    }

    // With a port given by name, as "--port NAME".
    void OpenPort(const std::string& name) {
        FForm = std::make_unique<TForm1>();
        FForm->SetPortFolders(FTree->Sys(), FTree->Dev());
        const zv::app::OptionEntry table[] = {zv::app::kPortOption};
        FForm->FormCreateWithOptions(zv::app::ParseCommandLine({"--port", name}, table));
        FForm->show();
        QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
    }

    // The status bar's text in full (the label may show it cut to its width).
    QString LinkState() const { return FForm->StavPortu->toolTip(); }

    // What the station received, without the carriage returns that end the commands.
    QStringList Received() {
        QStringList out;
        for (const auto& r : station().Requests()) {
            std::string c = r.Command();
            if (!c.empty() && c.back() == '\r') c.pop_back();
            out << Cp(c);
        }
        return out;
    }

    QStringList Console() { return FForm->Hlaseni->toPlainText().split(QLatin1Char('\n')); }

    // Types a line over the console's last line (normally the empty one below the last
    // reports) and presses Enter.
    void Type(const QString& line, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        FForm->Hlaseni->moveCursor(QTextCursor::End);
        FForm->Hlaseni->moveCursor(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
        QTest::keyClicks(FForm->Hlaseni, line);
        QTest::keyClick(FForm->Hlaseni, Qt::Key_Return, mods);
    }

    bool Busy() const {
        return FForm->Hlaseni->isReadOnly() && !FForm->Komunikace->isEnabled() && !FForm->Soubor->isVisible() &&
               FForm->Stop->isVisible();
    }
    bool Idle() const {
        return !FForm->Hlaseni->isReadOnly() && FForm->Komunikace->isEnabled() && FForm->Soubor->isVisible() &&
               !FForm->Stop->isVisible();
    }

    void WaitIdle() { QTRY_VERIFY_WITH_TIMEOUT(!FForm->Worker->FBusy && Idle(), kJobMs); }

    // A length of the design (96 pixels per inch) on this run's screen.
    int Px(int design) const { return qRound(design * FForm->logicalDpiY() / 96.0); }
    QRect Px(const QRect& r) const { return {Px(r.x()), Px(r.y()), Px(r.width()), Px(r.height())}; }

    // Every widget of the window lies inside its parent, and no two visible siblings of
    // the group or the panel overlap.
    void NothingCutOff() {
        for (QWidget* w : FForm->findChildren<QWidget*>()) {
            if (!w->isVisibleTo(FForm.get()) || !w->parentWidget() || w->isWindow()) continue;
            if (w->parentWidget() != FForm.get() && w->parentWidget() != FForm->Komunikace &&
                w->parentWidget() != FForm->Ovladani)
                continue;  // the parts of a control
            QVERIFY2(w->parentWidget()->rect().contains(w->geometry()),
                     qPrintable(w->objectName() + w->metaObject()->className()));
        }
        for (QWidget* group : {static_cast<QWidget*>(FForm->Komunikace), static_cast<QWidget*>(FForm->Ovladani)}) {
            const QList<QWidget*> kids = group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
            for (qsizetype i = 0; i < kids.size(); ++i)
                for (qsizetype j = i + 1; j < kids.size(); ++j)
                    if (kids[i]->isVisibleTo(FForm.get()) && kids[j]->isVisibleTo(FForm.get()))
                        QVERIFY2(!kids[i]->geometry().intersects(kids[j]->geometry()),
                                 qPrintable(kids[i]->objectName() + "/" + kids[j]->objectName() + " " +
                                            kids[i]->metaObject()->className()));
        }
    }

private slots:
    void init() {
        FTree = std::make_unique<zv::test::FakeSerialTree>();
        FPty = std::make_unique<zv::test::PtyStation>();
        FPty->Export();
        FErrors.clear();
        zv::gui::ErrorBox = [this](const QString& caption, const QString& text) { FErrors << caption + "|" + text; };
    }

    void cleanup() {
        FForm.reset();
        Sio.Close();
        FPty.reset();
        FTree.reset();
        QDir::setCurrent(FStartDir.path());
    }

    void errorTextAndTitle_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "abc"
                               << "abc.";
        QTest::newRow("dot") << "abc."
                             << "abc.";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("below dot") << "Chyba!"
                                   << "Chyba!";
        QTest::newRow("blank") << "x "
                               << "x ";
        QTest::newRow("czech last") << QString::fromUtf8("vybrat ž") << QString::fromUtf8("vybrat ž.");
    }
    void errorTextAndTitle() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(zv::gui::ErrorText(zv::Utf8ToCp1250(message.toStdString())), shown);
        QCOMPARE(zv::gui::ApplicationTitle("zavlo384"), QString("Zavlo384"));
        QCOMPARE(zv::gui::ApplicationTitle("ZAVLO384.EXE"), QString("Zavlo384"));
        QCOMPARE(zv::gui::ApplicationTitle("a.b.c"), QString("A"));
    }

    // Names, places, captions and design values, and the start values after FormCreate.
    void designValues() {
        Open();
        QCOMPARE(FForm->windowTitle(), QString("Zavlo384 ver.0.9a"));
        QCOMPARE(FForm->pos(), QPoint(234, 132));
        struct Place {
            const char* name;
            QRect rect;
        };
        const Place places[] = {
            {"Ovladani", {8, 136, 633, 209}},    {"Komunikace", {8, 0, 633, 105}},
            {"ProgressBar", {16, 112, 617, 16}}, {"COMport", {48, 24, 73, 21}},
            {"COMrychlost", {192, 24, 81, 21}},  {"COMparita", {328, 24, 73, 21}},
            {"COMtimeout", {464, 24, 41, 21}},   {"COMadrstanice", {104, 64, 49, 21}},
            {"COMzdrojadr", {280, 64, 49, 21}},  {"Hlaseni", {8, 8, 617, 161}},
            {"Soubor", {48, 176, 75, 25}},       {"Stop", {280, 176, 75, 25}},
            {"Protokol", {496, 176, 75, 25}},
        };
        for (const Place& p : places) {
            auto* w = FForm->findChild<QWidget*>(p.name);
            QVERIFY2(w, p.name);
            QVERIFY2(w->geometry() == p.rect, p.name);
        }
        QCOMPARE(QFontInfo(FForm->font()).family(), QString("DejaVu Sans"));
        QCOMPARE(FForm->font().pointSize(), 8);
        QCOMPARE(FForm->Komunikace->title(), QString("Komunikace"));
        QCOMPARE(FForm->Button1->text(), QString("Resetuj COM"));
        QCOMPARE(FForm->COMRTS->text(), QString("CTS/RTS: "));
        QVERIFY(!FForm->COMRTS->isChecked());
        QCOMPARE(FForm->Soubor->toolTip(), QString::fromUtf8("Načíst soubor pro download"));
        QCOMPARE(FForm->Protokol->toolTip(), QString::fromUtf8("Uložit protokol o downloadu"));
        QVERIFY(!FForm->Stop->isVisible());
        QVERIFY(Idle());

        // The start items and values, and the port open on the device COM1 names here.
        QCOMPARE(FForm->COMport->count(), 9);
        QCOMPARE(FForm->COMport->currentText(), QString("COM1"));
        QCOMPARE(FForm->COMrychlost->count(), 14);
        QCOMPARE(FForm->COMrychlost->itemText(8), QString("57600"));
        QCOMPARE(FForm->COMrychlost->currentText(), QString("38400"));
        QCOMPARE(FForm->COMparita->currentText(), QString("none"));
        QCOMPARE(FForm->COMtimeout->text(), QString("290"));
        QCOMPARE(FForm->COMadrstanice->text(), QString("127"));
        QCOMPARE(FForm->COMzdrojadr->text(), QString("100"));
        QCOMPARE(FForm->COMport->toolTip(), QString::fromStdString(FPty->Path()));
        QVERIFY(Sio.IsOpen());
        // The status bar under the panel, the link's state at its left.
        QCOMPARE(FForm->Stav->geometry(), QRect(0, 353, 649, FForm->Stav->height()));
        QCOMPARE(LinkState(), QString::fromStdString("Otevřeno: COM1 (" + FPty->Path() + "), 38400 Bd"));
        QCOMPARE(FForm->StavPortu->text(), LinkState());
        QVERIFY(FErrors.isEmpty());
        QVERIFY(FForm->PendingLines.empty());

        // The console: black on silver, no wrapping, both scroll bars.
        QCOMPARE(FForm->Hlaseni->palette().color(QPalette::Base), QColor(192, 192, 192));
        QCOMPARE(FForm->Hlaseni->palette().color(QPalette::Text), QColor(Qt::black));
        QCOMPARE(FForm->Hlaseni->lineWrapMode(), QPlainTextEdit::NoWrap);
        QCOMPARE(FForm->Hlaseni->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(FForm->Hlaseni->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

        // Focus starts in the console; Tab walks the console's buttons, the settings, then
        // the status bar's switch.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(FForm->Hlaseni));
        const QWidget* order[] = {FForm->Soubor,      FForm->Protokol,   FForm->COMport, FForm->COMrychlost,
                                  FForm->COMparita,   FForm->COMtimeout, FForm->COMRTS,  FForm->COMadrstanice,
                                  FForm->COMzdrojadr, FForm->Button1,    FForm->Overit,  FForm->Hlaseni};
        for (const QWidget* next : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QVERIFY2(QApplication::focusWidget() == next, qPrintable(next->objectName()));
        }
    }

    // The console, the group and the bar keep their distances to the window's edges; the
    // buttons stay below the console.
    void resizeFollowsWindow() {
        Open();
        const QSize design = FForm->size();
        FForm->resize(design + QSize(200, 120));
        QTRY_COMPARE(FForm->Ovladani->size(), QSize(833, 329));
        QCOMPARE(FForm->Ovladani->pos(), QPoint(8, 136));
        QCOMPARE(FForm->Hlaseni->geometry(), QRect(8, 8, 817, 281));
        QCOMPARE(FForm->Komunikace->geometry(), QRect(8, 0, 833, 105));
        QCOMPARE(FForm->ProgressBar->geometry(), QRect(16, 112, 817, 16));
        QCOMPARE(FForm->COMport->geometry(), QRect(48, 24, 73, 21));  // the fields stay where they are
        for (QPushButton* b : {FForm->Soubor, FForm->Stop, FForm->Protokol}) {
            QCOMPARE(b->size(), QSize(75, 25));
            QCOMPARE(b->y(), 296);
            QVERIFY(b->geometry().right() < FForm->Ovladani->width());
        }
        QCOMPARE(FForm->Protokol->x(), 833 - 137);
        FForm->resize(design);
        QTRY_COMPARE(FForm->Stop->pos(), QPoint(280, 176));
    }

    // The window cannot be made smaller than its design size, at which nothing is cut off
    // and nothing overlaps. Also run with fonts larger than the design's pixels.
    void leastSize() {
        Open();
        if (qEnvironmentVariableIsSet("QT_FONT_DPI"))  // this run's fonts must really be larger
            QCOMPARE(FForm->logicalDpiY(), qEnvironmentVariableIntValue("QT_FONT_DPI"));
        // The design's client area, and the status bar below it.
        QCOMPARE(FForm->minimumSize(), QSize(Px(649), Px(353) + FForm->Stav->height()));
        QCOMPARE(FForm->Stav->y(), FForm->Ovladani->geometry().bottom() + 1 + Px(8));
        QVERIFY(FForm->Stav->height() >= FForm->StavPortu->sizeHint().height());
        // The middle of the status bar holds a download's pace whole, right of the link's state.
        QVERIFY(FForm->StavUlohy->x() > FForm->StavPortu->geometry().right());
        QVERIFY(FForm->StavUlohy->fontMetrics().horizontalAdvance(QString::fromUtf8("38400 B/s  zbývá 10:00:00")) <=
                FForm->StavUlohy->width());
        QCOMPARE(FForm->size(), FForm->minimumSize());
        NothingCutOff();
        FForm->Stop->show();  // Stop, in the busy look, stands between the other two
        NothingCutOff();
        FForm->Stop->hide();
        FForm->resize(100, 100);
        QCOMPARE(FForm->size(), FForm->minimumSize());
    }

    // Each caption fits: a label ends 4 px before its field, the check box and the button
    // are as large as their captions need, while every field keeps its design place. At
    // scale 1 here, and at 1.5 and 2 with fonts larger than the design's pixels (a font
    // DPI with Qt's own scaling off): Qt's scale factor alone changes no caption's size.
    void captionsFit() {
        Open();
        if (qEnvironmentVariableIsSet("QT_FONT_DPI"))
            QCOMPARE(FForm->logicalDpiY(), qEnvironmentVariableIntValue("QT_FONT_DPI"));
        struct Field {
            QWidget* field;
            QRect design;
            const char* label;
        };
        const Field fields[] = {
            {FForm->COMport, {48, 24, 73, 21}, "Port :"},
            {FForm->COMrychlost, {192, 24, 81, 21}, "Rychlost :"},
            {FForm->COMparita, {328, 24, 73, 21}, "Parita :"},
            {FForm->COMtimeout, {464, 24, 41, 21}, "Timeout :"},
            {FForm->COMadrstanice, {104, 64, 49, 21}, "Adresa stanice :"},
            {FForm->COMzdrojadr, {280, 64, 49, 21}, "Zdrojová adresa :"},
        };
        const QList<QLabel*> labels = FForm->Komunikace->findChildren<QLabel*>();
        QCOMPARE(labels.size(), qsizetype(std::size(fields)));
        for (const Field& f : fields) {
            const char* name = f.label;
            QVERIFY2(f.field->geometry() == Px(f.design), name);
            const auto label = std::find_if(labels.begin(), labels.end(),
                                            [&](QLabel* l) { return l->text() == QString::fromUtf8(f.label); });
            QVERIFY2(label != labels.end(), name);
            const QRect place = (*label)->geometry();
            const QSize hint = (*label)->sizeHint();
            QVERIFY2(hint.width() <= place.width() && hint.height() <= place.height(), name);
            QVERIFY2(place.right() + 1 + Px(4) == f.field->x(), name);
            QVERIFY2(std::abs(place.center().y() - f.field->geometry().center().y()) <= 1, name);
        }
        const QRect box = FForm->COMRTS->geometry();
        QCOMPARE(box.x(), Px(528));
        QVERIFY(box.width() >= Px(73));
        QVERIFY(box.width() >= FForm->COMRTS->sizeHint().width());
        QVERIFY(box.height() >= FForm->COMRTS->sizeHint().height());
        QVERIFY(std::abs(box.center().y() - FForm->COMtimeout->geometry().center().y()) <= 1);  // the labels' line
        const QRect reset = FForm->Button1->geometry();
        QCOMPARE(reset.topLeft(), Px(QRect(536, 64, 0, 0)).topLeft());
        QVERIFY(reset.width() >= Px(75) && reset.height() >= Px(25));
        QVERIFY(reset.width() >= FForm->Button1->sizeHint().width());
        QVERIFY(reset.height() >= FForm->Button1->sizeHint().height());
        // The three buttons below the console keep their size; their captions fit in it.
        for (QPushButton* b : {FForm->Soubor, FForm->Stop, FForm->Protokol}) {
            QCOMPARE(b->size(), QSize(Px(75), Px(25)));
            const int margin = b->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b);
            QVERIFY2(b->fontMetrics().horizontalAdvance(b->text()) + 2 * margin <= b->width(), qPrintable(b->text()));
        }
        NothingCutOff();
    }

    // Every character the console shows advances by the same width, whatever the desktop's
    // "monospace" is; also run where it is a proportional family.
    void consoleFont() {
        Open();
        const QFont desktop = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        if (qEnvironmentVariable("FONTCONFIG_FILE").endsWith("proportional-monospace.conf"))
            QVERIFY(!UnevenAdvances(QFontMetricsF(desktop)).isEmpty());  // the run really has such a desktop
        QCOMPARE(UnevenAdvances(QFontMetricsF(FForm->Hlaseni->font(), FForm->Hlaseni)), QString());
        QCOMPARE(FForm->Hlaseni->font().pointSize(), 9);
    }

    // On a dark desktop the console's text stays readable on its background.
    void darkDesktop() {
        const QPalette light = QApplication::palette();
        const auto restore = qScopeGuard([&] { QApplication::setPalette(light); });
        QPalette dark = light;
        dark.setColor(QPalette::Window, QColor(53, 53, 53));
        dark.setColor(QPalette::WindowText, Qt::white);
        dark.setColor(QPalette::Base, QColor(35, 35, 35));
        dark.setColor(QPalette::Text, QColor(230, 230, 230));
        QApplication::setPalette(dark);
        Open();
        for (const auto group : {QPalette::Active, QPalette::Inactive}) {
            const QPalette shown = FForm->Hlaseni->palette();
            const double ratio = Contrast(shown.color(group, QPalette::Text), shown.color(group, QPalette::Base));
            QVERIFY2(ratio >= 4.5, qPrintable(QString::number(ratio)));
        }
    }

    // Qt's own texts are Czech: here the console's context menu.
    void czechQtTexts() {
        const QString translations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        QVERIFY2(QFile::exists(translations + "/qtbase_cs.qm"),
                 "Qt's Czech translations are missing: qt6-translations-l10n (make deps installs it)");
        Open();
        const std::unique_ptr<QMenu> menu(FForm->Hlaseni->createStandardContextMenu());
        QStringList texts;
        for (const QAction* a : menu->actions()) texts << a->text().section(QLatin1Char('\t'), 0, 0).remove('&');
        QVERIFY2(texts.contains(QString::fromUtf8("Kopírovat")), qPrintable(texts.join('|')));
        QVERIFY2(texts.contains(QString::fromUtf8("Vybrat vše")), qPrintable(texts.join('|')));
    }

    // A typed line: busy look at once, the whole line sent, reports below it, idle again.
    void typedLineRuns() {
        Open();
        FForm->Hlaseni->setPlainText("I000000");
        QTextCursor middle(FForm->Hlaseni->document());
        middle.setPosition(3);
        FForm->Hlaseni->setTextCursor(middle);
        QTest::keyClick(FForm->Hlaseni, Qt::Key_Return);
        QVERIFY(Busy());
        QCOMPARE(FForm->Hlaseni->toPlainText(), QString("I000000"));  // not split
        WaitIdle();
        QCOMPARE(Received(), QStringList{"I000000"});
        const QStringList lines = Console();
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[0], QString("I000000"));
        QCOMPARE(lines[1], QString::fromUtf8("Odesílá se příkaz: I000000"));
        QVERIFY(lines[2].startsWith(QString::fromUtf8("Odpověď: ZV384 monitor")));
        QVERIFY(lines[3].startsWith(QString::fromUtf8("=== Dokončeno: ")));
        QCOMPARE(lines[4], QString());  // the caret waits on a new line
        QCOMPARE(FForm->ProgressBar->maximum(), 0);
        QCOMPARE(FForm->ProgressBar->value(), 0);

        // Ctrl+Enter runs a line too; Enter on the empty line only breaks the line.
        Type("I000001", Qt::ControlModifier);
        WaitIdle();
        QCOMPARE(Received().last(), QString("I000001"));
        const int blocks = FForm->Hlaseni->blockCount();
        QTest::keyClick(FForm->Hlaseni, Qt::Key_Return);
        QCOMPARE(FForm->Hlaseni->blockCount(), blocks + 1);
        QVERIFY(!FForm->Worker->FBusy);
        QVERIFY(Idle());
    }

    void enterOnThirdOfTenLines() {
        Open();
        FForm->Hlaseni->setPlainText("a1\na2\nI000003\na4\na5\na6\na7\na8\na9\na10");
        QTextCursor third(FForm->Hlaseni->document()->findBlockByNumber(2));
        third.movePosition(QTextCursor::EndOfBlock);
        FForm->Hlaseni->setTextCursor(third);
        QTest::keyClick(FForm->Hlaseni, Qt::Key_Return);
        QCOMPARE(FForm->Hlaseni->toPlainText(), QString("a1\na2\nI000003"));
        WaitIdle();
        QCOMPARE(Received(), QStringList{"I000003"});
        QCOMPARE(Console().mid(0, 4),
                 (QStringList{"a1", "a2", "I000003", QString::fromUtf8("Odesílá se příkaz: I000003")}));
    }

    // Queued command-line lines run one after another; after a failure the rest goes.
    void queueStopsAtFailure() {
        Open({"I000001", "Xbad", "I000003"});
        QCOMPARE(FForm->PendingLines.size(), std::size_t(3));
        QTRY_VERIFY_WITH_TIMEOUT(FForm->PendingLines.empty() && !FForm->Worker->FBusy && Idle(), kJobMs);
        QCOMPARE(Received(), (QStringList{"I000001", "Xbad"}));
        const QString text = FForm->Hlaseni->toPlainText();
        QCOMPARE(text.count(QString::fromUtf8("=== Dokončeno: ")), 1);
        QCOMPARE(text.count(QString::fromUtf8("=== Přerušeno: ")), 1);
        QVERIFY(!text.contains("I000003"));
    }

    void consoleDispatch_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("queued");  // empty: the line runs as it stands
        QTest::newRow("reset") << "reset" << QStringList{"~G:FF0000", "I000000"};
        QTest::newRow("reset wd") << "reset wd" << QStringList{"W7003FC<060705", "!*", "~G:7003FC", "I000000"};
        QTest::newRow("reset pl2") << "reset pl2" << QStringList{"rpl2", "!ok", "I000000"};
        QTest::newRow("capital") << "Reset" << QStringList{};
        QTest::newRow("trailing blank") << "reset " << QStringList{};
        QTest::newRow("blanks") << "   " << QStringList{};
    }
    void consoleDispatch() {
        QFETCH(QString, line);
        QFETCH(QStringList, queued);
        Open();
        Type(line);
        QVERIFY(Busy());
        QStringList pending;
        for (const std::string& l : FForm->PendingLines) pending << Cp(l);
        QCOMPARE(pending, queued);
        if (!queued.isEmpty()) QVERIFY(!FForm->Worker->FBusy);  // the pump starts them, not the key
        if (queued.isEmpty()) {
            WaitIdle();
            QCOMPARE(Received(), QStringList{line});
        }
    }

    // After a failed job the macros' lines are dropped until a typed line succeeds. The
    // dropped line stays, and what is typed next goes on a line of its own.
    void macrosAfterFailedJob() {
        Open();
        Type("Xbad");
        WaitIdle();
        QVERIFY(!FForm->Worker->FError.empty());
        Type("reset");
        QCOMPARE(FForm->PendingLines.size(), std::size_t(2));
        QVERIFY(Busy());
        QTRY_VERIFY_WITH_TIMEOUT(FForm->PendingLines.empty() && Idle(), kJobMs);
        QCOMPARE(Received(), QStringList{"Xbad"});

        QTest::keyClicks(FForm->Hlaseni, "I000000");  // where the caret was left
        QTest::keyClick(FForm->Hlaseni, Qt::Key_Return);
        WaitIdle();
        QCOMPARE(Received(), (QStringList{"Xbad", "I000000"}));
        QVERIFY(Console().contains("reset"));
        QVERIFY(FForm->Worker->FError.empty());
        Type("reset");
        QTRY_VERIFY_WITH_TIMEOUT(FForm->PendingLines.empty() && !FForm->Worker->FBusy && Idle(), kJobMs);
        QCOMPARE(Received(), (QStringList{"Xbad", "I000000", "G:FF0000", "I000000"}));
    }

    // While a job runs: keys do nothing, Protokol shows no dialog, Escape stops the job.
    void busyConsoleAndEscape() {
        Open();
        zv::Station::Faults silent;
        silent.dropAll = true;
        station().SetFaults(silent);
        int asked = 0;
        FForm->FAskSaveFile = [&](const QString&, const QString&) {
            ++asked;
            return QString();
        };

        Type("I000000");
        QVERIFY(Busy());
        const QString before = FForm->Hlaseni->toPlainText();
        QTest::keyClicks(FForm->Hlaseni, "abc");
        QTest::keyClick(FForm->Hlaseni, Qt::Key_Return);
        QTest::mouseClick(FForm->Protokol, Qt::LeftButton);
        QCOMPARE(asked, 0);
        QCOMPARE(FForm->Hlaseni->toPlainText(), before);
        QVERIFY(station().WaitForRequests(1, std::chrono::milliseconds(kJobMs)));
        QTest::keyClick(FForm->Hlaseni, Qt::Key_Escape);
        WaitIdle();
        const QString text = FForm->Hlaseni->toPlainText();
        QVERIFY(text.contains("Zastaven."));
        QVERIFY(text.contains(QString::fromUtf8("=== Přerušeno: ")));
        QVERIFY(station().Requests().size() < 3);  // not all three attempts were made

        // Stop after the end has no effect on the next job.
        QTest::mouseClick(FForm->Protokol, Qt::LeftButton);
        QCOMPARE(asked, 1);
        FForm->StopClick();
        station().ClearFaults();
        Type("I000001");
        WaitIdle();
        QVERIFY(FForm->Worker->FError.empty());
    }

    // While a job runs, Tab and Shift+Tab move the focus (to Stop, say, which Space then
    // presses), and Ctrl+A and Ctrl+C copy the console's text.
    void focusAndCopyWhileBusy() {
        Open();
        zv::Station::Faults silent;
        silent.dropAll = true;
        station().SetFaults(silent);
        Type("I000000");
        QVERIFY(Busy());
        QApplication::clipboard()->clear();
        QTest::keyClick(FForm->Hlaseni, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(FForm->Hlaseni, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), FForm->Hlaseni->toPlainText());
        QVERIFY(!QApplication::clipboard()->text().isEmpty());

        QTest::keyClick(FForm->Hlaseni, Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(FForm->Protokol));  // the settings are off
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(FForm->Hlaseni));
        QTest::keyClick(FForm->Hlaseni, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(FForm->Stop));
        QVERIFY(station().WaitForRequests(1, std::chrono::milliseconds(kJobMs)));
        QTest::keyClick(FForm->Stop, Qt::Key_Space);
        WaitIdle();
        QVERIFY(FForm->Hlaseni->toPlainText().contains("Zastaven."));
    }

    // The Stop button does what Escape does.
    void stopButton() {
        Open();
        zv::Station::Faults silent;
        silent.dropAll = true;
        station().SetFaults(silent);
        Type("I000000");
        QVERIFY(station().WaitForRequests(1, std::chrono::milliseconds(kJobMs)));
        QTest::mouseClick(FForm->Stop, Qt::LeftButton);
        WaitIdle();
        QVERIFY(FForm->Hlaseni->toPlainText().contains("Zastaven."));
        QVERIFY(!FForm->Stop->isVisible());
    }

    // A job of 5000 report lines leaves the newest 3000; the typed line goes first.
    void consoleKeepsNewest3000Lines() {
        QTemporaryDir dir;
        QFile script(dir.filePath("many.cmd"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        for (int i = 1; i <= 2500; ++i) script.write(QByteArray("~G:") + QByteArray::number(i) + "\r\n");
        script.close();

        Open();
        int most = 0;
        connect(FForm->Timer1, &QTimer::timeout, this,
                [&] { most = std::max(most, FForm->Hlaseni->document()->blockCount() - 1); });
        Type("#" + script.fileName());
        WaitIdle();
        const QStringList lines = Console();
        QCOMPARE(lines.size(), 3001);  // with the empty line the caret waits on
        QCOMPARE(lines[2998], QString::fromUtf8("Zpracováno 2500 řádek."));
        QVERIFY(lines[2999].startsWith(QString::fromUtf8("=== Dokončeno: ")));
        QVERIFY(!lines.contains("#" + script.fileName()));
        // The commands shown are the newest ones, without a gap, up to the last.
        const QString sent = QString::fromUtf8("Odesílá se příkaz: ~G:");
        QList<int> numbers;
        for (const QString& l : lines)
            if (l.startsWith(sent)) numbers << l.mid(sent.size()).toInt();
        QVERIFY(numbers.size() >= 1400);
        QCOMPARE(numbers.last(), 2500);
        for (qsizetype i = 1; i < numbers.size(); ++i) QCOMPARE(numbers[i], numbers[i - 1] + 1);
        QVERIFY(most <= 3000);
        QCOMPARE(FForm->ProgressBar->maximum(), 2500);
        QCOMPARE(FForm->ProgressBar->value(), 2500);
    }

    // Soubor: the dialog's title and filters, a file job, the current folder; cancel.
    void souborStartsFileJob() {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("sub"));
        const QString path = dir.filePath("sub/run.cmd");
        QFile script(path);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("I000001\r\n;komentar\r\nI000002\r\n");
        script.close();

        Open();
        QString title;
        QStringList filters;
        QString answer;
        FForm->FAskOpenFile = [&](const QString& t, const QStringList& f) {
            title = t;
            filters = f;
            return answer;
        };
        QTest::mouseClick(FForm->Soubor, Qt::LeftButton);  // cancelled
        QVERIFY(Idle());
        QVERIFY(!FForm->Worker->FBusy);
        QCOMPARE(title, QString::fromUtf8("Nahrát soubor"));
        QCOMPARE(filters, (QStringList{QString::fromUtf8("Nahrávací soubory (*.s24 *.cmd)"),
                                       QString::fromUtf8("Všechny soubory (*)")}));

        answer = path;
        QTest::mouseClick(FForm->Soubor, Qt::LeftButton);
        QVERIFY(Busy());
        WaitIdle();
        QCOMPARE(Received(), (QStringList{"I000001", "I000002"}));
        QVERIFY(FForm->Hlaseni->toPlainText().contains(QString::fromUtf8("Zpracováno 3 řádek.")));
        QCOMPARE(QDir::current().canonicalPath(), QDir(dir.filePath("sub")).canonicalPath());
        QCOMPARE(FForm->ProgressBar->maximum(), 3);
        QCOMPARE(FForm->ProgressBar->value(), 3);

        answer = dir.filePath("missing.cmd");  // typed into the dialog, not there
        QTest::mouseClick(FForm->Soubor, Qt::LeftButton);
        WaitIdle();
        QVERIFY(!FForm->Worker->FError.empty());
        QVERIFY(FErrors.isEmpty());
    }

    // "#" lines: a file job with at most 200 characters of name, also an empty one.
    void hashLineFileJob() {
        Open();
        Type("#" + QString(250, QLatin1Char('a')));
        WaitIdle();
        QCOMPARE(FForm->Worker->FFile, std::string(200, 'a'));
        QVERIFY(FForm->Worker->FLine.empty());
        QVERIFY(FForm->Hlaseni->toPlainText().contains("Cannot open file " + QString(200, QLatin1Char('a')) + " "));
        QVERIFY(!FForm->Worker->FError.empty());

        Type("#");
        WaitIdle();
        QVERIFY(FForm->Worker->FFile.empty());
        QVERIFY(FForm->Worker->FLine.empty());  // not run as the script line "#"
        QVERIFY(FForm->Hlaseni->toPlainText().contains("Cannot open file  "));
        QVERIFY(!FForm->Worker->FError.empty());
        QVERIFY(Received().isEmpty());
    }

    // The protocol: CR LF, CP1250 ("?" for what it lacks), the name proposed, cancel,
    // and the error for a file that cannot be created.
    void protokolSavesBytes() {
        QTemporaryDir dir;
        Open();
        const QString first = dir.filePath("p1.txt");
        QStringList proposed;
        QString answer;
        FForm->FAskSaveFile = [&](const QString& title, const QString& name) {
            if (title != QString::fromUtf8("Uložit protokol")) proposed << "wrong title";
            proposed << name;
            return answer;
        };
        FForm->Hlaseni->setPlainText(QString::fromUtf8("Příkaz ž\u00A0x\nж€\n"));

        answer = first;
        QTest::mouseClick(FForm->Protokol, Qt::LeftButton);
        QFile saved(first);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("P\xF8\xEDkaz \x9E\xA0x\r\n?\x80\r\n"));
        saved.close();
        QCOMPARE(QDir::current().canonicalPath(), QDir(dir.path()).canonicalPath());

        answer = QString();  // cancelled: nothing written
        FForm->Hlaseni->setPlainText("jine");
        QTest::mouseClick(FForm->Protokol, Qt::LeftButton);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.size(), qint64(16));
        saved.close();

        const QString bad = dir.filePath("missing/p2.txt");
        answer = bad;
        QTest::mouseClick(FForm->Protokol, Qt::LeftButton);
        QCOMPARE(proposed, (QStringList{"protokol.txt", first, first}));
        QCOMPARE(FErrors, QStringList{"Test_gui|Cannot create file " + bad + "."});
        QVERIFY(!QFile::exists(bad));
    }

    // Each user's change of a setting reopens the port (seen here by a port that cannot
    // be opened); a change by the program does not; "Resetuj COM" on a closed port is quiet.
    void settingsReopenPort() {
        Open();
        zv::test::ScopedEnv gone("ZAVLO384_COM1", "/nonexistent/zavlo384");
        zv::test::ScopedEnv gone2("ZAVLO384_COM2", "/nonexistent/zavlo384");
        struct Change {
            const char* what;
            std::function<void()> act;
        };
        const Change changes[] = {
            {"station", [&] { QTest::keyClick(FForm->COMadrstanice, Qt::Key_Backspace); }},
            {"source", [&] { QTest::keyClick(FForm->COMzdrojadr, '1'); }},
            {"timeout", [&] { QTest::keyClick(FForm->COMtimeout, Qt::Key_Backspace); }},
            {"rts", [&] { QTest::keyClick(FForm->COMRTS, Qt::Key_Space); }},
            {"speed", [&] { QTest::keyClick(FForm->COMrychlost, Qt::Key_Down); }},
            {"parity", [&] { QTest::keyClick(FForm->COMparita, Qt::Key_Down); }},
            {"port", [&] { QTest::keyClick(FForm->COMport, Qt::Key_Down); }},
        };
        for (const Change& c : changes) {
            const qsizetype before = FErrors.size();
            c.act();
            QVERIFY2(FErrors.size() == before + 1, c.what);
            // The device's diagnosis follows the link's message.
            QVERIFY2(FErrors.last().endsWith(" nelze vybrat.\n" +
                                             QString::fromUtf8("Zařízení /nonexistent/zavlo384 neexistuje.")),
                     qPrintable(FErrors.last()));
        }
        QCOMPARE(FForm->COMport->currentText(), QString("COM2"));
        QVERIFY(FErrors.last().contains("COM2"));
        QVERIFY(!Sio.IsOpen());
        QCOMPARE(LinkState(), QString::fromUtf8("Zavřeno: COM2 nelze otevřít"));

        const qsizetype count = FErrors.size();
        FForm->COMport->setCurrentIndex(0);
        FForm->COMrychlost->setCurrentIndex(7);
        FForm->COMparita->setCurrentIndex(0);
        QTest::mouseClick(FForm->Button1, Qt::LeftButton);
        QCOMPARE(FErrors.size(), count);
        QCOMPARE(FForm->COMport->toolTip(), QString("/nonexistent/zavlo384"));
    }

    // The address typed in is used at the next telegram; each keystroke reopens the port.
    void addressTakesEffect() {
        Open();
        FForm->COMadrstanice->selectAll();
        QTest::keyClicks(FForm->COMadrstanice, "126");
        QVERIFY(FErrors.isEmpty());
        QVERIFY(Sio.IsOpen());
        Type("I000000");
        WaitIdle();
        QVERIFY(station().GetCounters().otherAddress >= 1);
        QCOMPARE(station().GetCounters().requests, std::uint64_t(0));
        QVERIFY(FForm->Hlaseni->toPlainText().contains("Bez odezvy."));
    }

    // "@speed" selects the new speed in the window without counting as a user's change.
    void speedCommandSelectsSpeed() {
        Open();
        Type("@speed5");
        WaitIdle();
        QVERIFY2(FForm->Worker->FError.empty(), FForm->Worker->FError.c_str());
        QCOMPARE(FForm->COMrychlost->currentText(), QString("76800"));
        QCOMPARE(Received(), QStringList{"W00004F<05"});
        QTRY_VERIFY(LinkState().endsWith(", 76800 Bd"));
        QVERIFY(FErrors.isEmpty());
    }

    // An error in FormCreate: the real box, the window opens with what was set so far.
    void formCreateErrorBox() {
        zv::test::ScopedEnv gone("ZAVLO384_COM1", "/nonexistent/zavlo384");
        zv::gui::ErrorBox = FRealErrorBox;
        QString seen;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            seen = box->windowTitle() + "|" + box->text();
            if (box->icon() != QMessageBox::Critical) seen += "|icon";
            if (box->buttons().size() != 1 || box->standardButtons() != QMessageBox::Ok) seen += "|buttons";
            box->accept();
        });
        {
            const auto restore = qScopeGuard(
                [this] { zv::gui::ErrorBox = [this](const QString& c, const QString& t) { FErrors << c + "|" + t; }; });
            Open({"I000001", "d5", "COM3", "I000002"});
        }
        QCOMPARE(seen,
                 QString::fromUtf8("Test_gui|Port COM1 nelze vybrat.\nZařízení /nonexistent/zavlo384 neexistuje."));
        QVERIFY(FForm->isVisible());
        QCOMPARE(FForm->COMport->currentText(), QString("COM1"));
        QCOMPARE(FForm->COMadrstanice->text(), QString("5"));
        QCOMPARE(FForm->PendingLines.size(), std::size_t(1));
        QVERIFY(!Sio.IsOpen());
    }

    // The list follows the devices as they come and go: after COM1..COM9 each by its
    // by-id name or its node's, with its description as tool tip. A selected device that
    // goes stays, marked absent and selected.
    void portListFollowsDevices() {
        Open();
        QCOMPARE(FForm->COMport->count(), 9);
        FTree->AddUsb({"ttyUSB0", "0403", "6001", "FTDI", "FT232R USB UART", "A1", "ftdi_sio",
                       "usb-FTDI_FT232R_USB_UART_A1-if00-port0", 1});
        QTRY_COMPARE(FForm->COMport->count(), 10);
        // The node comes before its by-id link: the name follows the link.
        QTRY_COMPARE(FForm->COMport->itemText(9), QString("usb-FTDI_FT232R_USB_UART_A1-if00-port0"));
        QVERIFY(FForm->COMport->itemData(9, Qt::ToolTipRole).toString().contains("FTDI, FT232R USB UART, A1"));
        FTree->AddUart("ttyS0", 4);
        FTree->AddUart("ttyS1", 0);  // no hardware: not listed
        QTRY_COMPARE(FForm->COMport->count(), 11);
        QCOMPARE(FForm->COMport->itemText(9), QString("ttyS0"));

        // Chosen: it is no terminal here, so it will not open; it stays chosen.
        FForm->COMport->setCurrentIndex(10);
        emit FForm->COMport->activated(10);
        QCOMPARE(FErrors.size(), qsizetype(1));
        QVERIFY(FErrors.last().endsWith(QString::fromUtf8(" není sériový port.")));
        std::filesystem::remove(FTree->ById() + "/usb-FTDI_FT232R_USB_UART_A1-if00-port0");
        std::filesystem::remove(FTree->Node("ttyUSB0"));
        std::filesystem::remove(FTree->Node("ttyS0"));
        QTRY_COMPARE(FForm->COMport->count(), 10);
        QCOMPARE(FForm->COMport->currentIndex(), 9);
        QCOMPARE(FForm->COMport->currentText(), QString::fromUtf8("usb-FTDI_FT232R_USB_UART_A1-if00-port0 (odpojeno)"));
        QCOMPARE(FForm->FSettings.Get().portName, FTree->ById() + "/usb-FTDI_FT232R_USB_UART_A1-if00-port0");
        QCOMPARE(FErrors.size(), qsizetype(1));  // going away raises no error
    }

    // A device path and a by-id style link to the station as the port; the station
    // pulled out: the port closed and shown so; back under the same name: opened again by
    // itself, said in the console, and in use.
    void portByNameVanishesAndComesBack() {
        zv::test::TempDir dir;
        const std::string link = dir / "usb-Zavlo_Board_9-if00";
        std::filesystem::create_symlink(FPty->Path(), link);
        for (const std::string& name : {FPty->Path(), link}) {
            OpenPort(name);
            QCOMPARE(FForm->COMport->currentIndex(), 9);
            QCOMPARE(FForm->COMport->currentText(), QFileInfo(QString::fromStdString(name)).fileName());
            QCOMPARE(LinkState(), QString::fromStdString("Otevřeno: " + name + ", 38400 Bd"));
            Type("I000000");
            WaitIdle();
            QVERIFY(FForm->Worker->FError.empty());
        }
        QCOMPARE(Received(), (QStringList{"I000000", "I000000"}));

        station().Vanish();
        QTRY_VERIFY(!Sio.IsOpen());
        QCOMPARE(LinkState(), QString::fromStdString("Zavřeno: " + link + " odpojeno"));
        QCOMPARE(FForm->COMport->currentText(), QString::fromUtf8("usb-Zavlo_Board_9-if00 (odpojeno)"));

        zv::test::PtyStation back;
        std::filesystem::remove(link);
        std::filesystem::create_symlink(back.Path(), link);
        QTRY_VERIFY(Sio.IsOpen());
        QCOMPARE(LinkState(), QString::fromStdString("Otevřeno: " + link + ", 38400 Bd"));
        QCOMPARE(FForm->COMport->currentText(), QString("usb-Zavlo_Board_9-if00"));
        QVERIFY(Console().contains(QString::fromStdString("Port " + link + " je znovu připojen a otevřen.")));
        Type("I000001");
        WaitIdle();
        QVERIFY(FForm->Worker->FError.empty());
        QCOMPARE(back.station().Requests().size(), std::size_t(1));
        QVERIFY(FErrors.isEmpty());
        FForm.reset();
        Sio.Close();
    }

    // The switch at the right of the status bar has the next job read back what it
    // downloaded.
    void verifySwitch() {
        Open();
        QCOMPARE(FForm->Overit->text(), QString::fromUtf8("Ověřit"));
        QVERIFY(!FForm->Overit->isChecked());
        QVERIFY(FForm->Stav->rect().contains(FForm->Overit->geometry()));
        QVERIFY(FForm->Overit->geometry().left() > FForm->StavPortu->geometry().right());

        const QString record = QString::fromStdString(zv::test::Rec(0x001000, {1, 2, 3}));
        Type(record);
        WaitIdle();
        QCOMPARE(Received().size(), 1);  // the block alone

        QTest::mouseClick(FForm->Overit, Qt::LeftButton);
        QVERIFY(FForm->Overit->isChecked());
        QVERIFY(FForm->Worker->FVerify);
        station().ClearLog();
        Type(record);
        WaitIdle();
        QCOMPARE(Received().size(), 2);
        QCOMPARE(Received().last(), QString("R001000,03\n"));
        QVERIFY(FForm->Hlaseni->toPlainText().contains(QString::fromUtf8("Ověřeno bajtů: 3.")));
    }

    // During a download the middle of the status bar shows the rate of the bytes the station
    // acknowledged and the time left, as the batch front end's progress line does; nothing
    // once the job has ended.
    void statusBarShowsDownloadPace() {
        zv::test::TempDir dir;
        const std::string image = dir.Write("image.s24", Image(0x1000));
        station().SetPacing(true);
        station().SetSpeed(57600);  // 32 blocks take about a second
        Open();
        QStringList shown;
        const auto watch = connect(FForm->Timer1, &QTimer::timeout, this, [&] {
            if (!FForm->StavUlohy->text().isEmpty()) shown << FForm->StavUlohy->text();
        });
        const auto unwatch = qScopeGuard([&] { disconnect(watch); });
        Type(QString::fromStdString("#" + image));
        WaitIdle();
        QVERIFY2(FForm->Worker->FError.empty(), FForm->Worker->FError.c_str());
        const QRegularExpression pace(QString::fromUtf8("^(\\d+) B/s  zbývá \\d+:\\d\\d$"));
        QRegularExpressionMatch last;
        for (const QString& text : shown)
            if (const QRegularExpressionMatch m = pace.match(text); m.hasMatch()) last = m;
        QVERIFY2(last.hasMatch(), qPrintable(shown.join('|')));
        // The wire carries at most 5760 bytes a second, less than half of them data.
        const int perSecond = last.captured(1).toInt();
        QVERIFY2(perSecond > 0 && perSecond < 5760, qPrintable(last.captured(0)));
        QCOMPARE(FForm->StavUlohy->text(), QString());
    }

    // Closing the window during a job takes a moment whatever the reply time-out: the job
    // is aborted rather than stopped, the device is given back at once, and a dump keeps
    // what a stop leaves (the pieces read so far over the file's old bytes).
    void closeDuringJob_data() {
        QTest::addColumn<QString>("job");
        QTest::newRow("text command") << "text";
        QTest::newRow("download") << "download";
        QTest::newRow("@binget") << "binget";
    }
    void closeDuringJob() {
        QFETCH(QString, job);
        zv::test::TempDir dir;
        constexpr int kDump = 0x10000, kPiece = 64;
        const std::string dump = dir.Write("dump.bin", std::string(kDump, 'x'));
        const std::string image = dir.Write("image.s24", Image(0x400));
        station().FillMemory(0xA5);
        Open();
        FForm->COMtimeout->setText("3000");
        QVERIFY(FErrors.isEmpty());
        zv::Station::Faults silent;
        silent.dropAll = true;
        // The request that waits in vain for its reply: the first, or for "@binget" one
        // made after the station fell silent, once the pieces before it are in the file.
        std::size_t unanswered = 1;
        if (job == "text") {
            station().SetFaults(silent);
            Type("I000000");
        } else if (job == "download") {
            station().SetFaults(silent);
            Type(QString::fromStdString("#" + image));
        } else {
            Type(QString::fromStdString("@binget000000,010000>" + dump));
            QVERIFY(station().WaitForReplies(2, std::chrono::milliseconds(kJobMs)));
            station().SetFaults(silent);
            unanswered = station().GetCounters().requests + 1;
        }
        QVERIFY(station().WaitForRequests(unanswered, std::chrono::milliseconds(kJobMs)));

        QElapsedTimer closing;
        closing.start();
        FForm->close();
        QVERIFY2(closing.elapsed() < 1000, qPrintable(QString::number(closing.elapsed())));
        QVERIFY(!FForm->Worker);
        QVERIFY(!Sio.IsOpen());
        Tsiocom next;
        next.Open(FPty->Path(), 38400, 0, 290, false);  // raises while the device is held
        QVERIFY(next.IsOpen());

        QFile file(QString::fromStdString(dump));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const qsizetype read = job == "binget" ? qsizetype(station().GetCounters().replies) * kPiece : 0;
        if (job == "binget") QVERIFY(read >= 2 * kPiece);
        QCOMPARE(bytes.size(), qsizetype(kDump));
        QCOMPARE(bytes.left(read), QByteArray(read, '\xA5'));
        QCOMPARE(bytes.mid(read), QByteArray(kDump - read, 'x'));
    }

    // Closing the window ends the worker also when it waits for the window to carry out a
    // step of "@speed".
    void closeDuringSpeedStep() {
        Open();
        Type("@speed5");
        FForm->close();  // no event ran in between: the selection step is still waiting
        QVERIFY(!FForm->Worker);
        QCOMPARE(FForm->COMrychlost->currentText(), QString("38400"));
        FForm.reset();
    }
};

int main(int argc, char** argv) {
    zv::gui::TApplication app(argc, argv);
    GuiTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "GuiTest.moc"
