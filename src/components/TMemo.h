#pragma once
// The memo: an editable multi-line text box; Qt's plain-text editor is exactly that.
#include <QPlainTextEdit>

using TMemo = QPlainTextEdit;
