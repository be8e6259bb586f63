#pragma once
// The frame every small skinned window shares: the background with its title
// strip, the title label at the top left and the close image at the top
// right.

#include "skinwidgets.h"

// Gives window (already at its fixed size) the background, the title label
// labHint with title and the close image picExit (tooltip "关闭"), which it
// returns for the caller to wire. The title label's left edge and the close
// image's are in twips; a negative closeLeft puts the close image 370 twips
// from the right edge.
SkinImage *AddDialogChrome(QWidget *window, const QString &title, int titleLeft = 240,
                           int closeLeft = -1);
