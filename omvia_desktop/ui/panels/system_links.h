// Pages and folders the panels open with the system: the maker's web pages,
// the virtual audio cable's product page, and opening a folder (created
// first) in the file manager.
#pragma once

#include <QString>
#include <QUrl>
#include <functional>

namespace omvia_ui {

inline const QUrl kPrivacyPolicyUrl{QStringLiteral("https://omvia.app/privacy")};
inline const QUrl kTermsOfUseUrl{QStringLiteral("https://omvia.app/terms")};
inline const QUrl kSupportUrl{QStringLiteral("https://omvia.app/support")};
inline const QUrl kVbCableUrl{QStringLiteral("https://vb-audio.com/Cable/")};

// Hands a URL to the system (the default browser, the file manager).
using OpenUrl = std::function<void(const QUrl&)>;
OpenUrl systemOpenUrl();

// Creates the folder and any missing parents, then opens it.
void openFolder(const QString& path, const OpenUrl& open);

}  // namespace omvia_ui
