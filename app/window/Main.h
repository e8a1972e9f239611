#pragma once
// TForm1, the main window: the link-setting controls, the console, the status pump that
// moves the worker's reports into the console and starts queued lines, and the file and
// save buttons. The window's folder is the only place of the program that includes Qt.
#include <QApplication>
#include <QProgressBar>
#include <QRect>
#include <QString>
#include <QTranslator>
#include <QWidget>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/JobPace.h"
#include "app/LinkSettings.h"
#include "app/window/Console.h"
#include "engine/Prikazy.h"
#include "link/Tsigs.h"
#include "link/posix/FolderWatch.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSocketNotifier;
class QTimer;

namespace zv::gui {

// The application's title: the program file's name up to its first ".", its first
// character in upper case and every later one in lower case ("zavlo384" -> "Zavlo384").
QString ApplicationTitle(const QString& programFile);

// The text the error display shows for a CP1250 message (zv::app::ErrorText).
QString ErrorText(const std::string& message);

// The error display: a modal box with the error icon and OK, captioned with the
// application's title. `ErrorBox` shows it; tests replace it, as the box waits for a user.
void ShowError(const std::string& message);
extern std::function<void(const QString& caption, const QString& text)> ErrorBox;

// Runs one handler of the window and shows an error that escapes it, so that the event
// loop goes on.
void Guarded(const std::function<void()>& handler);

// The application object. An error that escapes an event handler reaches the error
// display here instead of ending the program. Qt's own texts (file dialogs, the console's
// menu) are Czech, as the rest of the interface, whatever the user's language.
class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

private:
    QTranslator FQtTexts;
};

// A progress bar that draws an empty range (0 to 0) as an empty bar: Qt would animate
// it as "busy", and a job of one line has exactly that range.
class TProgressBar : public QProgressBar {
public:
    using QProgressBar::QProgressBar;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace zv::gui

class TForm1 : public QWidget {
    Q_OBJECT
public:
    // Creates the controls with their design values, then PendingLines, then the Worker,
    // whose thread starts and waits; the timer runs from here on.
    explicit TForm1(Tsiocom& port = Sio, QWidget* parent = nullptr);
    // Stops a running job and ends the worker before any control goes away.
    ~TForm1() override;

    // Reads the command-line arguments (CP1250) into the link settings and PendingLines,
    // opens the port and shows the settings in the controls. An error is shown and ends
    // the processing; the window still opens.
    void FormCreate(const std::vector<std::string>& args);
    // The same for a command line with options, checked before the window was created.
    void FormCreateWithOptions(const zv::app::CommandLine& commandLine);
    // Where the ports are looked for, and their comings and goings watched: the roots of
    // sysfs and /dev ("/sys" and "/dev" unless a test gives a tree of its own). Takes
    // effect at once, and for FormCreate when called before it.
    void SetPortFolders(const std::string& sysRoot, const std::string& devRoot);

    // The handlers, public so that the tests can run them as the user's clicks would.
    void COMportChange();
    void Button1Click();
    void Timer1Timer();
    void SouborClick();
    void StartFileJob(const std::string& name);
    void StopClick();
    void ProtokolClick();
    // One key typed into the console: true when the key is swallowed.
    bool HlaseniKeyPress(QChar key);

    // The two file dialogs, behind seams so that the tests can answer them. Each gets the
    // dialog's title and its proposal (filters / file name) and returns the chosen file
    // name, or an empty text when the user cancels.
    std::function<QString(const QString& title, const QStringList& filters)> FAskOpenFile;
    std::function<QString(const QString& title, const QString& name)> FAskSaveFile;

    LinkSettings FSettings;
    TPendingLines PendingLines;
    std::unique_ptr<TPrikaz> Worker;

