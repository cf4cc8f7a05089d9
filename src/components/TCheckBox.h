#pragma once
// The check box: Qt's own, which already ticks on a click or the space bar and takes the keyboard focus.
#include <QCheckBox>

using TCheckBox = QCheckBox;
