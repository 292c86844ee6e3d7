#pragma once

#include <QString>

class QWidget;

// The application's title as notices carry it: the program file's name without its extension,
// every letter after the first in lower case.
QString applicationTitle();

// A modal notice: the text, one OK button, no icon, centred on the screen. Returns when the user
// closes it; events (the engine's reports among them) go on being handled meanwhile.
void showNotice(QWidget* owner, const QString& text);
