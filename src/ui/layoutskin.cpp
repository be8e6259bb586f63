#include "layoutskin.h"

namespace {

// A size below zero cannot be set; the control keeps the one it had.
void setSize(int &target, int value)
{
    if (value >= 0)
        target = value;
}

} // namespace

void LayoutSkin(SkinGeometry &s, int w, int h)
{
    s.impTopLeft.left = 0;
    s.impTopLeft.top = 0;
    s.imgTopRight.left = w - s.imgTopRight.width;
    s.imgTopRight.top = 0;
    s.imgBottomLeft.left = 0;
    s.imgBottomLeft.top = h - s.imgBottomLeft.height;
    s.imgBottomRight.left = w - s.imgBottomRight.width;
    s.imgBottomRight.top = h - s.imgBottomRight.height;
    s.imgTop.top = 0;
    s.imgTop.left = s.impTopLeft.left + s.impTopLeft.width;
    setSize(s.imgTop.width, w - s.impTopLeft.width - s.imgTopRight.width);
    s.imgBottom.top = s.imgBottomLeft.top;
    s.imgBottom.left = s.imgBottomLeft.left + s.imgBottomLeft.width;
    setSize(s.imgBottom.width, w - s.imgBottomLeft.width - s.imgBottomRight.width);
    s.imgLeft.left = 0;
    s.imgLeft.top = s.impTopLeft.top + s.impTopLeft.height;
    setSize(s.imgLeft.height, h - s.impTopLeft.height - s.imgBottomLeft.height);
    s.imgRight.top = s.imgTopRight.top + s.imgTopRight.height;
    s.imgRight.left = w - s.imgRight.width;
    setSize(s.imgRight.height, h - s.imgTopRight.height - s.imgBottomRight.height);
    s.imgExit.left = w - s.imgExit.width - 100;
    s.imgResum.left = s.imgExit.left - s.imgResum.width - 100;
    s.imgMin.left = s.imgResum.left - s.imgMin.width - 100;
    s.imgMax.left = s.imgResum.left;
    s.labAbout.left = s.imgExit.left - 200 - s.labAbout.width;
}
