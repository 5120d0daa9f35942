// The store's preferences in the test's private XDG_CONFIG_HOME, emptied or
// written behind the store's back.
#pragma once

#include <QSettings>
#include <QVariantMap>
#include <memory>

#include "store.h"

namespace omvia::app::testing {

// The preferences as QSettings keeps them: for writing what a damaged or
// older file would hold and reading what the store wrote.
inline std::unique_ptr<QSettings> rawPreferences() {
  return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, "Omvia", "Omvia");
}

// Empties the preferences, then writes `values` into them.
inline void resetPreferences(const QVariantMap& values = {}) {
  const auto raw = rawPreferences();
  raw->clear();
  for (auto it = values.begin(); it != values.end(); ++it) raw->setValue(it.key(), it.value());
  raw->sync();
}

// A store over preferences that hold nothing but `values`.
inline std::unique_ptr<Store> freshStore(const QVariantMap& values = {}) {
  resetPreferences(values);
  return Store::open();
}

}  // namespace omvia::app::testing