    // Controls, by their names (also their Qt object names).
    QGroupBox* Komunikace = nullptr;
    QComboBox* COMport = nullptr;
    QComboBox* COMrychlost = nullptr;
    QComboBox* COMparita = nullptr;
    QLineEdit* COMtimeout = nullptr;
    QCheckBox* COMRTS = nullptr;
    QLineEdit* COMadrstanice = nullptr;
    QLineEdit* COMzdrojadr = nullptr;
    QPushButton* Button1 = nullptr;
    zv::gui::TProgressBar* ProgressBar = nullptr;
    QFrame* Ovladani = nullptr;
    TConsole* Hlaseni = nullptr;
    QPushButton* Soubor = nullptr;
    QPushButton* Stop = nullptr;
    QPushButton* Protokol = nullptr;
    QTimer* Timer1 = nullptr;
    // The status bar under the panel; at its left the link's state, in its middle the
    // running job's pace (a download's rate, the time left), at its right the switch that
    // has every job read back what it downloaded.
    QFrame* Stav = nullptr;
    QLabel* StavPortu = nullptr;
    QLabel* StavUlohy = nullptr;
    QCheckBox* Overit = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // A length or place of the design, which is at 96 pixels per inch, on this screen.
    int Px(int design) const;
    QRect Px(const QRect& design) const;

    void CreateControls();
    // FormCreate's steps around `process`, which fills the settings and PendingLines.
    void RunFormCreate(const std::function<void()>& process);
    void CreatePanel();
    void CreateLinkGroup();
    void CreateStatusBar();
    // Places the labels, the check box and the button of Komunikace by their captions.
    void FitCaptions();
    void ConnectControls();
    // A user's change of a link setting: stored, then the settings are applied.
    void ChangeSetting(const std::function<void()>& store);
    // Runs a handler that may open the port: an error is shown, for a port that would not
    // open with the diagnosis of its device; the link's state is shown after it.
    void ShowingPortProblem(const std::function<void()>& handler);
    void LayOut();
    void LayOutOvladani();
    void ShowSettings();
    void ShowPortDevice();
    // The port list: COM1..COM9, then the devices found, then the selected port when it
    // is none of them (marked absent when its device is missing); the selection follows
    // the settings.
    void RefreshPorts();
    // Watches the device folders and the folders of the selected port's path; true when a
    // folder is watched now that was not.
    bool ArmPortWatch();
    // Looks at the ports and the selected one's device, after arming the watch so that
    // nothing that happens meanwhile goes unseen.
    void FollowPorts();
    // A device came or went in a watched folder.
    void PortsChanged();
    // While no job runs: closes the port when its device went away, and opens it again
    // when the device of the still selected port is back.
    void CheckVanishedPort();
    void ShowLinkState();
    // Takes a job's start for its pace; called as the window hands the worker a job.
    void JobStarted();
    void ShowPace(bool busy);
    // Busy: the console is read-only, the settings are off, Stop stands in for Soubor.
    void ShowBusy(bool busy);
    QString ChooseOpenFile(const QString& title, const QStringList& filters);
    QString ChooseSaveFile(const QString& title, const QString& name);
    // The worker's "@speed" hooks: run a step on this window's thread and wait for it.
    void RunOnFrontEnd(const std::function<void()>& step);
    void SpeedSelected(int index);
    // Ends the running job at once, as a stop would end it, and the worker; the worker's
    // calls onto this window fail from here on instead of waiting.
    void ShutDownWorker();

    Tsiocom& FPort;
    double FScale = 1;  // logical pixels per design pixel
    int FStatusHeight = 0;
    QString FLinkState;  // the status bar's text before it was cut to fit
    zv::app::JobMeter FJobMeter;
    std::string FSysRoot = "/sys", FDevRoot = "/dev";
    zv::posix::FolderWatch FPortWatch;
    QSocketNotifier* FPortNotifier = nullptr;
    bool FAwaitingDevice = false;  // the selected port's device went away; reopen it when it is back
    QString FSaveName = QStringLiteral("protokol.txt");

    // The worker's calls onto this window's thread that are waiting to run.
    struct FrontEndCall;
    std::mutex FCallMutex;
    std::condition_variable FCallDone;
    bool FClosing = false;
};
