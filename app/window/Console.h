#pragma once
// The window's console (Hlaseni): the worker's reports, each a line of its own, of which
// the newest kLines are kept, and the line the user types a command on.
#include <QPlainTextEdit>
#include <QString>

#include <deque>
#include <functional>
#include <string>

class TConsole : public QPlainTextEdit {
public:
    static constexpr int kLines = 3000;

    explicit TConsole(QWidget* parent = nullptr);

    // Told of every key typed that carries a character, before the console sees it: CR for
    // Enter, LF for Ctrl+Enter, ESC for Escape. True swallows the key. Tab and Shift+Tab
    // (which move the focus), Copy and Select All never edit and go to the console as they are.
    std::function<bool(QChar key)> FKeyPress;

    // Appends CP1250 report lines below the text; the caret ends on a new empty line
    // below them, where the user types the next command. Only the newest kLines stay.
    void AppendReports(const std::deque<std::string>& lines);
    // Deletes the oldest lines beyond kLines (the user may have typed or pasted more).
    void Trim();
    // The caret's line (with a selection, the line where it ends). When it is not empty,
    // the lines below it go and the caret waits at its end, so that the job's reports
    // follow it.
    QString TakeCaretLine();
    // When the last line holds text (a taken line that no report followed), a line break
    // follows it and the caret waits on the new empty line.
    void EndOnFreshLine();

protected:
    bool event(QEvent* event) override;

private:
    int Lines() const;
    void DeleteFirstLines(int count);
};
