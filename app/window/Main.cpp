#include "app/window/Main.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QStyleOptionProgressBar>
#include <QTextDocument>
#include <QThread>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>

#include "app/ErrorText.h"
#include "app/PendingLines.h"
#include "app/PortProblem.h"
#include "app/Version.h"
#include "common/Cp1250.h"
#include "common/Error.h"
#include "common/Messages.h"
#include "link/posix/PortDiscovery.h"

namespace {

// Client area at design size: Ovladani at (8, 136), 633 x 209, with 8 pixels to spare on
// the right and at the bottom. It is also the least size at which nothing is cut off.
constexpr int kClientWidth = 649, kClientHeight = 353;
// The gap between a label and its field.
constexpr int kLabelGap = 4;
// The status bar's least height, and the shares of its width for the link's state at its
// left and the job's pace in its middle: the rest, at its right, is for the verification
// switch.
constexpr int kStatusHeight = 20;
constexpr int kLinkStateShare = 45;  // per cent
constexpr int kPaceShare = 30;       // per cent
// Where the ports' list holds the port's name, for the devices after COM1..COM9.
constexpr int kPortNameRole = Qt::UserRole;

QString FromCp(const std::string& cp1250) { return QString::fromStdString(zv::Cp1250ToUtf8(cp1250)); }
std::string ToCp(const QString& text) { return zv::Utf8ToCp1250(text.toStdString()); }
QString FromView(std::string_view ascii) { return QString::fromLatin1(ascii.data(), qsizetype(ascii.size())); }
QString FromPath(const std::string& path) { return QString::fromStdString(path); }

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// A label's place follows from its field's (TForm1::FitCaptions).
void AddLabel(QWidget* field, const char* utf8) {
    auto* label = new QLabel(QString::fromUtf8(utf8), field->parentWidget());
    label->setBuddy(field);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

// A caption's place on the line of a row of fields: at least as high as the row, centred
// on it.
QRect OnLine(int x, int width, const QRect& row, int height) {
    height = std::max(height, row.height());
    return {x, row.y() + (row.height() - height) / 2, width, height};
}

template <std::size_t N>
QComboBox* AddCombo(QWidget* parent, const char* name, const QRect& place,
                    const std::array<std::string_view, N>& items) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    combo->setGeometry(place);
    combo->setEditable(false);
    for (const auto& item : items) combo->addItem(FromView(item));
    combo->setCurrentIndex(-1);
    combo->setMaxVisibleItems(int(N));
    return combo;
}

QLineEdit* AddEdit(QWidget* parent, const char* name, const QRect& place, const char* text) {
    auto* edit = new QLineEdit(QString::fromLatin1(text), parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setGeometry(place);
    return edit;
}

QPushButton* AddButton(QWidget* parent, const char* name, const char* utf8, const QRect& place) {
    auto* button = new QPushButton(QString::fromUtf8(utf8), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(place);
    return button;
}

}  // namespace

namespace zv::gui {

QString ApplicationTitle(const QString& programFile) {
    QString title = programFile.section(QLatin1Char('.'), 0, 0);
    if (title.isEmpty()) return title;
    return title.left(1).toUpper() + title.mid(1).toLower();
}

QString ErrorText(const std::string& message) { return FromCp(zv::app::ErrorText(message)); }

std::function<void(const QString&, const QString&)> ErrorBox = [](const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.exec();
};

void ShowError(const std::string& message) {
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    if (ErrorBox) ErrorBox(ApplicationTitle(program), ErrorText(message));
}

void Guarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        ShowError(e.what());
    } catch (...) {
        ShowError(std::string());
    }
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // Without the translations installed Qt's texts stay English; nothing else changes.
    if (FQtTexts.load(QStringLiteral("qtbase_cs"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(&FQtTexts);
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    bool handled = false;
    Guarded([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

void TProgressBar::paintEvent(QPaintEvent* event) {
    if (minimum() != maximum()) {
        QProgressBar::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    option.minimum = 0;
    option.maximum = 1;
    option.progress = 0;
    style()->drawControl(QStyle::CE_ProgressBar, &option, &painter, this);
}

}  // namespace zv::gui

using zv::gui::Guarded;

struct TForm1::FrontEndCall {
    std::function<void()> step;
    std::exception_ptr error;
    bool done = false;
    bool cancelled = false;
};

TForm1::TForm1(Tsiocom& port, QWidget* parent) : QWidget(parent), FSettings(port), FPort(port) {
    CreateControls();
    FAskOpenFile = [this](const QString& title, const QStringList& filters) { return ChooseOpenFile(title, filters); };
    FAskSaveFile = [this](const QString& title, const QString& name) { return ChooseSaveFile(title, name); };
    FSettings.FRunOnFrontEnd = [this](const std::function<void()>& step) { RunOnFrontEnd(step); };
    FSettings.FSpeedSelected = [this](int index) { SpeedSelected(index); };
    PendingLines.clear();
    Worker = std::make_unique<TPrikaz>(FPort, FSettings);
    if (FPortWatch.Fd() >= 0) {
        FPortNotifier = new QSocketNotifier(FPortWatch.Fd(), QSocketNotifier::Read, this);
        connect(FPortNotifier, &QSocketNotifier::activated, this, [this] { Guarded([this] { PortsChanged(); }); });
    }
    Timer1->start();
}

TForm1::~TForm1() {
    ShutDownWorker();
    // Its descriptor belongs to FPortWatch, which goes before the window's children do.
    delete FPortNotifier;
}

int TForm1::Px(int design) const { return qRound(design * FScale); }

QRect TForm1::Px(const QRect& design) const {
    return {Px(design.x()), Px(design.y()), Px(design.width()), Px(design.height())};
}

void TForm1::CreateControls() {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(FromCp(zv::msg::Caption(ZAVLO384_VERSION)));
    // Where Qt does not scale the screen itself (a font DPI set by the user, say), the
    // design grows with the fonts, or the captions would not fit.
    FScale = logicalDpiY() / 96.0;
    // The design's 8 points, in a family that the package brings along (with the console's
    // DejaVu Sans Mono) and that has every Czech letter, so that the captions measure the
    // same on every machine.
    setFont(QFont(QStringLiteral("DejaVu Sans"), 8));
    move(Px(234), Px(132));

    CreatePanel();
    CreateLinkGroup();
    CreateStatusBar();
    // The design's client area, and the status bar below it.
    setMinimumSize(Px(kClientWidth), Px(kClientHeight) + FStatusHeight);
    resize(minimumSize());

    ProgressBar = new zv::gui::TProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(100);

    // The console first, then its buttons, then the link settings.
    QWidget* order[] = {Hlaseni,    Soubor, Stop,          Protokol,    COMport, COMrychlost, COMparita,
                        COMtimeout, COMRTS, COMadrstanice, COMzdrojadr, Button1, Overit};
    for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
    Hlaseni->setFocus();

    LayOut();

    ConnectControls();
}

void TForm1::CreatePanel() {
    Ovladani = new QFrame(this);
    Ovladani->setObjectName(QStringLiteral("Ovladani"));
    Ovladani->setFrameStyle(QFrame::Panel | QFrame::Raised);

    Hlaseni = new TConsole(Ovladani);
    Hlaseni->setObjectName(QStringLiteral("Hlaseni"));

    // Placed by LayOutOvladani.
    const QRect button = Px(QRect(0, 0, 75, 25));
    Soubor = AddButton(Ovladani, "Soubor", "Soubor", button);
    Soubor->setToolTip(QStringLiteral("Načíst soubor pro download"));
    Stop = AddButton(Ovladani, "Stop", "Stop", button);
    Stop->setVisible(false);
    Protokol = AddButton(Ovladani, "Protokol", "Protokol", button);
    Protokol->setToolTip(QStringLiteral("Uložit protokol o downloadu"));
}

void TForm1::CreateLinkGroup() {
    Komunikace = new QGroupBox(QStringLiteral("Komunikace"), this);
    Komunikace->setObjectName(QStringLiteral("Komunikace"));

    // The fields keep their design places; the captions are fitted to them.
    COMport = AddCombo(Komunikace, "COMport", Px({48, 24, 73, 21}), LinkSettings::kPorts);
    AddLabel(COMport, "Port :");
    COMrychlost = AddCombo(Komunikace, "COMrychlost", Px({192, 24, 81, 21}), LinkSettings::kSpeeds);
    AddLabel(COMrychlost, "Rychlost :");
    COMparita = AddCombo(Komunikace, "COMparita", Px({328, 24, 73, 21}), LinkSettings::kParities);
    AddLabel(COMparita, "Parita :");
    COMtimeout = AddEdit(Komunikace, "COMtimeout", Px({464, 24, 41, 21}), "290");
    AddLabel(COMtimeout, "Timeout :");
    COMRTS = new QCheckBox(QStringLiteral("CTS/RTS: "), Komunikace);
    COMRTS->setObjectName(QStringLiteral("COMRTS"));
    COMRTS->setLayoutDirection(Qt::RightToLeft);  // the caption left of the box
    COMRTS->setGeometry(Px({528, 24, 73, 17}));
    COMadrstanice = AddEdit(Komunikace, "COMadrstanice", Px({104, 64, 49, 21}), "127");
    AddLabel(COMadrstanice, "Adresa stanice :");
    COMzdrojadr = AddEdit(Komunikace, "COMzdrojadr", Px({280, 64, 49, 21}), "100");
    AddLabel(COMzdrojadr, "Zdrojová adresa :");
    Button1 = AddButton(Komunikace, "Button1", "Resetuj COM", Px({536, 64, 75, 25}));
    FitCaptions();
}

void TForm1::CreateStatusBar() {
    Stav = new QFrame(this);
    Stav->setObjectName(QStringLiteral("Stav"));
    Stav->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    StavPortu = new QLabel(Stav);
    StavPortu->setObjectName(QStringLiteral("StavPortu"));
    StavPortu->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    StavUlohy = new QLabel(Stav);
    StavUlohy->setObjectName(QStringLiteral("StavUlohy"));
    StavUlohy->setAlignment(Qt::AlignCenter);
    Overit = new QCheckBox(QStringLiteral("Ověřit"), Stav);
    Overit->setObjectName(QStringLiteral("Overit"));
    Overit->setToolTip(QStringLiteral("Po stažení S-záznamů přečíst zapsané bajty zpět a porovnat je"));
    // Taken by the worker when a job starts: a change counts from the next job on.
    connect(Overit, &QCheckBox::toggled, this, [this](bool on) {
        if (Worker) Worker->FVerify = on;
    });
    FStatusHeight = std::max({Px(kStatusHeight), StavPortu->sizeHint().height() + Px(4), Overit->sizeHint().height()});
}

void TForm1::FitCaptions() {
    // A label ends a small gap before its field and starts as far left as its caption needs.
    for (QLabel* label : Komunikace->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        const QRect field = label->buddy()->geometry();
        const QSize hint = label->sizeHint();
        label->setGeometry(OnLine(field.x() - Px(kLabelGap) - hint.width(), hint.width(), field, hint.height()));
    }
    // The check box keeps its left edge, widens to the right as far as its caption needs
    // and sits on the line of the labels beside it.
    const QSize box = COMRTS->sizeHint();
    COMRTS->setGeometry(
        OnLine(COMRTS->x(), std::max(COMRTS->width(), box.width()), COMtimeout->geometry(), box.height()));
    Button1->resize(Button1->size().expandedTo(Button1->sizeHint()));
}

void TForm1::ChangeSetting(const std::function<void()>& store) {
    // The user chose anew: a device awaited for the old choice is no longer.
    FAwaitingDevice = false;
    ShowingPortProblem([&] {
        store();
        COMportChange();
    });
    FollowPorts();
}

void TForm1::ShowingPortProblem(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const zv::Error& e) {
        ShowLinkState();  // already while the box is up
        const std::string problem = zv::app::PortProblem(FPort);
        zv::gui::ShowError(problem.empty() ? std::string(e.what()) : e.what() + std::string("\n") + problem);
    } catch (...) {
        ShowLinkState();
        Guarded([] { throw; });
    }
    ShowLinkState();
}

void TForm1::ConnectControls() {
    // A selection by the user applies the settings (activated); one by the program
    // (setCurrentIndex) does not. The edits apply on every change of their text.
    connect(COMport, &QComboBox::activated, this, [this](int i) {
        ChangeSetting([&] {
            if (i < int(LinkSettings::kPorts.size()))
                FSettings.SetPort(i);
            else
                FSettings.SetPortName(COMport->itemData(i, kPortNameRole).toString().toStdString());
        });
    });
    connect(COMport, &QComboBox::currentIndexChanged, this, [this] { ShowPortDevice(); });
    connect(COMrychlost, &QComboBox::activated, this, [this](int i) { ChangeSetting([&] { FSettings.SetSpeed(i); }); });
    connect(COMparita, &QComboBox::activated, this, [this](int i) { ChangeSetting([&] { FSettings.SetParity(i); }); });
    connect(COMtimeout, &QLineEdit::textChanged, this,
            [this](const QString& text) { ChangeSetting([&] { FSettings.SetTimeout(ToCp(text)); }); });
    connect(COMadrstanice, &QLineEdit::textChanged, this,
            [this](const QString& text) { ChangeSetting([&] { FSettings.SetStation(ToCp(text)); }); });
    connect(COMzdrojadr, &QLineEdit::textChanged, this,
            [this](const QString& text) { ChangeSetting([&] { FSettings.SetSource(ToCp(text)); }); });
    connect(COMRTS, &QCheckBox::clicked, this, [this](bool on) { ChangeSetting([&] { FSettings.SetRts(on); }); });

    connect(Button1, &QPushButton::clicked, this, [this] { Guarded([this] { Button1Click(); }); });
    connect(Soubor, &QPushButton::clicked, this, [this] { Guarded([this] { SouborClick(); }); });
    connect(Stop, &QPushButton::clicked, this, [this] { Guarded([this] { StopClick(); }); });
    connect(Protokol, &QPushButton::clicked, this, [this] { Guarded([this] { ProtokolClick(); }); });
    connect(Timer1, &QTimer::timeout, this, [this] { Guarded([this] { Timer1Timer(); }); });
    Hlaseni->FKeyPress = [this](QChar key) {
        bool swallowed = true;
        Guarded([&] { swallowed = HlaseniKeyPress(key); });
        return swallowed;
    };
}

void TForm1::FormCreate(const std::vector<std::string>& args) {
    RunFormCreate([&] { FSettings.ProcessArguments(args, PendingLines); });
}

void TForm1::FormCreateWithOptions(const zv::app::CommandLine& commandLine) {
    RunFormCreate([&] {
        // The address warnings go where a user who started the window from a terminal
        // sees them; the window's own options are all link settings.
        zv::app::ApplyCommandLine(commandLine, FSettings, PendingLines, nullptr, [](const std::string& warning) {
            std::fputs((zv::Cp1250ToUtf8(warning) + "\n").c_str(), stderr);
        });
    });
}

void TForm1::SetPortFolders(const std::string& sysRoot, const std::string& devRoot) {
    FSysRoot = sysRoot;
    FDevRoot = devRoot;
    FollowPorts();
}

void TForm1::RunFormCreate(const std::function<void()>& process) {
    std::exception_ptr failure;
    try {
        process();
    } catch (...) {
        failure = std::current_exception();
    }
    // The window opens with the settings as far as they were set, shown before the error.
    ShowSettings();
    if (failure) ShowingPortProblem([&] { std::rethrow_exception(failure); });
    FollowPorts();
}

void TForm1::ShowSettings() {
    const LinkSettings::Values v = FSettings.Get();
    RefreshPorts();
    {
        const QSignalBlocker b2(COMrychlost), b3(COMparita), b4(COMtimeout), b5(COMRTS), b6(COMadrstanice),
            b7(COMzdrojadr);
        COMrychlost->setCurrentIndex(v.speed);
        COMparita->setCurrentIndex(v.parity);
        COMtimeout->setText(FromCp(v.timeout));
        COMRTS->setChecked(v.rts);
        COMadrstanice->setText(FromCp(v.station));
        COMzdrojadr->setText(FromCp(v.source));
    }
    ShowPortDevice();
}

void TForm1::ShowPortDevice() {
    const int i = COMport->currentIndex();
    if (i >= int(LinkSettings::kPorts.size())) {
        COMport->setToolTip(COMport->itemData(i, Qt::ToolTipRole).toString());
        return;
    }
    const QString name = COMport->currentText();
    COMport->setToolTip(name.isEmpty() ? QString() : QString::fromStdString(DeviceForPort(name.toStdString())));
}

void TForm1::RefreshPorts() {
    const std::vector<zv::posix::PortInfo> found = zv::posix::DiscoverPorts(FSysRoot, FDevRoot);
    const std::string selected = FSettings.Get().portName;
    const int fixed = int(LinkSettings::kPorts.size());

    const QSignalBlocker block(COMport);
    while (COMport->count() > fixed) COMport->removeItem(fixed);
    const auto add = [this](const std::string& name, const std::string& tip, bool present) {
        QString text = QFileInfo(FromPath(name)).fileName();
        if (!present) text += FromCp(zv::msg::Odpojeno);
        COMport->addItem(text, FromPath(name));
        const int i = COMport->count() - 1;
        COMport->setItemData(i, FromPath(tip), Qt::ToolTipRole);
        if (!present)
            COMport->setItemData(i, COMport->palette().color(QPalette::Disabled, QPalette::Text), Qt::ForegroundRole);
    };
    bool listed = selected.empty() || LinkSettings::PortIndex(selected) >= 0;
    for (const zv::posix::PortInfo& port : found) {
        std::string tip = port.name == port.device ? port.name : port.name + "\n" + port.device;
        if (const std::string about = port.Description(); !about.empty()) tip += "\n" + about;
        if (!port.driver.empty()) tip += "\n" + port.driver;
        add(port.name, tip, true);
        listed = listed || port.name == selected;
    }
    // A port given by its name stays in the list, also while its device is away.
    if (!listed) add(selected, DeviceForPort(selected), Exists(DeviceForPort(selected)));

    const int index = LinkSettings::PortIndex(selected);
    COMport->setCurrentIndex(index >= 0 ? index : selected.empty() ? -1 : COMport->findData(FromPath(selected)));
    int widest = COMport->width();
    for (int i = 0; i < COMport->count(); ++i)
        widest = std::max(widest, COMport->fontMetrics().horizontalAdvance(COMport->itemText(i)) + Px(32));
    COMport->view()->setMinimumWidth(widest);
    ShowPortDevice();
}

bool TForm1::ArmPortWatch() {
    const std::string selected = FSettings.Get().portName;
    std::vector<std::string> paths;
    if (!selected.empty()) paths.push_back(DeviceForPort(selected));
    return FPortWatch.Arm({FDevRoot, FDevRoot + "/serial/by-id"}, paths);
}

void TForm1::FollowPorts() {
    // A folder that came (/dev/serial/by-id with the first adapter) is watched, then
    // looked into; a port opened again may change the folders to watch once more.
    ArmPortWatch();
    do {
        RefreshPorts();
        CheckVanishedPort();
    } while (ArmPortWatch());
    ShowLinkState();
}

void TForm1::PortsChanged() {
    FPortWatch.Drain();
    FollowPorts();
}

void TForm1::CheckVanishedPort() {
    // During a job the port belongs to the worker; its end brings us back here. Once the
    // window has closed, the port stays given back.
    if (!Worker || Worker->FBusy) return;
    if (FPort.IsOpen()) {
        if (!FPort.CloseIfGone()) return;
        FAwaitingDevice = true;
        RefreshPorts();
    }
    if (!FAwaitingDevice) return;
    const std::string name = FSettings.Get().portName;
    if (!Exists(DeviceForPort(name))) return;
    try {
        FSettings.COMportChange();
    } catch (const zv::Error&) {
        // Not usable yet (its permissions not yet set, say): the status bar tells, and
        // the next change in the folders tries again; nobody asked for a message box.
        return;
    }
    FAwaitingDevice = false;
    Hlaseni->AppendReports({zv::msg::PortZnovuOtevren(zv::Utf8ToCp1250(name))});
    RefreshPorts();
}

void TForm1::ShowLinkState() {
    const Tsiocom::State state = FPort.LinkState();
    const std::string name = zv::Utf8ToCp1250(state.name);
    std::string text;
    if (state.open)
        text = zv::msg::PortOtevren(name, zv::Utf8ToCp1250(DeviceForPort(state.name)), state.speed);
    else if (state.failed)
        text = zv::msg::PortNelzeOtevrit(name);
    else if (state.vanished || FAwaitingDevice)
        text = zv::msg::PortOdpojen(name);
    else
        text = zv::msg::PortZavren;
    const QString shown = FromCp(text);
    if (shown == FLinkState && StavPortu->toolTip() == shown) return;
    FLinkState = shown;
    StavPortu->setToolTip(shown);
    StavPortu->setText(StavPortu->fontMetrics().elidedText(shown, Qt::ElideMiddle, StavPortu->width()));
}

void TForm1::COMportChange() {
    FSettings.COMportChange();
    ShowLinkState();
}

void TForm1::Button1Click() { FPort.Reset(); }

void TForm1::ShowBusy(bool busy) {
    Hlaseni->setReadOnly(busy);
    Komunikace->setEnabled(!busy);
    // A job takes the switch when it starts: a change now would not reach it.
    Overit->setEnabled(!busy);
    Soubor->setVisible(!busy);
    Stop->setVisible(busy);
}

void TForm1::Timer1Timer() {
    if (!Worker) return;
    TPrikaz& worker = *Worker;

    if (zv::app::StartNextLine(worker, PendingLines)) JobStarted();

    const int total = std::max(0, int(worker.FLinesTotal));
    ProgressBar->setRange(0, total);
    ProgressBar->setValue(std::clamp(int(worker.FLinesDone), 0, total));

    Hlaseni->Trim();

    const bool wasBusy = Hlaseni->isReadOnly();
    // The look follows the worker as it was before the drain: the worker queues its closing
    // lines before it clears FBusy, so a window that turns idle has shown all of them. A
    // job that ends during the drain turns the window idle at the next tick, with the rest.
    const bool busy = worker.FBusy.load(std::memory_order_acquire);

    // Every waiting line is taken in one go; of a batch longer than the console only its
    // newest lines would survive, so only they are kept.
    std::deque<std::string> batch;
    worker.FReports.Drain([&](std::string&& line) {
        batch.push_back(std::move(line));
        if (batch.size() > std::size_t(TConsole::kLines)) batch.pop_front();
    });
    Hlaseni->AppendReports(batch);

    ShowBusy(busy);
    ShowPace(busy);
    // A typed line that was taken but not run (a macro dropped after a failed job) has no
    // reports below it: the next command must not be typed onto its end.
    if (wasBusy && !busy) {
        Hlaseni->EndOnFreshLine();
        CheckVanishedPort();
    }
    // "@speed" reopens the port from the worker's side.
    ShowLinkState();
}

QString TForm1::ChooseOpenFile(const QString& title, const QStringList& filters) {
    QFileDialog dialog(this, title);
    // Qt's own dialog speaks Czech; the desktop's would speak the user's language.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);  // the file need not exist
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.value(0));
    dialog.selectFile(QString());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().value(0);
}

QString TForm1::ChooseSaveFile(const QString& title, const QString& name) {
    QFileDialog dialog(this, title);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.selectFile(name);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().value(0);
}

void TForm1::SouborClick() {
    const QString name =
        FAskOpenFile(QStringLiteral("Nahrát soubor"),
                     {QStringLiteral("Nahrávací soubory (*.s24 *.cmd)"), QStringLiteral("Všechny soubory (*)")});
    if (name.isEmpty()) return;
    const QFileInfo file(name);
    QDir::setCurrent(file.absolutePath());
    StartFileJob(ToCp(file.absoluteFilePath()));
}

void TForm1::StartFileJob(const std::string& name) {
    ShowBusy(true);
    if (!Worker) return;
    JobStarted();
    Worker->StartFile(name);
}

void TForm1::JobStarted() { FJobMeter.Start(Worker->FBytesAcknowledged.load(std::memory_order_relaxed)); }

void TForm1::ShowPace(bool busy) {
    // The figures of the batch front end's progress line, less the share of lines, which
    // the progress bar shows; nothing once the job has ended.
    QString text;
    if (busy && Worker)
        text = FromCp(zv::app::PaceText(FJobMeter.Pace(Worker->FLinesDone, Worker->FLinesTotal,
                                                       Worker->FBytesAcknowledged.load(std::memory_order_relaxed))));
    StavUlohy->setText(StavUlohy->fontMetrics().elidedText(text, Qt::ElideRight, StavUlohy->width()));
}

void TForm1::StopClick() {
    if (Worker) Worker->FStop = true;
}

void TForm1::ProtokolClick() {
    if (!Worker || Worker->FBusy) return;
    const QString name = FAskSaveFile(QStringLiteral("Uložit protokol"), FSaveName);
    if (name.isEmpty()) return;
    FSaveName = name;
    const QFileInfo file(name);
    QDir::setCurrent(file.absolutePath());

    // The console's text as it stands: lines separated by CR LF, one CP1250 byte per
    // character. The file is replaced only once it is written whole.
    QString text = Hlaseni->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
    text.replace(QChar::LineSeparator, QStringLiteral("\r\n"));
    const std::string bytes = ToCp(text);
    QSaveFile out(file.absoluteFilePath());
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()) ||
        !out.commit())
        throw zv::Error(zv::msg::CannotCreateFile(ToCp(name)));
}

bool TForm1::HlaseniKeyPress(QChar key) {
    if (!Worker) return true;
    if (Worker->FBusy) {
        if (key == QChar(27)) Worker->FStop = true;
        return true;
    }
    if (key != QChar(13) && key != QChar(10)) return false;

    const QString line = Hlaseni->TakeCaretLine();
    if (line.isEmpty()) return false;
    ShowBusy(true);

    const std::string text = ToCp(line);
    if (text[0] == '#') {
        StartFileJob(text.substr(1, 200));
    } else if (text == "reset") {
        PendingLines.insert(PendingLines.end(), {"~G:FF0000", "I000000"});
    } else if (text == "reset wd") {
        PendingLines.insert(PendingLines.end(), {"W7003FC<060705", "!*", "~G:7003FC", "I000000"});
    } else if (text == "reset pl2") {
        PendingLines.insert(PendingLines.end(), {"rpl2", "!ok", "I000000"});
    } else {
        JobStarted();
        Worker->StartLine(text);
    }
    return true;
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayOut();
}

void TForm1::LayOut() {
    // The group, the bar and the panel keep their distances to the window's left and right
    // edges; the panel keeps its distance to the status bar too and takes the height. The
    // status bar lies along the bottom edge; its height was added to the least size.
    const int w = width(), h = height();
    Komunikace->setGeometry(Px(8), Px(0), std::max(0, w - Px(16)), Px(105));
    ProgressBar->setGeometry(Px(16), Px(112), std::max(0, w - Px(32)), Px(16));
    Ovladani->setGeometry(Px(8), Px(136), std::max(0, w - Px(16)), std::max(0, h - Px(136 + 8) - FStatusHeight));
    LayOutOvladani();
    Stav->setGeometry(0, h - FStatusHeight, w, FStatusHeight);
    const int inner = std::max(0, w - Px(16));
    StavPortu->setGeometry(Px(8), 0, inner * kLinkStateShare / 100, FStatusHeight);
    StavPortu->setText(StavPortu->fontMetrics().elidedText(FLinkState, Qt::ElideMiddle, StavPortu->width()));
    StavUlohy->setGeometry(StavPortu->geometry().right() + 1 + Px(8), 0, std::max(0, inner * kPaceShare / 100 - Px(8)),
                           FStatusHeight);
    const int verifyWidth = Overit->sizeHint().width();
    Overit->setGeometry(std::max(0, w - Px(8) - verifyWidth), 0, verifyWidth, FStatusHeight);
}

void TForm1::LayOutOvladani() {
    // The console keeps its distances to all four edges of the panel. The buttons keep
    // their size and their distance to the bottom edge, so that they stay below the
    // console: Soubor to the left, Protokol to the right, Stop in the middle.
    const int w = Ovladani->width(), h = Ovladani->height();
    Hlaseni->setGeometry(Px(8), Px(8), std::max(0, w - Px(16)), std::max(0, h - Px(48)));
    const int y = h - Px(33);
    Soubor->move(Px(48), y);
    Stop->move(Px(280) + (w - Px(633)) / 2, y);
    Protokol->move(w - Px(137), y);
}

void TForm1::closeEvent(QCloseEvent* event) {
    ShutDownWorker();
    // The device is free for whoever opens it next as soon as the window has gone, as
    // the program's end would leave it.
    FPort.Close();
    QWidget::closeEvent(event);
}

void TForm1::RunOnFrontEnd(const std::function<void()>& step) {
    if (QThread::currentThread() == thread()) {
        step();
        return;
    }
    auto call = std::make_shared<FrontEndCall>();
    call->step = step;
    {
        const std::lock_guard lock(FCallMutex);
        if (FClosing) throw zv::Error(zv::msg::Zastaven);
    }
    QMetaObject::invokeMethod(
        this,
        [this, call] {
            {
                const std::lock_guard lock(FCallMutex);
                if (call->cancelled || FClosing) return;
            }
            try {
                call->step();
            } catch (...) {
                call->error = std::current_exception();
            }
            {
                const std::lock_guard lock(FCallMutex);
                call->done = true;
            }
            FCallDone.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(FCallMutex);
    FCallDone.wait(lock, [&] { return call->done || FClosing; });
    if (!call->done) {
        // The window is closing and will not run the step: the job ends here.
        call->cancelled = true;
        throw zv::Error(zv::msg::Zastaven);
    }
    lock.unlock();
    if (call->error) std::rethrow_exception(call->error);
}

void TForm1::SpeedSelected(int index) {
    // At once on this window's thread, else queued to it.
    QMetaObject::invokeMethod(
        this, [this, index] { COMrychlost->setCurrentIndex(index); }, Qt::AutoConnection);
}

void TForm1::ShutDownWorker() {
    {
        const std::lock_guard lock(FCallMutex);
        FClosing = true;
    }
    FCallDone.notify_all();
    if (Timer1) Timer1->stop();
    if (!Worker) return;
    // The window goes now, whatever the reply time-out: the wait for a reply ends at once
    // and the job ends as on a stop, its files closed; the worker is then quick to join.
    Worker->Abort();
    Worker.reset();
    // The abort was this worker's; the port outlives the window.
    FPort.ClearAbort();
}
