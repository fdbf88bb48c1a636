// The arithmetic of the main window's size and position.
#include "MdWindowGeometry.h"

#include <cmath>

// Zero, negative values and NaN all fail the comparison and count as 1.0.
double EffectiveWindowScale(double scale) { return scale > 0.0 ? scale : 1.0; }

int IsNaturalWindowScale(double scaleX, double scaleY, int dpiX, int dpiY) {
    const double eps = 1e-7;
    // Both axes have to match the same case: either 1.0, or the display's DPI over 96, such as
    // 1.25 at 120 DPI.
    if (std::fabs(scaleX - 1.0) < eps && std::fabs(scaleY - 1.0) < eps) return 1;
    if (dpiX > 0 && dpiY > 0 && std::fabs(scaleX - dpiX / 96.0) < eps && std::fabs(scaleY - dpiY / 96.0) < eps)
        return 1;
    return 0;
}

void ComputeScaledClientSize(int width, int height, double scaleX, double scaleY, int *clientWidth,
                             int *clientHeight) {
    // The small term keeps a scale computed as size / screen size from losing a pixel to rounding.
    if (clientWidth) *clientWidth = static_cast<int>(width * EffectiveWindowScale(scaleX) + 1e-6);
    if (clientHeight) *clientHeight = static_cast<int>(height * EffectiveWindowScale(scaleY) + 1e-6);
}

void ComputeCreationWindowPos(const MD_RECT &desktop, int windowWidth, int windowHeight, int frameLeft, int frameTop,
                              int *windowX, int *windowY) {
    // This is where the client area is to start; the window itself starts further out by the
    // frame. On a 1920-wide desktop starting at 0, a width of 640 and a left frame of 8 give 640,
    // then 632.
    const int clientX = desktop.left + (RectWidth(desktop) - windowWidth) / 2;
    const int clientY = desktop.top + (RectHeight(desktop) - windowHeight) / 2;
    if (windowX) *windowX = clientX - frameLeft;
    if (windowY) *windowY = clientY - frameTop;
}

MD_RECT ComputeFreeDisplayArea(const MD_RECT &display, const MD_RECT *taskBar) {
    MD_RECT free = display;
    if (!taskBar) return free;
    const MD_RECT &t = *taskBar;
    const int centreX = (display.left + display.right) / 2;
    const int centreY = (display.top + display.bottom) / 2;
    // A bar takes space only when it spans exactly one dimension of the display; one that spans
    // both or neither leaves the area whole.
    const bool spansWidth = t.left <= display.left && t.right >= display.right;
    const bool spansHeight = t.top <= display.top && t.bottom >= display.bottom;
    if (spansWidth && !spansHeight) {
        const int h = RectHeight(t);
        if (h <= 0 || h >= RectHeight(display) || t.bottom <= display.top || t.top >= display.bottom) return free;
        // The bar's middle tells which side loses space: on a 1920 x 1080 display a bar from 1040
        // to 1080 has its middle at 1060, past the centre at 540, so bottom becomes 1040.
        if ((t.top + t.bottom) / 2 < centreY) free.top += h;
        else free.bottom -= h;
    } else if (spansHeight && !spansWidth) {
        const int w = RectWidth(t);
        if (w <= 0 || w >= RectWidth(display) || t.right <= display.left || t.left >= display.right) return free;
        if ((t.left + t.right) / 2 < centreX) free.left += w;
        else free.right -= w;
    }
    return free;
}

void ComputeCentredWindowPos(const MD_RECT &area, int windowWidth, int windowHeight, int *windowX, int *windowY) {
    if (windowX) *windowX = area.left + (RectWidth(area) - windowWidth) / 2;
    if (windowY) *windowY = area.top + (RectHeight(area) - windowHeight) / 2;
}

