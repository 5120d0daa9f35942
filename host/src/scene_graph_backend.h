// Picks how Qt Quick draws the window. OpenGL through a software rasteriser
// (Mesa's llvmpipe, softpipe or swrast, as on virtual displays and machines
// without a graphics driver) redraws the whole window for every preview frame
// on the processor; Qt Quick's own software renderer repaints only what
// changed and costs a fraction of it. A QT_QUICK_BACKEND set by the user wins.
#pragma once

#include <QString>

namespace host {

// True for renderer names of OpenGL implementations that run on the processor.
bool isSoftwareRasterizer(const QString& glRenderer);

// Call after the application object exists and before any window is made.
void chooseSceneGraphBackend();

}  // namespace host
