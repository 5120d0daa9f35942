// Whole-program tests of the receiver's outputs: the real receiver started
// headless with a private PipeWire daemon (for "Omvia Camera"), driven by
// commands on its standard input and watched through its printed lines.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <memory>

#include "private_pipewire.h"
#include "receiver_peer_phone_sim.h"
#include "receiver_process.h"

namespace e2e {

class OutputsTest : public omvia::testing::PrivatePipeWireTest {
 protected:
  void SetUp() override;

  // A preference in the receiver's store before it starts.
  void storePreference(const QString& key, const QVariant& value);
  // The receiver, started by `program` (the built one unless given).
  ReceiverProcess& startReceiver(const QString& program = {});
  // A browser phone paired with the printed PIN, streaming `extra` options.
  std::unique_ptr<feedwire::testing::PhoneSim> pairPhone(const QStringList& extra = {});
  // Waits for a phone's frames in the native pipeline.
  bool phoneStreaming(int width = 640, int height = 360);

  // Whether the PipeWire graph has the node "Omvia Camera" right now.
  static bool cameraNodeExists();
  // Whether that node offers pictures of this size.
  static bool cameraNodeOffers(int width, int height);
  QString videosFolder() const { return home.filePath("Videos/Omvia"); }
  QString picturesFolder() const { return home.filePath("Pictures/Omvia"); }
  // A "notice <key> – <detail>" line; its detail.
  QString noticeDetail(const QString& key, int timeoutMs = 20000);
  std::string log() const;

  QTemporaryDir home;
  std::unique_ptr<ReceiverProcess> receiver;
};

}  // namespace e2e
