#pragma once
// Where the main window's frame pieces and title-bar controls go for a
// window size, in twips. Each assignment stands on its own: one that would
// give a negative size is skipped and the next one runs, so a very small
// window keeps the last sizes that fitted.

#include <QRect>

struct TwipRect
{
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

struct SkinGeometry
{
    TwipRect impTopLeft{0, 0, 105, 375};
    TwipRect imgTopRight{0, 0, 105, 375};
    TwipRect imgBottomLeft{0, 0, 105, 105};
    TwipRect imgBottomRight{0, 0, 105, 105};
    TwipRect imgTop{0, 0, 5520, 375};
    TwipRect imgBottom{0, 0, 5520, 105};
    TwipRect imgLeft{0, 0, 105, 1770};
    TwipRect imgRight{0, 0, 105, 1770};
    TwipRect imgExit{11640, 80, 255, 270};
    TwipRect imgResum{0, 80, 255, 270};
    TwipRect imgMax{0, 80, 255, 270};
    TwipRect imgMin{0, 80, 255, 270};
    TwipRect labAbout{10080, 120, 360, 180};
};

// The layout for a window of width w and height h twips.
void LayoutSkin(SkinGeometry &skin, int w, int h);
