// The picture "Omvia Camera" shows while no phone is streaming: a dark
// gradient with the product name and a message, 1280 × 720.
#pragma once

#include <QImage>
#include <QString>

#include "images.h"

namespace omvia::app {

constexpr int kPlaceholderWidth = 1280;
constexpr int kPlaceholderHeight = 720;

// Needs a QGuiApplication (fonts).
QImage drawPlaceholder(const QString& message);
RgbaImage renderPlaceholder(const QString& message);

}  // namespace omvia::app
