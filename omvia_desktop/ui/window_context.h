// What the window's QML reads: the view models, the side panels' models, the
// texts and the image providers, set on a QML engine for one controller.
#pragma once

class QQmlEngine;

namespace omvia::app {
class ReceiverController;
class Store;
}
namespace omvia::ui {
class OmviaStrings;
}

namespace omvia_ui {

// The window's language follows the stored choice, else the system's, from
// now on.
void followStoredLanguage(omvia::ui::OmviaStrings& strings, const omvia::app::ReceiverController& controller);

// The objects live as long as the controller; `strings` must outlive them.
void exposeReceiver(QQmlEngine& qml, omvia::app::ReceiverController& controller, omvia::app::Store& store,
                    omvia::ui::OmviaStrings& strings);

}  // namespace omvia_ui
