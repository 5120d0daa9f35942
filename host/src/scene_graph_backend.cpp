/*
 * Creates a throwaway OpenGL context to learn the renderer's name, and moves Qt Quick to its
 * software renderer when no context can be made or the name belongs to an implementation that runs
 * on the processor.
 */
#include "scene_graph_backend.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>

namespace host {

// Matches part of the name in any letter case, so "LLVMpipe (256 bits)" counts.
bool isSoftwareRasterizer(const QString& glRenderer) {
  const QString name = glRenderer.toLower();
  return name.contains(QLatin1String("llvmpipe")) || name.contains(QLatin1String("softpipe")) ||
         name.contains(QLatin1String("swrast")) || name.contains(QLatin1String("software rasterizer"));
}

namespace {

// The OpenGL renderer's name; empty when no OpenGL context can be made.
QString openGlRenderer() {
  QOpenGLContext context;
  if (!context.create()) return {};
  QOffscreenSurface surface;
  surface.setFormat(context.format());
  surface.create();
  if (!surface.isValid() || !context.makeCurrent(&surface)) return {};
  // glGetString needs the context current, and its text belongs to OpenGL, so it is copied before
  // the context is released.
  const auto* name = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
  const QString renderer = name ? QString::fromLatin1(name) : QString();
  context.doneCurrent();
  return renderer;
}

}  // namespace

void chooseSceneGraphBackend() {
  // Either variable, when not empty, skips the probe altogether.
  if (!qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") || !qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND")) return;
  const QString renderer = openGlRenderer();
  if (renderer.isEmpty() || isSoftwareRasterizer(renderer))
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

}  // namespace host
