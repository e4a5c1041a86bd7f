// Showing text from outside the program as the text it is. Qt takes a string that looks like HTML
// for rich text, and rich text loads images (a file, a FIFO, /dev/zero) and shows links that open
// what they name. Addresses, status lines, file names, what a server or the system says, and
// whatever is made of them, go through here before any label, message box or tooltip shows them.
#pragma once

#include <QMessageBox>
#include <QString>

class QLabel;
class QWidget;

namespace morvanel {

// `text` as a tooltip must be given to show it as it reads. A tooltip has no plain-text mode, so
// the text is escaped inside rich text that keeps its line breaks and runs of spaces. The empty
// text stays empty: no tooltip.
//
//   plainToolTip("<b>x</b>") -> "<p style=\"white-space:pre-wrap\">&lt;b&gt;x&lt;/b&gt;</p>"
QString plainToolTip(const QString& text);

// Makes `label` show whatever text it is given as plain text, with no link to follow.
void makePlain(QLabel& label);

// A message box's texts: its main line, the lines under it, and what its details show. Any of
// them may hold outside text.
struct MessageTexts {
    QString text;
    QString informativeText;
    QString detailedText;
};

// Readies `box`, whose texts and title are set, to be shown: each of its texts shows as plain
// text and opens no link, and the box is at least as wide as its title needs beside the buttons
// of a window's title bar, so that the title reads whole.
void makePlain(QMessageBox& box);

// Shows a message box with `icon`, `title` and `texts` (see makePlain) and one OK button, modal
// for `parent`, and waits until it is closed.
void showMessage(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                 const MessageTexts& texts);

// `text` for one line of standard error: its control characters written as \xNN, so that it
// neither breaks the line nor drives the terminal.
//
//   terminalLine("a\x1b[2Jb\n") -> "a\\x1b[2Jb\\x0a"
QString terminalLine(const QString& text);

}  // namespace morvanel
