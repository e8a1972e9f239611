#include "app/window/Console.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <optional>

#include "common/Cp1250.h"

namespace {

// Whether the columns of a dump line up in this font. Qt's own fixed-pitch flag is no
// guide: it calls some monospaced families (Noto Sans Mono) proportional. A character the
// font lacks comes from another font and shows here with that font's width.
bool EvenAdvances(const QFont& font) {
    // What the console shows most: ASCII, and the Czech letters of the program's messages.
    static const QString sample = QString::fromUtf8(
        " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~"
        "áčďéěíňóřšťúůýžÁČĎÉĚÍŇÓŘŠŤÚŮÝŽ");
    const QFontMetricsF metrics(font);
    const qreal width = metrics.horizontalAdvance(sample.front());
    return std::all_of(sample.begin(), sample.end(), [&](QChar c) { return metrics.horizontalAdvance(c) == width; });
}

// The desktop's fixed font when every character advances by the same width in it, else
// the first such of a few known fixed-pitch families; 9 points.
QFont ConsoleFont() {
    QFont desktop = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    desktop.setPointSize(9);
    if (EvenAdvances(desktop)) return desktop;
    // DejaVu Sans Mono comes with the package; Liberation Mono is common elsewhere.
    for (const char* family : {"DejaVu Sans Mono", "Liberation Mono"}) {
        QFont known(QString::fromLatin1(family), 9);
        known.setStyleHint(QFont::TypeWriter);
        if (EvenAdvances(known)) return known;
    }
    return desktop;
}

}  // namespace

TConsole::TConsole(QWidget* parent) : QPlainTextEdit(parent) {
    setFont(ConsoleFont());
    // Both colours, so that a dark desktop cannot put its light text on the silver.
    QPalette consolePalette = palette();
    consolePalette.setColor(QPalette::Base, QColor(192, 192, 192));
    consolePalette.setColor(QPalette::Text, Qt::black);
    setPalette(consolePalette);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setTabChangesFocus(true);
    // A log that can grow to thousands of lines: an undo history of every report would
    // only eat memory.
    setUndoRedoEnabled(false);
}

// A last empty block is the line the caret waits on after the reports, not a line of text.
int TConsole::Lines() const {
    const QTextDocument* doc = document();
    return doc->blockCount() - (doc->lastBlock().length() <= 1 ? 1 : 0);
}

void TConsole::DeleteFirstLines(int count) {
    if (count <= 0) return;
    // Selected by position: moving the cursor block by block would lay out (shape) every
    // line on the way, most of a tick's time with thousands of lines to delete. Qt's own
    // block limit (setMaximumBlockCount) removes lines that way: 45-80 ms instead of
    // 6-22 ms for a tick of 10,000 reports in ConsoleBench.
    QTextDocument* doc = document();
    const QTextBlock next = doc->findBlockByNumber(count);
    QTextCursor cursor(doc);
    cursor.setPosition(0);
    cursor.setPosition(next.isValid() ? next.position() : doc->lastBlock().position(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

void TConsole::Trim() { DeleteFirstLines(Lines() - kLines); }

void TConsole::AppendReports(const std::deque<std::string>& lines) {
    if (lines.empty()) return;
    // Of more lines than the console keeps only the newest would survive: the rest is
    // neither decoded nor laid out.
    const std::size_t shown = std::min(lines.size(), std::size_t(kLines));
    DeleteFirstLines(Lines() + int(shown) - kLines);
    auto line = lines.end() - std::ptrdiff_t(shown);
    std::string joined = *line;
    for (++line; line != lines.end(); ++line) (joined += '\n') += *line;
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    const bool onEmptyLine = document()->lastBlock().length() <= 1;
    const QString text = QString::fromStdString(zv::Cp1250ToUtf8(joined));
    cursor.insertText(onEmptyLine ? text + QLatin1Char('\n') : QLatin1Char('\n') + text + QLatin1Char('\n'));
    setTextCursor(cursor);
    ensureCursorVisible();
    Trim();  // a last line that was not empty could not make room above
}

QString TConsole::TakeCaretLine() {
    const QTextCursor caret = textCursor();
    const QTextBlock block = caret.hasSelection() ? document()->findBlock(caret.selectionEnd()) : caret.block();
    QString line = block.text();
    if (line.isEmpty()) return line;
    QTextCursor below(block);
    below.movePosition(QTextCursor::EndOfBlock);
    below.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    below.removeSelectedText();
    setTextCursor(below);
    return line;
}

void TConsole::EndOnFreshLine() {
    if (document()->lastBlock().length() <= 1) return;
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringLiteral("\n"));
    setTextCursor(cursor);
    ensureCursorVisible();
}

bool TConsole::event(QEvent* event) {
    if (event->type() == QEvent::KeyPress && FKeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Keys that neither type nor edit: the focus keys, and copying a selection. They
        // work while a job runs, too (the console is read-only then).
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab || key->matches(QKeySequence::Copy) ||
            key->matches(QKeySequence::SelectAll))
            return QPlainTextEdit::event(event);
        std::optional<QChar> ch;
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Shift+Enter counts as Enter: the console holds no line breaks inside a line.
            ch = (key->modifiers() & Qt::ControlModifier) ? QChar(10) : QChar(13);
        } else if (key->key() == Qt::Key_Escape) {
            ch = QChar(27);
        } else if (!key->text().isEmpty()) {
            ch = key->text().at(0);
        }
        // Caret and scroll keys carry no character and go to the console as they are.
        if (ch && FKeyPress(*ch)) return true;
    }
    return QPlainTextEdit::event(event);
}