void ComputeDragResize(int edge, int screenWidth, int screenHeight, int frameWidth, int frameHeight, int displayWidth,
                       int displayHeight, MD_RECT *rect, double *scale) {
    // Invalid input returns before rect or scale is written.
    if (!rect || edge < SIZING_EDGE_LEFT || edge > SIZING_EDGE_BOTTOMRIGHT || screenWidth <= 0 || screenHeight <= 0)
        return;
    // Held in 64 bits so that the aspect products below are not computed in int.
    const long long w0 = screenWidth, h0 = screenHeight;
    const int cw = RectWidth(*rect) - frameWidth;
    const int ch = RectHeight(*rect) - frameHeight;

    bool widthDrives;
    switch (edge) {
    case SIZING_EDGE_LEFT:
    case SIZING_EDGE_RIGHT: widthDrives = true; break;
    case SIZING_EDGE_TOP:
    case SIZING_EDGE_BOTTOM: widthDrives = false; break;
    // A corner follows the axis with the larger scale: a client of 960 x 600 over a 640 x 480
    // screen compares 1.5 with 1.25, so the width leads and the height becomes 720.
    default: widthDrives = static_cast<double>(cw) / w0 > static_cast<double>(ch) / h0; break;
    }

    long long width, height;
    double s;
    if (widthDrives) {
        width = cw;
        if (width > displayWidth - frameWidth) width = displayWidth - frameWidth;
        height = width * h0 / w0;
        s = static_cast<double>(width) / w0;
    } else {
        height = ch;
        if (height > displayHeight - frameHeight) height = displayHeight - frameHeight;
        width = height * w0 / h0;
        s = static_cast<double>(height) / h0;
    }
    if (width < 16 || height < 16) {
        // The shorter side is held at 16 and the other follows the aspect: 640 x 480 gives 21 x 16
        // and a scale of 21 / 640.
        if (w0 <= h0) {
            width = 16;
            height = 16 * h0 / w0;
        } else {
            height = 16;
            width = 16 * w0 / h0;
        }
        s = static_cast<double>(width) / w0;
    }
    if (scale) *scale = s;

    // The edge opposite the dragged one stays put. A plain left or right drag also changes the
    // height, which is taken up at the bottom; a top or bottom drag takes up the width at the
    // right.
    const bool movesLeft = edge == SIZING_EDGE_LEFT || edge == SIZING_EDGE_TOPLEFT || edge == SIZING_EDGE_BOTTOMLEFT;
    const bool movesTop = edge == SIZING_EDGE_TOP || edge == SIZING_EDGE_TOPLEFT || edge == SIZING_EDGE_TOPRIGHT;
    if (movesLeft) rect->left = static_cast<int>(rect->right - width - frameWidth);
    else rect->right = static_cast<int>(rect->left + width + frameWidth);
    if (movesTop) rect->top = static_cast<int>(rect->bottom - height - frameHeight);
    else rect->bottom = static_cast<int>(rect->top + height + frameHeight);
}

double ComputeMaximisedScale(int savedClientWidth, int savedClientHeight, int screenWidth, int screenHeight) {
    if (screenWidth <= 0 || screenHeight <= 0) return 1.0;
    // The smaller ratio lets the whole screen fit: a saved 1920 x 1080 over 640 x 480 gives 1919 /
    // 640 = 2.998 and 1079 / 480 = 2.248, so 2.248 is returned.
    const double sx = static_cast<double>(savedClientWidth - 1) / screenWidth;
    const double sy = static_cast<double>(savedClientHeight - 1) / screenHeight;
    return sx < sy ? sx : sy;
}

namespace {

// Half the free space around the centred picture while maximised.
void MaximisedOffset(const WINDOW_VIEW &view, int *offsetX, int *offsetY) {
    *offsetX = *offsetY = 0;
    if (!view.maximised) return;
    *offsetX = (RectWidth(view.client) - static_cast<int>(view.screenWidth * view.scaleX)) / 2;
    *offsetY = (RectHeight(view.client) - view.toolBarHeight - static_cast<int>(view.screenHeight * view.scaleY)) / 2;
}

} // namespace

void ConvertDesktopToScreenPosWindowed(const WINDOW_VIEW &view, int x, int y, int *outX, int *outY) {
    int offsetX, offsetY;
    MaximisedOffset(view, &offsetX, &offsetY);
    const double sx = EffectiveWindowScale(view.scaleX), sy = EffectiveWindowScale(view.scaleY);
    // The offsets are in desktop pixels, so they come off before the division by the scale.
    // Nothing is clamped: a point well outside the picture gives coordinates outside the screen.
    const int px = x - view.client.left - offsetX;
    const int py = y - view.client.top - view.toolBarHeight - offsetY;
    if (outX) *outX = static_cast<int>(px / sx);
    if (outY) *outY = static_cast<int>(py / sy);
}

void ConvertScreenToDesktopPosWindowed(const WINDOW_VIEW &view, int x, int y, int *outX, int *outY) {
    const double sx = EffectiveWindowScale(view.scaleX), sy = EffectiveWindowScale(view.scaleY);
    const int maxX = static_cast<int>(view.screenWidth * sx);
    const int maxY = static_cast<int>(view.screenHeight * sy);
    int px = static_cast<int>(x * sx), py = static_cast<int>(y * sy);
    // Clamping comes before the offsets, while px and py are still measured from the picture's
    // corner. The far limit is included: with a width of 640 and scale 2, x = 700 becomes 1400 and
    // then 1280.
    px = px < 0 ? 0 : (px > maxX ? maxX : px);
    py = py < 0 ? 0 : (py > maxY ? maxY : py);
    int offsetX, offsetY;
    MaximisedOffset(view, &offsetX, &offsetY);
    if (outX) *outX = px + view.client.left + offsetX;
    if (outY) *outY = py + view.client.top + view.toolBarHeight + offsetY;
}
