#pragma once

#include <QKeyEvent>
#include <QString>

#include <algorithm>

// What a key press puts into a field, or nothing for the keys that edit it and for shortcuts:
// Backspace, Delete and Escape carry control characters, and they must always work, even in a
// full field.
inline QString typedText(const QKeyEvent* event) {
    QString typed = event->text();
    const bool inserts =
        std::any_of(typed.begin(), typed.end(),
                    [](QChar c) { return c.category() != QChar::Other_Control; }) &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
    return inserts ? typed : QString();
}
