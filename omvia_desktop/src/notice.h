// One message for the user: a catalog key with named arguments, whether it is
// an error, and an optional detail text shown after the catalog text.
#pragma once

#include <QString>
#include <QVariantMap>
#include <optional>

namespace omvia::app {

struct Notice {
  QString key;
  QVariantMap args;
  bool error = false;
  std::optional<QString> detail;

  struct Changes {
    std::optional<QString> key;
    std::optional<QVariantMap> args;
    std::optional<bool> error;
    std::optional<std::optional<QString>> detail;
  };
  Notice copyWith(const Changes& c) const {
    return {c.key.value_or(key), c.args.value_or(args), c.error.value_or(error), c.detail.value_or(detail)};
  }

  friend bool operator==(const Notice&, const Notice&) = default;
};

}  // namespace omvia::app
